#pragma once
// The event-log reader: every record of one log read from the system's
// Windows\System32\winevt\Logs\<log>.evtx: a classic log ("System", "Security",
// "Application", also named "Windows Logs/Application") or an operational channel
// ("Microsoft-Windows-DNS-Client/Operational" is the file "...DNS-Client%4Operational.evtx"),
// whose providers name their event data.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace win {

// The record's level as the event viewer names it. Error is its own value: a reader that maps
// level numbers by another table's order would take warnings for errors.
enum class EventLogType : std::uint8_t { Unknown, Critical, Error, Warning, Information, Verbose };

struct EventLogRecord {
  std::uint32_t EventId = 0;
  QString Source;            // the provider's name
  EventLogType Type = EventLogType::Unknown;
  QDateTime LocalTime;       // when it was written, local time
  QStringList Inserts;       // the insertion strings (event data) in order
  // The Name attribute of each insertion string (<Data Name="QueryName">), read only when
  // asked for (EventLogData::Named); empty when not read or when the data are unnamed.
  QStringList DataNames;
  // The insertion strings as one text, each followed by a NUL character.
  QString Values() const;
  // The insertion string of that name; empty when there is none.
  QString Data(const QString& name) const;
};

// Whether a read also takes the names of the event data (it costs the record's XML).
enum class EventLogData : std::uint8_t { Strings, Named };

// The file of a log name; empty for a name that names no log file.
QString EventLogFile(const QString& logName);
// Whether the log's file is there (a log that was never switched on has none).
bool EventLogExists(const QString& logName);

// What a reader decides on before a record's source, time and strings are read: those fields
// cost most of a record, and most records of a log are of no interest to a reader.
struct EventLogHead {
  std::uint32_t EventId = 0;
  EventLogType Type = EventLogType::Unknown;
};

// Reads the log record by record, oldest first, holding one record at a time (memory stays
// flat in the log's size). `want` sees each record's head; only a record it accepts is read
// whole and handed to `take`. `stop`, when given, is asked between records and ends the read.
// False when the log cannot be opened. A record that cannot be read is skipped (one diagnostic
// line for the log).
bool ForEachEventLogRecord(const QString& logName, const std::function<bool(const EventLogHead&)>& want,
                           const std::function<void(EventLogRecord&&)>& take,
                           const std::function<bool()>& stop = {}, EventLogData data = EventLogData::Strings);

// Every record of the log, oldest first; std::nullopt when the log cannot be opened.
std::optional<QList<EventLogRecord>> ReadEventLog(const QString& logName);

}  // namespace win
