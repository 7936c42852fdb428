#include "testkit/task_store.h"

#include "platform/win/wintypes.h"
#include "testkit/demo_system.h"
#include "testkit/hive_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

namespace testkit {

namespace {

const QString kCache = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache");

QString Escape(QString s) {
  return s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

QString Bool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString Boundary(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QString TriggerXml(const TaskTrigger& t) {
  static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  QString body = QStringLiteral("      <Enabled>%1</Enabled>\r\n").arg(Bool(t.enabled));
  if (t.start.isValid())
    body = QStringLiteral("      <StartBoundary>%1</StartBoundary>\r\n").arg(Boundary(t.start)) + body;
  switch (t.kind) {
    case TaskTrigger::Kind::Time:
      return QStringLiteral("    <TimeTrigger>\r\n%1    </TimeTrigger>\r\n").arg(body);
    case TaskTrigger::Kind::Daily:
      return QStringLiteral("    <CalendarTrigger>\r\n%1      <ScheduleByDay>\r\n        <DaysInterval>%2</DaysInterval>\r\n"
                            "      </ScheduleByDay>\r\n    </CalendarTrigger>\r\n")
          .arg(body)
          .arg(t.interval);
    case TaskTrigger::Kind::Weekly: {
      QString days;
      for (int d : t.weekDays)
        days += QStringLiteral("          <%1 />\r\n").arg(QLatin1String(kDays[(d - 1) % 7]));
      return QStringLiteral("    <CalendarTrigger>\r\n%1      <ScheduleByWeek>\r\n        <DaysOfWeek>\r\n%2"
                            "        </DaysOfWeek>\r\n        <WeeksInterval>%3</WeeksInterval>\r\n"
                            "      </ScheduleByWeek>\r\n    </CalendarTrigger>\r\n")
          .arg(body, days)
          .arg(t.interval);
    }
    case TaskTrigger::Kind::Logon:
      return QStringLiteral("    <LogonTrigger>\r\n%1    </LogonTrigger>\r\n").arg(body);
    case TaskTrigger::Kind::Boot:
      return QStringLiteral("    <BootTrigger>\r\n%1    </BootTrigger>\r\n").arg(body);
  }
  return {};
}

QString GuidOf(const TaskFixture& t) {
  if (!t.guid.isEmpty())
    return t.guid;
  const auto hash = QCryptographicHash::hash(t.path.toUtf8(), QCryptographicHash::Sha1);
  return QUuid::fromRfc4122(hash.left(16)).toString(QUuid::WithBraces).toUpper();
}

QByteArray Le64(std::uint64_t v) {
  QByteArray b(8, '\0');
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Version 3, registration time, last run, task state, last action result, last successful run.
QByteArray DynamicInfo(const TaskFixture& t) {
  QByteArray b = RegDword(3) + Le64(t.created) + Le64(t.lastRun) + RegDword(0) + RegDword(0) + Le64(t.lastRun);
  return b;
}

QString TriggerBucket(const TaskFixture& t) {
  for (const auto& tr : t.triggers) {
    if (tr.kind == TaskTrigger::Kind::Logon)
      return QStringLiteral("Logon");
    if (tr.kind == TaskTrigger::Kind::Boot)
      return QStringLiteral("Boot");
  }
  return QStringLiteral("Plain");
}

}  // namespace

std::uint64_t FileTimeOf(const QDateTime& utc) {
  return std::uint64_t(win::FileTimeTicksFromUnixMs(utc.toMSecsSinceEpoch()));
}

QString TaskXml(const TaskFixture& t) {
  QString triggers;
  for (const auto& tr : t.triggers)
    triggers += TriggerXml(tr);
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
             "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
             "  <RegistrationInfo>\r\n"
             "    <Author>Microsoft Corporation</Author>\r\n"
             "    <Description>Collects program telemetry information &amp; more.</Description>\r\n"
             "    <URI>%1</URI>\r\n"
             "  </RegistrationInfo>\r\n"
             "  <Triggers>\r\n%2  </Triggers>\r\n"
             "  <Principals>\r\n"
             "    <Principal id=\"LocalSystem\">\r\n      <UserId>S-1-5-18</UserId>\r\n    </Principal>\r\n"
             "  </Principals>\r\n"
             "  <Settings>\r\n"
             "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
             "    <Hidden>%3</Hidden>\r\n"
             "    <Enabled>%4</Enabled>\r\n"
             "    <ExecutionTimeLimit>PT4H</ExecutionTimeLimit>\r\n"
             "  </Settings>\r\n"
             "  <Actions Context=\"LocalSystem\">\r\n"
             "    <Exec>\r\n      <Command>%windir%\\system32\\compattelrunner.exe</Command>\r\n    </Exec>\r\n"
             "  </Actions>\r\n"
             "</Task>")
      .arg(Escape(t.path), triggers, Bool(t.hidden), Bool(t.enabled));
}

bool WriteTasks(const QString& root, const QList<TaskFixture>& tasks, QString* error) {
  auto fail = [&](const QString& why) {
    if (error)
      *error = why;
    return false;
  };
  HiveBuilder hive(SoftwareHive(root));
  if (!hive.ok())
    return fail(hive.error());
  const QString tasksFolder = root + QStringLiteral("/Windows/System32/Tasks");
  if (!QDir().mkpath(tasksFolder) || !hive.key(kCache + QStringLiteral("\\Tree")))
    return fail(QStringLiteral("cannot create the task store"));
  int index = 1;
  for (const auto& t : tasks) {
    const QStringList parts = t.path.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty())
      return fail(QStringLiteral("empty task path"));
    const QString guid = GuidOf(t);
    QString key = kCache + QStringLiteral("\\Tree");
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      key += u'\\' + parts[i];
      if (!hive.setBinary(key, QStringLiteral("SD"), DefaultSecurityDescriptor()))
        return fail(hive.error());
    }
    key += u'\\' + parts.last();
    const QString tasksKey = kCache + QStringLiteral("\\Tasks\\") + guid;
    bool ok = hive.setSz(key, QStringLiteral("Id"), guid) && hive.setDword(key, QStringLiteral("Index"), index++) &&
              hive.setBinary(key, QStringLiteral("SD"), DefaultSecurityDescriptor());
    if (ok && t.writeTasksKey)
      ok = hive.setSz(tasksKey, QStringLiteral("Path"), t.path) && hive.setSz(tasksKey, QStringLiteral("URI"), t.path) &&
           hive.setBinary(tasksKey, QStringLiteral("DynamicInfo"), DynamicInfo(t)) &&
           hive.setDword(tasksKey, QStringLiteral("Schema"), 0x10004) &&
           hive.key(kCache + u'\\' + TriggerBucket(t) + u'\\' + guid);
    if (!ok)
      return fail(hive.error());
    if (t.writeXml) {
      const QString file = tasksFolder + u'/' + parts.join(u'/');
      QDir().mkpath(QFileInfo(file).path());
      QFile f(file);
      const QString xml = TaskXml(t);
      QByteArray bytes("\xFF\xFE", 2);
      bytes += QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write ") + file);
    }
  }
  return hive.commit() ? true : fail(hive.error());
}

const QList<TaskFixture>& DemoTasks() {
  static const QList<TaskFixture> tasks = [] {
    const QDateTime ran(QDate(2026, 3, 2), QTime(3, 14, 15), QTimeZone::utc());
    TaskFixture appraiser;
    appraiser.path = QStringLiteral("\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser");
    appraiser.created = FileTimeOf(QDateTime(QDate(2025, 11, 20), QTime(8, 0), QTimeZone::utc()));
    appraiser.lastRun = FileTimeOf(ran);
    appraiser.triggers = {{TaskTrigger::Kind::Daily, QDateTime(QDate(2008, 9, 1), QTime(3, 0)), 1, {}, true}};
    TaskFixture program = appraiser;
    program.path = QStringLiteral("\\Microsoft\\Windows\\Application Experience\\ProgramDataUpdater");
    program.hidden = true;
    program.lastRun = FileTimeOf(ran.addDays(-3));
    TaskFixture defrag;
    defrag.path = QStringLiteral("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag");
    defrag.created = appraiser.created;
    defrag.triggers = {{TaskTrigger::Kind::Weekly, QDateTime(QDate(2020, 1, 1), QTime(1, 0)), 1, {3}, true}};
    TaskFixture updater;
    updater.path = QStringLiteral("\\OneDrive Standalone Update Task");
    updater.created = appraiser.created;
    updater.lastRun = FileTimeOf(ran.addSecs(-7200));
    updater.triggers = {{TaskTrigger::Kind::Logon, {}, 1, {}, true}};
    return QList<TaskFixture>{appraiser, program, defrag, updater};
  }();
  return tasks;
}

}  // namespace testkit
