#include "frame/lib/UserFolders.h"

#include "frame/lib/tosk_apptools2.h"
#include "platform/win/paths.h"
#include "platform/win/shlobj.h"

#include <QMimeDatabase>

QString Get_AppDataRoaming() { return win::WithBackslash(GetCsidlFolder(nullptr, CSIDL_APPDATA)); }
QString Get_AppDataLocal() { return win::WithBackslash(GetCsidlFolder(nullptr, CSIDL_LOCAL_APPDATA)); }

QString Get_AppDataRoaming_forUser(const QString& UserName) {
  return UserName.isEmpty() ? Get_AppDataRoaming() : QStringLiteral("C:\\Users\\") + UserName + QStringLiteral("\\AppData\\Roaming\\");
}

QString Get_AppDataLocal_forUser(const QString& UserName) {
  return UserName.isEmpty() ? Get_AppDataLocal() : QStringLiteral("C:\\Users\\") + UserName + QStringLiteral("\\AppData\\Local\\");
}

QIcon Get_ShellIcon_ForExtension(const QString& fileName, bool large) {
  static QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull())
    icon = QIcon::fromTheme(type.genericIconName());
  Q_UNUSED(large);   // QIcon carries every size
  return icon;
}
