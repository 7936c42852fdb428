/*
 * Reads the emulated system's .evtx event logs through libevtx. A log name is checked and turned
 * into a file under System32\winevt\Logs, resolved to a host path with WOW64 redirection off, then
 * opened through a descriptor and walked record by record. Each record's identifier and level form
 * the head given to the caller's filter. Only accepted records get their time, source, insertion
 * strings and, on request, the data names from the record's XML. Failures go to the debug channel.
 */
#include "platform/win/eventlog.h"

#include "platform/win/debugout.h"
#include "platform/win/hostfs.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wow64fs.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <libevtx.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win {
namespace {

// Windows caps a log at its configured maximum, far below this; a larger file is planted.
constexpr off_t kMaxEventLogBytes = off_t(4) << 30;

// Lets FilePtr release the libevtx file on every return after initialization succeeds.
struct FileCloser {
  void operator()(libevtx_file_t* f) const {
    libevtx_file_close(f, nullptr);
    libevtx_file_free(&f, nullptr);
  }
};
struct RecordFree {
  void operator()(libevtx_record_t* r) const { libevtx_record_free(&r, nullptr); }
};
using FilePtr = std::unique_ptr<libevtx_file_t, FileCloser>;
using RecordPtr = std::unique_ptr<libevtx_record_t, RecordFree>;

// Formats and then frees the error, so each error may pass through here once; null gives an empty
// text.
QString ErrorText(libevtx_error_t* error) {
  if (error == nullptr)
    return {};
  char text[512] = {};
  libevtx_error_sprint(error, text, sizeof text);
  libevtx_error_free(&error);
  return QString::fromUtf8(text).simplified();
}

// Reads up to the first zero element; the callers' buffers are one element longer than the
// library's size and zero-filled, so one is always present.
QString Utf16Text(const std::vector<std::uint16_t>& buffer) {
  QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()));
  return s;
}

QString SourceName(libevtx_record_t* r) {
  size_t size = 0;
  if (libevtx_record_get_utf16_source_name_size(r, &size, nullptr) != 1 || size == 0)
    return {};
  std::vector<std::uint16_t> buffer(size + 1, 0);
  if (libevtx_record_get_utf16_source_name(r, buffer.data(), size, nullptr) != 1)
    return {};
  return Utf16Text(buffer);
}

QString InsertString(libevtx_record_t* r, int index) {
  size_t size = 0;
  if (libevtx_record_get_utf16_string_size(r, index, &size, nullptr) != 1 || size == 0)
    return {};
  std::vector<std::uint16_t> buffer(size + 1, 0);
  if (libevtx_record_get_utf16_string(r, index, buffer.data(), size, nullptr) != 1)
    return {};
  return Utf16Text(buffer);
}

// The Name attributes of EventData/Data in the record's XML, in order.
QStringList DataNamesOf(libevtx_record_t* r) {
  // The size includes a terminator, so the buffer is cut at the first NUL before parsing.
  size_t size = 0;
  if (libevtx_record_get_utf8_xml_string_size(r, &size, nullptr) != 1 || size == 0)
    return {};
  QByteArray xml(qsizetype(size), '\0');
  if (libevtx_record_get_utf8_xml_string(r, reinterpret_cast<uint8_t*>(xml.data()), size, nullptr) != 1)
    return {};
  xml.truncate(qstrnlen(xml.constData(), xml.size()));
  QStringList names;
  QXmlStreamReader reader(xml);
  // depth counts the open elements. Only Data elements directly inside the most recent EventData
  // are collected: <EventData><Data Name="A"/><Data Name="B"/></EventData> gives A, B. A parse
  // error drops every name.
  int depth = 0;
  int eventData = -1;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType t = reader.readNext();
    if (t == QXmlStreamReader::StartElement) {
      ++depth;
      if (reader.name() == u"EventData")
        eventData = depth;
      else if (eventData >= 0 && depth == eventData + 1 && reader.name() == u"Data")
        names.append(reader.attributes().value(QLatin1String("Name")).toString());
    } else if (t == QXmlStreamReader::EndElement) {
      // Leaving EventData ends collection, so a later Data element elsewhere is not taken.
      if (depth == eventData)
        eventData = -1;
      --depth;
    }
  }
  return reader.hasError() ? QStringList() : names;
}

