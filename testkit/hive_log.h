#pragma once
// Hives that Windows left dirty: the primary file with its base block marked as in the middle
// of a write, and the transaction logs that hold the changes, written as Windows writes them
// (entries of the "HvLE" kind since Windows 8.1, dirty-vector logs before). The states are whole
// hive images; the logs hold the 4 KiB pages by which each state differs from the one before.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace testkit {

struct DirtyHive {
  QByteArray primary;
  QByteArray log1, log2, log;   // .LOG1, .LOG2, .LOG; empty: not written
  // Writes the hive file and each log that is not empty beside it.
  bool write(const QString& path, QString* error = nullptr) const;
};

// Format 1.5 logs as Windows 8.1 and later leave them: the primary file is still `base`, its
// base block marked dirty (primary sequence number one ahead of the secondary); each state is
// one log entry numbered on from the secondary sequence number. Entries from index `log2From`
// on go to .LOG2 (the switch to the other log); -1 keeps them all in .LOG1.
DirtyHive NewFormatLogs(const QByteArray& base, const std::vector<QByteArray>& states, int log2From = -1);

// One write of a format 1.3 hive from `base` to `state` as Windows before 8.1 made it: the
// dirty-vector log is complete, and the primary file has the new base block (sequence numbers
// apart) and of the new bins only the first `tornPages` changed 4 KiB pages. `logName` is
// "LOG1" (Windows Vista and 7) or "LOG" (Windows XP).
DirtyHive DirtyVectorLog(const QByteArray& base, const QByteArray& state, int tornPages = 0,
                         const QString& logName = QStringLiteral("LOG1"));

// The parts, for damaged variants: one log entry from `from` to `to`; a log's base block; the
// offsets of a log's entries; an entry's hashes computed again after it was edited.
QByteArray LogEntry(const QByteArray& from, const QByteArray& to, std::uint32_t sequence);
QByteArray LogBaseBlock(const QByteArray& hiveBase, std::uint32_t fileType, std::uint32_t sequence);
std::vector<int> LogEntryOffsets(const QByteArray& log);
void SealLogEntry(char* entry);

// `image` with the data of a REG_DWORD value changed where it is stored, as Windows changes a
// value: one page of the bins differs. Empty when the key or value is missing.
QByteArray SetDwordInPlace(const QByteArray& image, const QString& keyPath, const QString& name, std::uint32_t value);

}  // namespace testkit
