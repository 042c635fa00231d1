/*
 * Opens a directory in the desktop's file browser, with one item in it selected where that can be
 * done. Both paths arrive as raw bytes and are turned into file URLs. If the session bus offers a
 * file browser, it is asked over D-Bus; if not, or if that call fails, QDesktopServices opens the
 * bare directory.
 */
#include "platform/widgets/Shell.h"

#include "platform/widgets/Application.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QWidget>

namespace spanwick::widgets {

namespace {

constexpr auto kFileManagerService = "org.freedesktop.FileManager1";
constexpr auto kFileManagerPath = "/org/freedesktop/FileManager1";

// Whether a file browser answers on the session bus, or would be started by
// the bus when called.
bool fileManagerOnBus(const QDBusConnection& bus) {
  const QDBusConnectionInterface* busInterface = bus.interface();
  if (busInterface == nullptr) return false;
  const QString service = QString::fromLatin1(kFileManagerService);
  const QDBusReply<bool> registered = busInterface->isServiceRegistered(service);
  if (registered.isValid() && registered.value()) return true;
  const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(service);
}

}  // namespace

QUrl fileUrl(std::string_view pathBytes) {
  if (pathBytes.empty() || pathBytes.front() != '/') return {};
  const QByteArray raw(pathBytes.data(), static_cast<qsizetype>(pathBytes.size()));
  return QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"), QUrl::StrictMode);
}

void openContainingFolder(QWidget* owner, const std::string& directoryBytes,
                          const std::string& itemBytes) {
  if (UiSeam* seam = Application::seam()) {
    seam->onShellOpen(directoryBytes, itemBytes);
    return;
  }
  const QUrl folder = fileUrl(directoryBytes);
  if (!folder.isValid()) return;
  const QUrl item = fileUrl(itemBytes);

  QDBusConnection bus = QDBusConnection::sessionBus();
  // The order matters: the bus is queried only once there is an item to select and a live
  // connection.
  if (!item.isValid() || !bus.isConnected() || !fileManagerOnBus(bus)) {
    QDesktopServices::openUrl(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
      QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
  // ShowItems also takes a startup id, so the empty string must be sent to match its signature.
  call << QStringList{QString::fromLatin1(item.toEncoded())} << QString();
  // The browser may need to start first: never wait for it on this thread.
  // Should the call fail, the folder opens the plain way.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call),
                                              owner != nullptr ? static_cast<QObject*>(owner)
                                                               : QCoreApplication::instance());
  // The reply comes after this function has returned, hence the folder captured by value. The
  // watcher is its parent's child: if the owner is destroyed first, no fallback opens.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) QDesktopServices::openUrl(folder);
                     finished->deleteLater();
                   });
}

}  // namespace spanwick::widgets
