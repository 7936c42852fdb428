#pragma once
// Shell link (.lnk) files and shell item ID lists in the Windows format, for tests and the
// demo system.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace testkit {

// Shell items: the computer root folder, a drive ("C:\"), a folder or file entry with its
// long name in the 0xBEEF0004 extension block.
QByteArray ShellItemMyComputer();
QByteArray ShellItemDrive(QChar letter);
QByteArray ShellItemEntry(const QString& longName, bool folder);
// Items joined with their 16-bit sizes and the terminating zero item (no leading list size).
QByteArray IdList(const QList<QByteArray>& items);
// The list for "C:\a\b.txt": computer, drive, one entry per component (the last a file).
QByteArray IdListForPath(const QString& windowsPath);

struct LnkSpec {
  QString localBasePath;    // LinkInfo, e.g. "C:\Users\alex\Documents\"
  QString commonPathSuffix; // LinkInfo, e.g. "report.docx"
  bool unicodeLinkInfo = false;  // header 0x24 with the Unicode offsets
  QString networkShare;     // LinkInfo network form ("\\server\share") instead of the local one
  QByteArray idList;        // from IdList(); empty for none
  QString name, relativePath, workingDir, arguments, iconLocation;
  QString environmentTarget;  // EnvironmentVariableDataBlock, e.g. "%windir%\notepad.exe"
  std::uint32_t attributes = 0x20;
  std::uint32_t serial = 0xA1B2C3D4;
};

QByteArray BuildLnk(const LnkSpec& desc);

}  // namespace testkit
