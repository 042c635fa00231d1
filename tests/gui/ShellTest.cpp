#include "platform/widgets/Application.h"
#include "platform/widgets/qt/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TempTree.h"

namespace {

using spanwick::widgets::Application;
using spanwick::widgets::qt::fileUrl;
using spanwick::widgets::qt::openContainingFolder;

TEST(ShellTest, FileUrlsKeepEveryByteOfThePath) {
  struct Case {
    std::string path;
    const char* encoded;  // empty: no URL
  };
  // Encoding goes byte by byte: é is the bytes C3 A9 and gives %C3%A9, while a lone FF, which is
  // not valid UTF-8, still gives %FF. A relative or empty path gives an invalid URL.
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

}  // namespace

// The real open path, on a private session bus: a file browser that offers
// org.freedesktop.FileManager1 is asked to show the item; without one, the
// folder goes to xdg-open. Both record exactly what they were given.
namespace {

// Records every ShowItems call and answers it.
class FakeFileManager : public QDBusVirtualObject {
 public:
  // One pair for each call: the URLs of the items, then the startup id.
  std::vector<std::pair<QStringList, QString>> shown;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
        "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "</method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves any other call unhandled, and QtDBus then answers it with an error.
    if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
        message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2)
      return false;
    shown.emplace_back(message.arguments()[0].toStringList(), message.arguments()[1].toString());
    connection.send(message.createReply());
    return true;
  }
};

