// The event-log source: system starts and shut-downs, sleep and wake-up, log-ons and log-offs
// and application crashes. Runs on the engine's worker: it touches no tree and no control.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/eventlog.h"
#include "windows/nogui_Activity_eventlog.h"
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_Activity_util.h"

namespace {

const QString kSystem = QStringLiteral("System");
const QString kSecurity = QStringLiteral("Security");
const QString kApplication = QStringLiteral("Windows Logs/Application");

QString Line(const QStringList& lines, int number) {
  return number >= 1 && number <= lines.size() ? lines.at(number - 1) : QString();
}

// Which provider may write which system event: the same IDs from other sources are not
// starts, shut-downs or sleeps.
bool SystemSourceMatches(std::uint32_t id, const QString& source) {
  switch (id) {
    case 41:
    case 42:
      return source.compare(QLatin1String("Microsoft-Windows-Kernel-Power"), Qt::CaseInsensitive) == 0;
    case 1:
      return source.compare(QLatin1String("Microsoft-Windows-Power-Troubleshooter"), Qt::CaseInsensitive) == 0;
    default:  // 6006, 6008, 6009
      return source.compare(QLatin1String("EventLog"), Qt::CaseInsensitive) == 0;
  }
}

}  // namespace

QStringList Activity_ValueLines(const QString& values) {
  // A NUL ends an insertion string; CR LF, a lone CR and a lone LF end a line inside one.
  QStringList lines;
  QString current;
  bool pending = false;   // text or a terminator seen since the last line was taken
  const int n = int(values.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = values.at(i);
    if (c == u'\0' || c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < n && values.at(i + 1) == u'\n')
        ++i;
      lines.append(current);
      current.clear();
      pending = false;
    } else {
      current += c;
      pending = true;
    }
  }
  if (pending)
    lines.append(current);
  return lines;
}

void Activity_CrashFile(const QStringList& lines, QString& fileName, QString& folder) {
  QString exe;
  bool haveExe = false;
  for (const QString& l : lines) {
    const QString u = l.toUpper();
    if (u.contains(QLatin1String(".EXE")) && !u.contains(QLatin1String(":\\"))) {
      exe = l;
      haveExe = true;
      break;
    }
  }
  if (!haveExe)
    return;
  const QString exeUpper = exe.toUpper();
  for (int i = int(lines.size()) - 1; i >= 0; --i) {
    const QString u = lines.at(i).toUpper();
    if (u.contains(QLatin1String(":\\")) && u.contains(exeUpper)) {
      Activity_SplitFileNamePath(lines.at(i), fileName, folder);
      fileName = exe;
      return;
    }
  }
}

bool Activity_WantsEvent(const QString& log, const win::EventLogHead& head) {
  if (log == kSystem) {
    switch (head.EventId) {
      case 6006: case 6008: case 41: case 42: case 1: case 6009: return true;
      default: return false;
    }
  }
  if (log == kSecurity)
    return head.EventId == 4647 || head.EventId == 4648;
  if (log == kApplication)
    return head.EventId == 1000 && head.Type == win::EventLogType::Error;
  return false;
}

bool Activity_EventItem(const QString& log, const win::EventLogRecord& r, TActivityNodeData& item) {
  item = TActivityNodeData{};
  const QStringList lines = Activity_ValueLines(r.Values());
  if (log == kSystem) {
    switch (r.EventId) {
      case 6006: item.Typ = activity_systemshutdown; break;
      case 6008: item.Typ = activity_systemshutdown; item.Info = MESSAGE_ACTIVITY_EVENTLOG_6008; break;
      case 41: item.Typ = activity_systemshutdown; item.Info = MESSAGE_ACTIVITY_EVENTLOG_41; break;
      case 42: item.Typ = activity_Sleep; break;
      case 1: item.Typ = activity_WakeUp; break;
      case 6009: item.Typ = activity_systemstart; break;
      default: return false;
    }
    if (!SystemSourceMatches(r.EventId, r.Source))
      return false;
    item.DataSource = QStringLiteral("Eventlog - System");
  } else if (log == kSecurity) {
    if (r.EventId == 4647) {
      item.Typ = activity_UserLogOff;
      if (lines.size() >= 2)
        item.Info = Line(lines, 2);   // TargetUserName
    } else if (r.EventId == 4648) {
      item.Typ = activity_UserLogOn;
      // The account whose credentials were used: TargetDomainName \ TargetUserName.
      if (lines.size() >= 7)
        item.Info = Line(lines, 7) + u'\\' + Line(lines, 6);
    } else {
      return false;
    }
    item.DataSource = QStringLiteral("Eventlog - Security");
  } else if (log == kApplication) {
    // Only the crash reports of Windows Error Reporting; other programs log their own 1000s.
    if (r.EventId != 1000 || r.Type != win::EventLogType::Error ||
        r.Source.compare(QLatin1String("Application Error"), Qt::CaseInsensitive) != 0)
      return false;
    item.Typ = activity_crash;
    if (lines.size() >= 7)
      item.Info = QStringLiteral("Error ") + Line(lines, 7).trimmed();
    Activity_CrashFile(lines, item.FileName, item.Path);
    item.DataSource = QStringLiteral("Eventlog - Windows Logs/Application");
  } else {
    return false;
  }
  item.Description = ActivityTypDescription(item.Typ);
  item.Time = DateTimeFromQDateTime(r.LocalTime);
  return true;
}

void Search_EventLog(const TActivitySourceContext& ctx) {
  const QString logs[] = {kSystem, kSecurity, kApplication};
  const QString suffixes[] = {QString(), QStringLiteral(" (EventLog-Security)"), QStringLiteral(" (Crashlogs)")};
  for (int i = 0; i < 3; ++i) {
    if (!suffixes[i].isEmpty())
      ctx.ShowProgress(suffixes[i]);
    // Records are filtered on their head before their strings are read, one at a time: a log
    // of hundreds of thousands of records is never held whole.
    win::ForEachEventLogRecord(
        logs[i], [&](const win::EventLogHead& head) { return Activity_WantsEvent(logs[i], head); },
        [&](win::EventLogRecord&& r) {
          TActivityNodeData item;
          if (Activity_EventItem(logs[i], r, item))
            ctx.Add(std::move(item));
        });
  }
}
