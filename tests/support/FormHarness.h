#pragma once
// Drives the real main window without a user: a seam that records beeps,
// message boxes and error reports and answers them at once, and runs a
// scripted action at a chosen pump.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "platform/os/NarrowText.h"
#include "platform/widgets/Application.h"
#include "support/FakeFileSystem.h"
#include "support/FakeVolumes.h"
#include "support/Paths.h"

namespace spanwick::test {

inline std::string utf8(const std::u16string& text) { return os::encodeNarrow(text); }
inline std::u16string u16(std::string_view text) { return os::decodeNarrow(text); }

class RecordingSeam : public widgets::UiSeam {
 public:
  // Everything the user would have seen or heard, in order: "beep",
  // "message: <text>", "error: <text>", "open: <dir> | <item>".
  std::vector<std::string> log;
  std::map<std::uint64_t, std::function<void()>> atPump;
  std::function<void(std::uint64_t)> everyPump;
  std::uint64_t pumps = 0;

  void onPump(std::uint64_t) override {
    ++pumps;
    if (everyPump) everyPump(pumps);
    auto it = atPump.find(pumps);
    if (it != atPump.end()) {
      auto action = std::move(it->second);
      atPump.erase(it);
      action();
    }
  }
  void onBeep() override { log.push_back("beep"); }
  // Run as a message box would show, before it is answered.
  std::function<void(const std::u16string&)> atMessage;
  void onMessage(const std::u16string& text) override {
    if (atMessage) atMessage(text);
    log.push_back("message: " + utf8(text));
  }
  void onErrorReport(const std::u16string& text) override { log.push_back("error: " + utf8(text)); }
  void onShellOpen(const std::string& directory, const std::string& item) override {
    log.push_back("open: " + directory + " | " + item);
  }
  // What was put on the clipboard, in order, as a paste would read it;
  // while clipboardBusy, nothing is taken.
  std::vector<std::u16string> clipboard;
  bool clipboardBusy = false;
  bool onClipboardText(const std::string& text) override {
    if (clipboardBusy) return false;
    clipboard.push_back(os::decodeNarrow(text));
    return true;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind("beep", 0) != 0) out.push_back(e);
    return out;
  }
  int beeps() const {
    int n = 0;
    for (const auto& e : log) n += e == "beep";
    return n;
  }
};

// A fresh window over a fake file system and fake drives.
struct FormHarness {
  FakeFileSystem fs;
  FakeVolumes volumes;
  RecordingSeam seam;
  std::unique_ptr<TForm1> form;

  FormHarness() = default;
  ~FormHarness() {
    form.reset();
    widgets::Application::setSeam(nullptr);
    TForm1::setServices(nullptr, nullptr, u".");
  }

  TForm1& create(std::u16string decimalSeparator = u".") {
    resetSearchState();
    widgets::Application::setTitle(u"Spanwick");
    widgets::Application::setSeam(&seam);
    TForm1::setServices(&fs, &volumes, std::move(decimalSeparator));
    form = std::make_unique<TForm1>();
    return *form;
  }

  // Types into the threshold box and the drop-down's edit field, then
  // presses "Do Search".
  void search(const std::u16string& threshold, const std::u16string& target) {
    form->EditFILE_NAME_LENGTH_SETTING->setText(threshold);
    form->ComboBoxSELECT_SEARCH_DIR->setText(target);
    form->ButtonFIND_FILE_NAME_LENGTH->click();
  }
  // A target that begins with "/" is a fixture folder, typed in full as
  // the platform writes it (typedPath).
  void search(std::string_view threshold, std::string_view target) {
    search(u16(threshold), u16(target.starts_with('/') ? typedPath(target) : std::string(target)));
  }

  // A fixture folder that the user types (not a drive root).
  void mountTyped(const std::string& path, FakeNode root) { fs.mount(typedPath(path), std::move(root)); }

  // Column 2 of rows 1 .. iRESULT_COUNT, written back as fixture paths.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (int row = 1; row <= iRESULT_COUNT; ++row)
      out.push_back(fixturePath(form->StringGrid1->cellBytes(2, row)));
    return out;
  }
};

}  // namespace spanwick::test
