#pragma once
// Reads the system's hosts file line by line and classifies each line: comment, filter (a
// loop-back host name), harmless filter (also a loop-back address) or redirect.
#include <QString>

#include <cstdint>
#include <vector>

struct THostsFileNodeData {
  std::int32_t LineIndex = 0;
  QString Line;            // trimmed, in the ANSI code page's characters
  bool IsComment = false;
  bool IsFilter = false;
  bool IsHarmless = false;
  bool IsRedirect = false;
  QString FilterAddress;
  QString Address;
  QString HostName;
};

class THostsFileChecker {
 public:
  THostsFileChecker() = default;
  virtual ~THostsFileChecker() = default;

  // The hosts file's path, whether the file exists or not.
  QString GetFullPath_HostsFile() const;
  // Reads the file into Entries; false (and no entries) when it is missing or unreadable.
  bool RELOAD_HOSTFILE();
  // Why the last reload read nothing of the file at GetFullPath_HostsFile though it is there
  // ("is larger than ..."); empty when it was read or is missing.
  QString Refusal;

  std::vector<THostsFileNodeData> Entries;
  std::uint32_t count_filter = 0;
  std::uint32_t count_comment = 0;
  std::uint32_t count_redirect = 0;
};

// One line's classification (LineIndex left 0).
THostsFileNodeData ClassifyHostsLine(const QString& line);
