#pragma once
// The per-user application-data folders and the shell's icon of a file type: what the pages
// of every wing ask of the examined system's shell.
#include <QIcon>
#include <QString>

// The running user's folders, with a trailing backslash; empty when the system has none.
QString Get_AppDataRoaming();
QString Get_AppDataLocal();
// Another account's folders under "C:\Users\"; an empty name gives the running user's.
QString Get_AppDataRoaming_forUser(const QString& UserName);
QString Get_AppDataLocal_forUser(const QString& UserName);

// The shell's icon for a file name's extension (null when the shell has none).
QIcon Get_ShellIcon_ForExtension(const QString& fileName, bool large);
