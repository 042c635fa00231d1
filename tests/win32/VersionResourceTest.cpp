// The version information of spanwick.exe and spanwick-scan.exe, read back
// as Explorer's Properties read it: the fixed file and product version, and
// the strings of the language that the resource's translation table names.
//
// Only Windows can show how Explorer lays them out (Details tab, the tooltip).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace spanwick {
namespace {

// A program of the build, by its place beside the tests' folder: build\src
// for build\tests\spanwick_core_tests.exe.
std::wstring builtProgram(const std::wstring& underSrc) {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::wstring tests = self.substr(0, self.find_last_of(L"\\/"));
  return tests.substr(0, tests.find_last_of(L"\\/")) + L"\\src\\" + underSrc;
}

std::wstring widened(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

// The build's version as the resource's four numbers: "1.1" is 1.1.0.0.
std::vector<WORD> versionNumbers(const std::string& version) {
  std::vector<WORD> numbers;
  std::size_t start = 0;
  while (start <= version.size()) {
    const std::size_t dot = version.find('.', start);
    const std::size_t end = dot == std::string::npos ? version.size() : dot;
    numbers.push_back(static_cast<WORD>(std::stoi(version.substr(start, end - start))));
    start = end + 1;
  }
  numbers.resize(4, 0);
  return numbers;
}

struct VersionInfo {
  std::vector<BYTE> block;

  explicit VersionInfo(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    block.resize(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
  }

  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The first language and code page of the translation table, as
  // "\StringFileInfo\llllcccc\".
  std::wstring stringBlock() const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation))
      return L"";
    const auto* translation = static_cast<const Translation*>(value);
    wchar_t name[64];
    swprintf(name, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
    return name;
  }

  // A string of that language, or "<missing>".
  std::wstring text(const wchar_t* key) const {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = stringBlock() + key;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"<missing>";
    return static_cast<const wchar_t*>(value);
  }
};

TEST(VersionResource, BothProgramsCarryTheBuildsVersionAndTheirOwnNames) {
  struct Case {
    const wchar_t* underSrc;
    const wchar_t* fileName;
  };
  const Case cases[] = {
#ifdef SPANWICK_WINDOW_PROGRAM
      {L"spanwick.exe", L"spanwick.exe"},
#endif
      {L"scan\\spanwick-scan.exe", L"spanwick-scan.exe"},
  };
  const std::vector<WORD> numbers = versionNumbers(SPANWICK_VERSION);
  const std::wstring version = widened(SPANWICK_VERSION);
  std::wstring descriptions;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "program " << std::string(c.fileName, c.fileName + wcslen(c.fileName)));
    const VersionInfo info(builtProgram(c.underSrc));
    ASSERT_FALSE(info.block.empty()) << "no version information, error " << ::GetLastError();
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), numbers[0]);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), numbers[1]);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), numbers[2]);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), numbers[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(info.stringBlock(), L"\\StringFileInfo\\040904b0\\");
    EXPECT_EQ(info.text(L"FileVersion"), version);
    EXPECT_EQ(info.text(L"ProductVersion"), version);
    EXPECT_EQ(info.text(L"ProductName"), L"Spanwick");
    EXPECT_EQ(info.text(L"CompanyName"), L"The Spanwick developers");
    EXPECT_EQ(info.text(L"LegalCopyright"), L"Copyright (c) 2026 The Spanwick developers");
    EXPECT_EQ(info.text(L"OriginalFilename"), c.fileName);
    const std::wstring description = info.text(L"FileDescription");
    EXPECT_NE(description, L"<missing>");
    EXPECT_EQ(description.find(L"Spanwick"), 0u) << "the description names the product first";
    EXPECT_EQ(descriptions.find(description + L"\n"), std::wstring::npos) << "each program says what it is";
    descriptions += description + L"\n";
  }
}

}  // namespace
}  // namespace spanwick