// Both the bus call and the script finish some time after openContainingFolder is called, so the
// test polls their records here, for up to 30 seconds.
template <class Done>
bool pumpUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// A file that does not exist reads as an empty string, which lets the test poll for the record
// before the script has created it.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShellTest, OpensThroughTheFileManagerOnTheBusElseThroughXdgOpen) {
  // A private session bus, before anything of this process asks for one.
  std::istringstream started(spanwick::test::runCommand(
      "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null"));
  // The daemon prints its address on the first line and its process id on the second. If it could
  // not start, both stay empty and the assertions end the test before the id is converted.
  std::string address, pid;
  std::getline(started, address);
  std::getline(started, pid);
  ASSERT_FALSE(address.empty());
  ASSERT_FALSE(pid.empty());
  // The daemon forks away from the command that started it, so it has to be stopped by its id. The
  // destructor does this on every way out of the test, a failed assertion included.
  struct StopBus {
    pid_t pid;
    ~StopBus() { ::kill(pid, SIGTERM); }
  } stopBus{static_cast<pid_t>(std::stol(pid))};
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // An xdg-open first in PATH that writes down its argument.
  spanwick::test::TempTree place;
  place.makeDir("bin");
  const std::string record = place.path("xdg-open.txt");
  {
    std::ofstream script(place.path("bin/xdg-open"));
    // Appends one line for each call, so a second, unwanted call would show in the comparison.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  }
  ::chmod(place.path("bin/xdg-open").c_str(), 0755);
  const std::string path = place.path("bin") + ":" + (::getenv("PATH") ? ::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);

  // A named connection apart from sessionBus(), so the request really crosses the bus.
  QDBusConnection browserSide = QDBusConnection::connectToBus(QString::fromStdString(address),
                                                              QStringLiteral("fake-file-manager"));
  ASSERT_TRUE(browserSide.isConnected());
  FakeFileManager fileManager;
  ASSERT_TRUE(browserSide.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                &fileManager));
  ASSERT_TRUE(browserSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

  // With no seam set, the call takes the real route instead of being recorded by a test.
  Application::setSeam(nullptr);
  const std::string folder = "/tmp/a folder/bad\xFF";
  openContainingFolder(nullptr, folder, folder + "/r\xC3\xA9sum\xC3\xA9 #1.txt");
  ASSERT_TRUE(pumpUntil([&] { return !fileManager.shown.empty(); }));
  ASSERT_EQ(fileManager.shown.size(), 1u);
  // The item itself is named, not its folder: the space becomes %20, # becomes %23 and the FF byte
  // %FF.
  EXPECT_EQ(fileManager.shown[0].first,
            QStringList{"file:///tmp/a%20folder/bad%FF/r%C3%A9sum%C3%A9%20%231.txt"});
  EXPECT_EQ(fileManager.shown[0].second, QString());

  // No file browser on the bus: the folder's URL goes to xdg-open.
  ASSERT_TRUE(browserSide.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
  openContainingFolder(nullptr, folder, folder + "/x");
  ASSERT_TRUE(pumpUntil([&] { return !fileText(record).empty(); }));
  // Only the folder arrives, without "/x"; the line break comes from the script's printf.
  EXPECT_EQ(fileText(record), "file:///tmp/a%20folder/bad%FF\n");
  // Still the one call from before: the file manager got nothing the second time.
  EXPECT_EQ(fileManager.shown.size(), 1u);
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

}  // namespace

// Where the desktop cannot open the folder, the user is told in a message
// box once xdg-open has answered, as a shell tells its own; where it opened
// it, or failed on a mistake of ours, nothing is shown. Each case opens the
// folder with a stand-in xdg-open that ends as the case says (or none at
// all), then a second folder whose opener says it is gone: once that one's
// message is in, the first one's answer has long been heard.
namespace {

class MessageRecorder : public spanwick::widgets::UiSeam {
 public:
  std::vector<std::u16string> messages;
  void onMessage(const std::u16string& text) override { messages.push_back(text); }
};

TEST(ShellTest, TellsTheUserWhenNoProgramOpensTheFolder) {
  spanwick::test::TempTree place;
  const std::string record = place.path("xdg-open.txt");
  const char* const savedPath = ::getenv("PATH");
  const std::string oldPath = savedPath ? savedPath : "";
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{oldPath};

  const std::string folder = "/tmp/d\xC3\xA9j\xC3\xA0 vu";
  const std::u16string shown = u"/tmp/d\u00E9j\u00E0 vu";
  const std::string sentinel = "/tmp/sentinel";
  const std::u16string sentinelMessage = u"Could not open /tmp/sentinel: it is not there any more.";
  struct Case {
    const char* name;
    int status;  // -1: there is no xdg-open
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"opened", 0, {}},
      {"a mistake in the command", 1, {}},
      {"the folder is gone", 2, {u"Could not open " + shown + u": it is not there any more."}},
      {"no program for folders", 3,
       {u"Could not open " + shown + u": no program to open folders was found.\r"
        u"To open folders from Spanwick, install a file manager and xdg-utils."}},
      {"the file manager failed", 4,
       {u"Could not open " + shown + u": the program that opens folders failed."}},
      {"no xdg-open", -1, {spanwick::widgets::qt::noFolderOpenerMessage(shown)}},
  };
  MessageRecorder seam;
  Application::setSeam(&seam);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seam.messages.clear();
    const std::string bin = "bin" + std::to_string(++n);
    place.makeDir(bin);
    if (c.status >= 0) {
      std::ofstream script(place.path(bin + "/xdg-open"));
      script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n"
             << "case \"$1\" in *sentinel) exit 2 ;; esac\nexit " << c.status << "\n";
      script.close();
      ::chmod(place.path(bin + "/xdg-open").c_str(), 0755);
      // sh and printf from the system's folders, xdg-open from ours alone.
      ::setenv("PATH", (place.path(bin) + ":/usr/bin:/bin").c_str(), 1);
    } else {
      ::setenv("PATH", place.path(bin).c_str(), 1);
    }
    // No item: the folder goes to xdg-open without asking the bus.
    openContainingFolder(nullptr, folder, "");
    std::vector<std::u16string> expected = c.expected;
    if (c.status >= 0) {
      ASSERT_TRUE(pumpUntil([&] { return fileText(record).find("file:///tmp/d%C3%A9j%C3%A0%20vu\n") !=
                                         std::string::npos; }));
      openContainingFolder(nullptr, sentinel, "");
      expected.push_back(sentinelMessage);
    }
    ASSERT_TRUE(pumpUntil([&] { return seam.messages.size() >= expected.size(); }));
    EXPECT_EQ(seam.messages, expected);
    std::remove(record.c_str());
  }
  Application::setSeam(nullptr);
}

}  // namespace
