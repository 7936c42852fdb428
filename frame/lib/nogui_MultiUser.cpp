#include "frame/lib/nogui_MultiUser.h"

#include "platform/win/paths.h"

#include <QDir>

#include <algorithm>

QStringList MultiUser_List;

namespace {
// Subfolder names of a Windows folder, names beginning with "." skipped, in the stable
// upper-case order an NTFS listing gives. Stands in for the file layer's folder listing.
QStringList ListFolders(const QString& windowsFolder) {
  const QString host = win::HostPathFromWindows(windowsFolder);
  if (host.isEmpty())
    return {};
  QStringList names = QDir(host).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                           QDir::NoSort);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QLatin1Char('.')); }),
              names.end());
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
  return names;
}
}  // namespace

void BuildUserList() {
  static const QStringList kNotUsers = {QStringLiteral("DEFAULT"), QStringLiteral("DEFAULT USER"),
                                        QStringLiteral("PUBLIC"), QStringLiteral("ALL USERS")};
  MultiUser_List = ListFolders(QStringLiteral("C:\\Users\\"));
  MultiUser_List.removeIf([](const QString& n) { return kNotUsers.contains(n.toUpper()); });
}
