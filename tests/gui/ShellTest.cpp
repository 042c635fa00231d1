#include "platform/widgets/Application.h"
#include "platform/widgets/Shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using spanwick::widgets::Application;
using spanwick::widgets::fileUrl;
using spanwick::widgets::openContainingFolder;

TEST(ShellTest, FileUrlsKeepEveryByteOfThePath) {
  struct Case {
    std::string path;
    const char* encoded;  // empty: no URL
  };
  const Case cases[] = {
      {"/", "file:///"},
      {"/home/user/a b#c?d%e", "file:///home/user/a%20b%23c%3Fd%25e"},
      {"/tmp/d\xC3\xA9j\xC3\xA0", "file:///tmp/d%C3%A9j%C3%A0"},
      {"/tmp/bad\xFFname", "file:///tmp/bad%FFname"},
      {"/tmp/$(reboot);`x`", "file:///tmp/%24%28reboot%29%3B%60x%60"},
      {"relative/path", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const QUrl url = fileUrl(c.path);
    if (*c.encoded == '\0') {
      EXPECT_FALSE(url.isValid());
      continue;
    }
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toEncoded().toStdString(), c.encoded);
  }
}

class ShellRecorder : public spanwick::widgets::UiSeam {
 public:
  std::vector<std::string> opened;
  void onShellOpen(const std::string& directory, const std::string& item) override {
    opened.push_back(directory + " | " + item);
  }
};

TEST(ShellTest, TheSeamHearsEveryRequestWithItsExactBytes) {
  ShellRecorder recorder;
  Application::setSeam(&recorder);
  openContainingFolder(nullptr, "/tmp/bad\xFF", "/tmp/bad\xFF/x");
  openContainingFolder(nullptr, "", "");
  Application::setSeam(nullptr);
  EXPECT_EQ(recorder.opened,
            (std::vector<std::string>{"/tmp/bad\xFF | /tmp/bad\xFF/x", " | "}));
}

}  // namespace
