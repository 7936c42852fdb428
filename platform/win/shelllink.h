#pragma once
// The layer's reading of shell link (.lnk) files, under the shell link object of shobjidl.h.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace win {

struct ShellLinkData {
  QString localPath;     // local base path and common path suffix
  QString networkPath;   // network share and common path suffix
  QString arguments;
  QString environmentTarget;  // as stored, e.g. "%windir%\notepad.exe"
  QByteArray idList;     // items and the zero terminator; empty when the link has none
  std::uint32_t attributes = 0;
  std::uint64_t creationTime = 0, accessTime = 0, writeTime = 0;  // FILETIME values
  std::uint32_t fileSize = 0;
};

// Parses the bytes of a .lnk file; nullopt for anything that is not a whole, readable link.
std::optional<ShellLinkData> ParseShellLink(const QByteArray& bytes);

}  // namespace win
