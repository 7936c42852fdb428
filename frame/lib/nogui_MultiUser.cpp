/*
 * Fills the shared MultiUser_List with the folder names ListFolders reports under "C:\Users\",
 * dropping four shared-profile names in any letter case.
 */
#include "frame/lib/nogui_MultiUser.h"

#include "frame/lib/tosk_disk.h"

QStringList MultiUser_List;

void BuildUserList() {
  static const QStringList kNotUsers = {QStringLiteral("DEFAULT"), QStringLiteral("DEFAULT USER"),
                                        QStringLiteral("PUBLIC"), QStringLiteral("ALL USERS")};
  MultiUser_List.clear();
  ListFolders(QStringLiteral("C:\\Users\\"), MultiUser_List);
  MultiUser_List.removeIf([](const QString& n) { return kNotUsers.contains(n.toUpper()); });
}
