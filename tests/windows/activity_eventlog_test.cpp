// The event-log source over real EVTX files read through the platform reader.
#include "activity_fixture.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "platform/win/eventlog.h"
#include "windows/nogui_Activity_eventlog.h"
#include "tests/hand_fixture.h"

#include <QDateTime>
#include <QFile>

using namespace activitytest;
using testkit::EvtxEvent;

namespace {

const QStringList kCrash = {"notepad.exe", "10.0.1", "65a1b2c3", "ntdll.dll", "10.0.2", "5e6f7a8b",
                            "c0000005",    "0004ee1", "1a2c",     "01da6bb0", "C:\\Windows\\System32\\notepad.exe",
                            "C:\\Windows\\SYSTEM32\\ntdll.dll"};

win::EventLogType LevelType(std::uint8_t level) {
  switch (level) {
    case 1: return win::EventLogType::Critical;
    case 2: return win::EventLogType::Error;
    case 3: return win::EventLogType::Warning;
    case 4: return win::EventLogType::Information;
    default: return win::EventLogType::Unknown;
  }
}

class ActivityEventLog : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    MESSAGE_ACTIVITY_EVENTLOG_6008 = QStringLiteral("unexpected shutdown");
    MESSAGE_ACTIVITY_EVENTLOG_41 = QStringLiteral("stopped responding");
    MESSAGE_ACTIVITY_TYP_CRASH = QStringLiteral("Crash");
  }
  void TearDown() override {
    ProjectMessages_Reset();
    ActivityMachine::TearDown();
  }
  std::vector<TActivityNodeData> Run() {
    std::vector<TActivityNodeData> items;
    Search_EventLog(Collect(items));
    return items;
  }
};

TEST_F(ActivityEventLog, WriterFilesAreReadByTheLibrary) {
  // More records than one chunk holds: the second chunk defines its templates again.
  QList<EvtxEvent> many;
  for (int i = 0; i < 400; ++i)
    many.append(Event(1000, "Application Error", kCrash, 2));
  WriteLog("Application", many);
  const auto records = win::ReadEventLog("Application");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 400);
  EXPECT_EQ(records->last().Inserts, kCrash);
  EXPECT_EQ(records->last().Type, win::EventLogType::Error);
  EXPECT_EQ(records->last().Source, "Application Error");
  EXPECT_EQ(records->first().LocalTime, QDateTime::fromString("2024-03-01T08:15:00Z", Qt::ISODate).toLocalTime());
}

