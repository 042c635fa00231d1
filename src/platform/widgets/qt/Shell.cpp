#include "platform/widgets/qt/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QWidget>

namespace spanwick::widgets::qt {

namespace {

constexpr auto kFileManagerService = "org.freedesktop.FileManager1";
constexpr auto kFileManagerPath = "/org/freedesktop/FileManager1";

// The folder the plain way: the platform's own services, or xdg-open where
// they offer none (a platform plugin without a desktop behind it). The URL
// goes as one argument, never through a shell.
void openFolderUrl(const QUrl& folder) {
  if (QDesktopServices::openUrl(folder)) return;
  QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(folder.toEncoded())});
}

}  // namespace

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

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!item.isValid() || !bus.isConnected()) {
    openFolderUrl(folder);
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
                   [folder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openFolderUrl(folder);
                     finished->deleteLater();
                   });
}

}  // namespace spanwick::widgets::qt
