#include "platform/widgets/qt/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QWidget>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Application.h"

namespace spanwick::widgets::qt {

namespace {

constexpr auto kFileManagerService = "org.freedesktop.FileManager1";
constexpr auto kFileManagerPath = "/org/freedesktop/FileManager1";

// What xdg-open's exit status says went wrong, for the user; empty where it
// says nothing the user could act on (0: opened; 1: a mistake of ours).
std::u16string openerFailure(int xdgOpenStatus, const std::u16string& folder) {
  switch (xdgOpenStatus) {
    case 2:
      return u"Could not open " + folder + u": it is not there any more.";
    case 3:
      return noFolderOpenerMessage(folder);
    case 4:
      return u"Could not open " + folder + u": the program that opens folders failed.";
    default:
      return {};
  }
}

// The folder the plain way: xdg-open, which hands it to the desktop's file
// browser (the URL as one argument, never through a shell), watched until
// it ends, so that a desktop without a program for folders is told to the
// user rather than to standard error; where xdg-open itself is missing,
// the platform's own services. The opener has no parent: closing the
// window does not stop a browser xdg-open is still waiting for.
void openFolderUrl(const QUrl& folder, const std::u16string& shown) {
  auto* opener = new QProcess();
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({QString::fromLatin1(folder.toEncoded())});
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(opener, &QProcess::errorOccurred, opener,
                   [opener, folder, shown](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;  // finished() follows the others
                     opener->deleteLater();
                     if (!QDesktopServices::openUrl(folder))
                       Application::showMessage(noFolderOpenerMessage(shown));
                   });
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, shown](int status, QProcess::ExitStatus how) {
                     opener->deleteLater();
                     if (how != QProcess::NormalExit) return;
                     const std::u16string failure = openerFailure(status, shown);
                     if (!failure.empty()) Application::showMessage(failure);
                   });
  opener->start();
}

}  // namespace

std::u16string noFolderOpenerMessage(const std::u16string& folder) {
  return u"Could not open " + folder + u": no program to open folders was found.\r"
         u"To open folders from Spanwick, install a file manager and xdg-utils.";
}

QUrl fileUrl(std::string_view pathBytes) {
  if (pathBytes.empty() || pathBytes.front() != '/') return {};
  const QByteArray raw(pathBytes.data(), static_cast<qsizetype>(pathBytes.size()));
  return QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"), QUrl::StrictMode);
}

void openContainingFolder(QWidget* owner, const std::string& directoryBytes,
                          const std::string& itemBytes) {
  const QUrl folder = fileUrl(directoryBytes);
  if (!folder.isValid()) return;
  const QUrl item = fileUrl(itemBytes);

  const std::u16string shown = os::decodeNarrow(directoryBytes);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!item.isValid() || !bus.isConnected()) {
    openFolderUrl(folder, shown);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
      QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
  call << QStringList{QString::fromLatin1(item.toEncoded())} << QString();
  // The bus starts the browser when it is installed but not running: never
  // wait for it on this thread. Where no browser offers the interface, or
  // the call fails, the folder opens the plain way.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call),
                                              owner != nullptr ? static_cast<QObject*>(owner)
                                                               : QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder, shown](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openFolderUrl(folder, shown);
                     finished->deleteLater();
                   });
}

}  // namespace spanwick::widgets::qt
