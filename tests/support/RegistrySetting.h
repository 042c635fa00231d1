#pragma once
// A value of the current user's registry, for the tests that start a
// program under a setting of their own.

#include <windows.h>

#include <optional>
#include <string>

namespace spanwick::test {

// A value of the current user's registry for the program's start: set
// before, put back as it was when this goes.
class RegistrySetting {
 public:
  RegistrySetting(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size)
      : key_(key), name_(name) {
    HKEY k = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return;
    DWORD oldSize = 0;
    if (::RegQueryValueExW(k, name, nullptr, &oldType_, nullptr, &oldSize) == ERROR_SUCCESS) {
      old_.emplace(oldSize, '\0');
      ::RegQueryValueExW(k, name, nullptr, &oldType_, reinterpret_cast<BYTE*>(old_->data()), &oldSize);
    }
    set_ = ::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegCloseKey(k);
  }
  RegistrySetting(const RegistrySetting&) = delete;
  RegistrySetting& operator=(const RegistrySetting&) = delete;
  ~RegistrySetting() {
    HKEY k = nullptr;
    if (!set_ || ::RegOpenKeyExW(HKEY_CURRENT_USER, key_, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
    if (old_)
      ::RegSetValueExW(k, name_, 0, oldType_, reinterpret_cast<const BYTE*>(old_->data()),
                       static_cast<DWORD>(old_->size()));
    else
      ::RegDeleteValueW(k, name_);
    ::RegCloseKey(k);
  }
  bool set() const { return set_; }

 private:
  const wchar_t* key_;
  const wchar_t* name_;
  DWORD oldType_ = 0;
  std::optional<std::string> old_;
  bool set_ = false;
};

}  // namespace spanwick::test