EventLogType TypeOfLevel(std::uint8_t level) {
  // Maps by the library's named constants, not by position; any other level gives Unknown.
  switch (level) {
    case LIBEVTX_EVENT_LEVEL_CRITICAL: return EventLogType::Critical;
    case LIBEVTX_EVENT_LEVEL_ERROR: return EventLogType::Error;
    case LIBEVTX_EVENT_LEVEL_WARNING: return EventLogType::Warning;
    case LIBEVTX_EVENT_LEVEL_INFORMATION: return EventLogType::Information;
    case LIBEVTX_EVENT_LEVEL_VERBOSE: return EventLogType::Verbose;
    default: return EventLogType::Unknown;
  }
}

// The value counts 100-nanosecond steps from the epoch below, so dividing by 10000 gives
// milliseconds: 10000000 is 1000 ms, one second past it. Zero stands for no time and gives an
// invalid QDateTime.
QDateTime LocalFromFileTime(std::uint64_t fileTime) {
  if (fileTime == 0)
    return {};
  const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
  return epoch.addMSecs(qint64(fileTime / 10000u)).toLocalTime();
}

// The log file's host path, resolved without the calling thread's redirection, as the service
// sees the folder; empty when there is no such file.
QString HostFileOf(const QString& file) {
  if (file.isEmpty())
    return {};
  // Redirection is turned off for this lookup only, and reverted only if the disable call
  // succeeded.
  PVOID saved = nullptr;
  const bool off = Wow64DisableWow64FsRedirection(&saved);
  const QString host = HostPathFromWindows(file);
  if (off)
    Wow64RevertWow64FsRedirection(saved);
  // Only an existing regular file counts; a folder or a missing path gives empty.
  return !host.isEmpty() && QFileInfo(host).isFile() ? host : QString();
}

}  // namespace

// The inserts "a" and "b" give "a\0b\0"; no inserts give an empty text.
QString EventLogRecord::Values() const {
  QString v;
  for (const QString& s : Inserts) {
    v += s;
    v += QChar(u'\0');
  }
  return v;
}

QString EventLogRecord::Data(const QString& name) const {
  // DataNames is empty unless the names were read and matched the inserts one to one, so a read
  // without names always gives empty here.
  const qsizetype i = DataNames.indexOf(name);
  return i >= 0 && i < Inserts.size() ? Inserts[i] : QString();
}

// Only the Application alias is rewritten. A name must start with a letter or digit, use only
// letters, digits, space, dot, underscore, slash and hyphen, and contain no "..", so it stays
// inside the Logs folder. "A/Operational" becomes "A%4Operational.evtx".
QString EventLogFile(const QString& logName) {
  QString name = logName;
  if (name.compare(QLatin1String("Windows Logs/Application"), Qt::CaseInsensitive) == 0)
    name = QStringLiteral("Application");
  // Channel names map to file names with "/" as "%4"; nothing else may reach the path.
  static const QRegularExpression kAllowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 ._/-]*$"));
  if (!kAllowed.match(name).hasMatch() || name.contains(QLatin1String("..")))
    return {};
  name.replace(u'/', QLatin1String("%4"));
  // No Windows folder gives no log file.
  const QString windows = WindowsFolder();
  if (windows.isEmpty())
    return {};
  // The event-log service reads its own files: no WOW64 redirection of System32.
  return WithBackslash(windows) + QStringLiteral("System32\\winevt\\Logs\\") + name + QStringLiteral(".evtx");
}

bool EventLogExists(const QString& logName) { return !HostFileOf(EventLogFile(logName)).isEmpty(); }

