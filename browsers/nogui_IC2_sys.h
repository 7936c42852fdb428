#pragma once
// The file, process and shell calls of the internet-trace engine beyond the file routines.
// Paths are Windows paths ("C:\Users\...") over the machine's drives.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ic_sys {

struct FindEntry {
  QString name;
  bool directory = false;
  bool reparsePoint = false;   // symbolic link or junction: never entered, never listed
  std::int64_t size = 0;
};

// Entries of `folder` (with trailing "\") whose names match the Windows mask, in the
// listing's stable order; "." and ".." are left out. Hidden and system files are included.
QList<FindEntry> FindFiles(const QString& folder, const QString& mask);
bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
bool DeleteFile(const QString& path);               // refuses a locked file
bool IsProcessRunning(const QString& exeName);      // "chrome.exe": any process of that program
QString RoamingAppDataFolder();                     // the process user's, without trailing "\"
QString LocalAppDataFolder();

}  // namespace ic_sys
