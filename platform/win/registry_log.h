#pragma once
// Brings a hive that Windows left dirty (its sequence numbers differ: changes still sit in its
// transaction logs) up to date from those logs, as Windows does when it loads the hive: entries
// of the "HvLE" kind (Windows 8.1 and later) in sequence across .LOG1 and .LOG2, or the dirty
// pages of an older dirty-vector log. Works on bytes only; the caller checks and writes the result.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace win::reg {

struct HiveLogFile {
  QString name;        // file name, for messages
  QByteArray bytes;    // empty: missing or empty (an unused log)
};

struct LogRecovery {
  QByteArray image;              // the hive brought up to date; empty when it cannot be
  QString error;                 // why not, naming the log
  std::uint32_t sequence = 0;    // both sequence numbers of the result
  int entries = 0;               // log entries (or dirty-vector logs) applied
};

// `primary`: the hive file as it is; `logs`: its log files, .LOG1 first. Every log that is
// present must be sound (a damaged one may hold what the hive needs), and the entries must
// continue the hive's sequence without a gap; otherwise nothing is recovered. Pages never
// reach outside the bins the log names, and the result grows only by what the logs hold.
LogRecovery RecoverFromLogs(const QByteArray& primary, const std::vector<HiveLogFile>& logs);

}  // namespace win::reg