bool ForEachEventLogRecord(const QString& logName, const std::function<bool(const EventLogHead&)>& want,
                           const std::function<void(EventLogRecord&&)>& take, const std::function<bool()>& stop,
                           EventLogData data) {
  const QString file = EventLogFile(logName);
  const QString host = HostFileOf(file);
  if (host.isEmpty())
    return false;

  libevtx_file_t* raw = nullptr;
  libevtx_error_t* error = nullptr;
  if (libevtx_file_initialize(&raw, &error) != 1) {
    DebugLine(QStringLiteral("***EventLog: ") + ErrorText(error));
    return false;
  }
  FilePtr f(raw);
  // libevtx opens by name: it gets the /proc name of a descriptor opened without following a
  // link and checked to be a plain file of a sane size, so it reads exactly that file.
  const int fd = OpenHost(host, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  // Anything other than a regular file of at most kMaxEventLogBytes is refused before libevtx sees
  // it.
  const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEventLogBytes;
  const bool opened =
      plain && libevtx_file_open(f.get(), ("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                                 libevtx_get_access_flags_read(), &error) == 1;
  // libevtx opened the /proc name itself, so this descriptor is closed whether or not that open
  // succeeded.
  if (fd >= 0)
    ::close(fd);
  if (!opened) {
    DebugLine(QStringLiteral("***EventLog: cannot open ") + file + QStringLiteral(": ") +
              (plain ? ErrorText(error) : QStringLiteral("no plain file of a sane size")));
    return false;
  }
  int count = 0;
  if (libevtx_file_get_number_of_records(f.get(), &count, &error) != 1) {
    DebugLine(QStringLiteral("***EventLog: ") + file + QStringLiteral(": ") + ErrorText(error));
    return false;
  }
  // Records that fail to load or have no identifier are counted, and one line after the walk
  // reports the total.
  int skipped = 0;
  for (int i = 0; i < count; ++i) {
    // stop is asked before each record; a true answer ends the walk, and the function still
    // returns true.
    if (stop && stop())
      break;
    libevtx_record_t* rr = nullptr;
    if (libevtx_file_get_record_by_index(f.get(), i, &rr, nullptr) != 1 || rr == nullptr) {
      ++skipped;
      continue;
    }
    RecordPtr r(rr);
    EventLogHead head;
    if (libevtx_record_get_event_identifier(r.get(), &head.EventId, nullptr) != 1) {
      ++skipped;
      continue;
    }
    std::uint8_t level = 0;
    // A level that cannot be read leaves the type Unknown.
    if (libevtx_record_get_event_level(r.get(), &level, nullptr) == 1)
      head.Type = TypeOfLevel(level);
    // A record the filter refuses is not counted as skipped.
    if (want && !want(head))
      continue;
    EventLogRecord rec;
    rec.EventId = head.EventId;
    rec.Type = head.Type;
    std::uint64_t written = 0;
    // A time that cannot be read leaves LocalTime invalid.
    if (libevtx_record_get_written_time(r.get(), &written, nullptr) == 1)
      rec.LocalTime = LocalFromFileTime(written);
    rec.Source = SourceName(r.get());
    int strings = 0;
    // An insertion string that cannot be read is added as empty, so positions stay aligned with
    // the data names.
    if (libevtx_record_get_number_of_strings(r.get(), &strings, nullptr) == 1)
      for (int s = 0; s < strings; ++s)
        rec.Inserts.append(InsertString(r.get(), s));
    if (data == EventLogData::Named) {
      rec.DataNames = DataNamesOf(r.get());
      // Names are kept only when there is exactly one per insertion string, so Data never pairs a
      // name with another position's text.
      if (rec.DataNames.size() != rec.Inserts.size())
        rec.DataNames.clear();
    }
    take(std::move(rec));
  }
  if (skipped > 0)
    DebugLine(QStringLiteral("**EventLog: %1 unreadable records in ").arg(skipped) + file);
  return true;
}

// No filter: every record is kept, so memory grows with the log.
std::optional<QList<EventLogRecord>> ReadEventLog(const QString& logName) {
  QList<EventLogRecord> records;
  // std::nullopt only when the log cannot be opened; skipped records still give a list.
  if (!ForEachEventLogRecord(logName, {}, [&](EventLogRecord&& r) { records.append(std::move(r)); }))
    return std::nullopt;
  return records;
}

}  // namespace win
