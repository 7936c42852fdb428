#pragma once
// Brings a hive that Windows left dirty (its sequence numbers differ: changes still sit in its
// transaction logs) up to date from those logs, as Windows does when it loads the hive: entries
// of the "HvLE" kind (Windows 8.1 and later) in sequence across .LOG1 and .LOG2, or the dirty
// pages of an older dirty-vector log. Works on bytes only; the caller checks and writes the result.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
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

// The sequence numbers and offsets of a new-kind log's entries that are whole in the file, in order.
std::vector<std::pair<std::uint32_t, std::int64_t>> LogEntries(const QByteArray& log);

// A log entry ("HvLE") of the given pages: `refs` are (offset in the bins, size) pairs, `pages`
// their bytes one after another. Its size is padded to whole sectors and its hashes are set.
QByteArray MakeLogEntry(std::uint32_t sequence, std::uint32_t flags, std::uint32_t bins,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& refs, const QByteArray& pages);
// A log's first sector: the hive's base block as a log of the new kind, of the write `sequence`.
QByteArray MakeLogBaseBlock(const char* hiveBase, std::uint32_t sequence);

}  // namespace win::reg