// A log written by hand (tests/fixtures/evtx) read through the platform reader: the values
// worked out by hand, so that a misreading shared by the testkit writer and the reader cannot pass.
TEST_F(ActivityEventLog, TheHandWrittenLogReadsAsWorkedOut) {
  const QByteArray bytes = HandFixture(QStringLiteral("evtx/one-record.hex"));
  ASSERT_EQ(bytes.size(), 4096 + 65536);
  QFile f(Host(QStringLiteral("Windows\\System32\\winevt\\Logs\\System.evtx")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  const auto records = win::ReadEventLog("System");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1);
  const win::EventLogRecord& r = records->first();
  EXPECT_EQ(r.EventId, 7u);
  EXPECT_EQ(r.Type, win::EventLogType::Error);
  EXPECT_EQ(r.Source, QStringLiteral("Demo-Source"));
  EXPECT_EQ(r.Inserts, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
  EXPECT_EQ(r.LocalTime, QDateTime::fromString("2024-03-01T11:15:00Z", Qt::ISODate).toLocalTime());
}

TEST_F(ActivityEventLog, ReaderNamesAndMissingLogs) {
  EXPECT_FALSE(win::ReadEventLog("System").has_value());   // no file yet
  EXPECT_TRUE(win::EventLogFile("../../SAM").isEmpty());
  EXPECT_TRUE(win::EventLogFile("a\\b").isEmpty());
  EXPECT_EQ(win::EventLogFile("Windows Logs/Application"), "C:\\Windows\\System32\\winevt\\Logs\\Application.evtx");
  EXPECT_EQ(win::EventLogFile("Microsoft-Windows-Shell/Operational"),
            "C:\\Windows\\System32\\winevt\\Logs\\Microsoft-Windows-Shell%4Operational.evtx");
  // A file that is no event log cannot be opened.
  WriteLog("Security", {});
  QFile f(Host("Windows\\System32\\winevt\\Logs\\System.evtx"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an event log");
  f.close();
  EXPECT_FALSE(win::ReadEventLog("System").has_value());
  EXPECT_TRUE(Run().empty());
}

struct EventCase {
  const char* log;         // file base name
  EvtxEvent event;
  bool listed;
  TActivity_Typ typ;
  QString info;
};

TEST_F(ActivityEventLog, EventTable) {
  const QStringList logon7 = {"S-1-5-18", "DESKTOP$", "WORKGROUP", "0x3e7", "{0}", "alex", "DESKTOP"};
  const QStringList logon5 = {"S-1-5-18", "DESKTOP$", "WORKGROUP", "0x3e7", "{0}"};
  QStringList crash6 = kCrash.mid(0, 6);
  const EventCase cases[] = {
      {"System", Event(6006, "EventLog"), true, activity_systemshutdown, ""},
      {"System", Event(6008, "EventLog"), true, activity_systemshutdown, MESSAGE_ACTIVITY_EVENTLOG_6008},
      {"System", Event(41, "Microsoft-Windows-Kernel-Power", {}, 1), true, activity_systemshutdown,
       MESSAGE_ACTIVITY_EVENTLOG_41},
      {"System", Event(42, "Microsoft-Windows-Kernel-Power"), true, activity_Sleep, ""},
      {"System", Event(1, "Microsoft-Windows-Power-Troubleshooter"), true, activity_WakeUp, ""},
      {"System", Event(1, "Microsoft-Windows-Kernel-General"), false, activity_Any, ""},
      {"System", Event(6009, "EventLog"), true, activity_systemstart, ""},
      {"System", Event(6005, "EventLog"), false, activity_Any, ""},
      {"System", Event(6008, "SomeService"), false, activity_Any, ""},   // the ID from another source
      {"Security", Event(4647, "Microsoft-Windows-Security-Auditing", {"S-1-5-21-1", "alex"}), true,
       activity_UserLogOff, "alex"},
      {"Security", Event(4647, "Microsoft-Windows-Security-Auditing", {"S-1-5-21-1"}), true, activity_UserLogOff,
       ""},
      {"Security", Event(4648, "Microsoft-Windows-Security-Auditing", logon7), true, activity_UserLogOn,
       "DESKTOP\\alex"},
      {"Security", Event(4648, "Microsoft-Windows-Security-Auditing", logon5), true, activity_UserLogOn, ""},
      {"Application", Event(1000, "Application Error", kCrash, 2), true, activity_crash, "Error c0000005"},
      {"Application", Event(1000, "Application Error", kCrash, 3), false, activity_Any, ""},   // warning
      {"Application", Event(1000, "Application Error", crash6, 2), true, activity_crash, ""},
      {"Application", Event(1000, "MyOwnProgram", kCrash, 2), false, activity_Any, ""},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(std::string(c.log) + " " + std::to_string(c.event.EventId) + " " + c.event.Provider.toStdString());
    RemoveLogs();
    WriteLog(c.log, {c.event});
    const auto items = Run();
    ASSERT_EQ(items.size(), c.listed ? 1u : 0u);
    if (!c.listed)
      continue;
    // The head filter lets through every record that gives an item.
    const QString logName = QString(c.log) == "Application" ? QStringLiteral("Windows Logs/Application") : QString(c.log);
    EXPECT_TRUE(Activity_WantsEvent(logName, win::EventLogHead{c.event.EventId, LevelType(c.event.Level)}));
    const TActivityNodeData& d = items.front();
    EXPECT_EQ(d.Typ, c.typ);
    EXPECT_EQ(d.Info, c.info);
    EXPECT_EQ(d.Description, ActivityTypDescription(c.typ));
    EXPECT_EQ(d.DataSource, QStringLiteral("Eventlog - ") +
                                (QString(c.log) == "Application" ? QStringLiteral("Windows Logs/Application")
                                                                 : QString(c.log)));
    EXPECT_DOUBLE_EQ(d.Time, DateTimeFromQDateTime(
                                 QDateTime::fromString("2024-03-01T08:15:00Z", Qt::ISODate).toLocalTime()));
    EXPECT_TRUE(d.UserName.isEmpty());
  }
}

TEST_F(ActivityEventLog, StreamingReadFiltersOnTheHeadAndStops) {
  QList<EvtxEvent> events;
  for (int i = 0; i < 300; ++i)
    events.append(i % 3 == 0 ? Event(1000, "Application Error", kCrash, 2) : Event(1001, "Other", {"x"}, 4));
  WriteLog("Application", events);
  int heads = 0;
  QList<win::EventLogRecord> taken;
  ASSERT_TRUE(win::ForEachEventLogRecord(
      "Application",
      [&](const win::EventLogHead& h) {
        ++heads;
        return h.EventId == 1000;
      },
      [&](win::EventLogRecord&& r) { taken.append(std::move(r)); }));
  EXPECT_EQ(heads, 300);
  ASSERT_EQ(taken.size(), 100);
  EXPECT_EQ(taken.first().Inserts, kCrash);
  EXPECT_EQ(taken.first().Source, "Application Error");
  // Stop ends the read between records.
  int seen = 0;
  ASSERT_TRUE(win::ForEachEventLogRecord(
      "Application", {}, [&](win::EventLogRecord&&) { ++seen; }, [&] { return seen >= 10; }));
  EXPECT_EQ(seen, 10);
  EXPECT_FALSE(win::ForEachEventLogRecord("System", {}, [](win::EventLogRecord&&) {}));
}

TEST_F(ActivityEventLog, CrashNamesTheProgramAndItsFolder) {
  WriteLog("Application", {Event(1000, "Application Error", kCrash, 2)});
  const auto items = Run();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, "notepad.exe");
  EXPECT_EQ(items[0].Path, "C:\\Windows\\System32");
}

TEST(ActivityEventLines, SplitterEndsLinesAtNulAndEachLineBreakOnce) {
  const std::pair<QString, QStringList> cases[] = {
      {QString("a") + QChar(0) + "b" + QChar(0), {"a", "b"}},
      {QString("a\r\nb") + QChar(0) + "c" + QChar(0), {"a", "b", "c"}},   // CR LF inside a string: one break
      {QString("a\rb\nc") + QChar(0), {"a", "b", "c"}},
      {QString(QChar(0)) + "x" + QChar(0), {"", "x"}},                    // an empty string keeps its line
      {QString("tail"), {"tail"}},
      {QString(), {}},
  };
  for (const auto& [values, lines] : cases)
    EXPECT_EQ(Activity_ValueLines(values), lines) << values.toStdString();
}

TEST(ActivityEventLines, CrashFileExtraction) {
  struct Case {
    QStringList lines;
    QString fileName, path;
  };
  const Case cases[] = {
      {{"app.exe", "1.0", "C:\\Tools\\App.exe", "C:\\Tools\\x.dll"}, "app.exe", "C:\\Tools"},
      {{"app.exe", "1.0", "x.dll"}, "", ""},                                   // no path line
      {{"1.0", "C:\\Tools\\app.exe", "app.exe"}, "app.exe", "C:\\Tools"},      // executable line is the last
      {{"1.0", "C:\\Tools\\lib.dll"}, "", ""},                                 // no executable line
      {{"a.exe", "D:\\old\\a.exe", "E:\\new\\a.exe"}, "a.exe", "E:\\new"},     // the last path line wins
  };
  for (const Case& c : cases) {
    QString fileName, path;
    Activity_CrashFile(c.lines, fileName, path);
    EXPECT_EQ(fileName, c.fileName) << c.lines.join('|').toStdString();
    EXPECT_EQ(path, c.path) << c.lines.join('|').toStdString();
  }
}

}  // namespace
