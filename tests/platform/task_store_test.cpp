#include "platform/win/registry.h"
#include "platform/win/taskschd.h"
#include "testkit/pinned_zone.h"
#include "testkit/registry_fixture.h"
#include "testkit/task_store.h"
#include "platform/win/test_hooks.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

namespace {

const QString kAppraiser = QStringLiteral("\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TaskStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_EQ(win::CreateTaskService(&service_), S_OK);
    ASSERT_EQ(service_->Connect(), S_OK);
  }
  void TearDown() override { win::SetTaskSchedulerClockForTests({}); }

  QString xmlFile(const QString& taskPath) const {
    QString p = taskPath;
    return machine_.root() + QStringLiteral("/Windows/System32/Tasks") + p.replace(u'\\', u'/');
  }
  std::shared_ptr<ITaskFolder> folder(const QString& path) {
    std::shared_ptr<ITaskFolder> f;
    EXPECT_EQ(service_->GetFolder(path, &f), S_OK) << path.toStdString();
    return f;
  }
  QStringList taskNames(const QString& path, LONG flags) {
    std::shared_ptr<IRegisteredTaskCollection> tasks;
    EXPECT_EQ(folder(path)->GetTasks(flags, &tasks), S_OK);
    LONG n = 0;
    tasks->get_Count(&n);
    QStringList names;
    for (LONG i = 1; i <= n; ++i) {
      std::shared_ptr<IRegisteredTask> t;
      QString name;
      EXPECT_EQ(tasks->get_Item(i, &t), S_OK);
      EXPECT_EQ(t->get_Name(&name), S_OK);
      names << name;
    }
    return names;
  }
  std::shared_ptr<IRegisteredTask> task(const QString& path) {
    const auto cut = path.lastIndexOf(u'\\');
    std::shared_ptr<IRegisteredTaskCollection> tasks;
    EXPECT_EQ(folder(cut == 0 ? QStringLiteral("\\") : path.left(cut))->GetTasks(TASK_ENUM_HIDDEN, &tasks), S_OK);
    LONG n = 0;
    tasks->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
      std::shared_ptr<IRegisteredTask> t;
      QString p;
      tasks->get_Item(i, &t);
      if (t->get_Path(&p) == S_OK && p == path)
        return t;
    }
    ADD_FAILURE() << "no task " << path.toStdString();
    return nullptr;
  }
  void addTasks(const QList<testkit::TaskFixture>& tasks) {
    win::RegCloseAll();
    QString error;
    ASSERT_TRUE(testkit::WriteTasks(machine_.root(), tasks, &error)) << error.toStdString();
  }

  testkit::DemoMachine machine_;
  std::shared_ptr<ITaskService> service_;
};

TEST_F(TaskStore, FoldersAndTasksOfTheDemoSystem) {
  std::shared_ptr<ITaskFolderCollection> folders;
  ASSERT_EQ(folder(QStringLiteral("\\"))->GetFolders(0, &folders), S_OK);
  LONG n = 0;
  folders->get_Count(&n);
  ASSERT_EQ(n, 1);
  std::shared_ptr<ITaskFolder> microsoft;
  ASSERT_EQ(folders->get_Item(1, &microsoft), S_OK);
  QString path;
  microsoft->get_Path(&path);
  EXPECT_EQ(path, QStringLiteral("\\Microsoft"));
  EXPECT_EQ(folders->get_Item(2, &microsoft), E_INVALIDARG);
  EXPECT_EQ(folders->get_Item(0, &microsoft), E_INVALIDARG);

  EXPECT_EQ(taskNames(QStringLiteral("\\"), 0), QStringList{QStringLiteral("OneDrive Standalone Update Task")});
  // Folder names are found without regard to case; the hidden task needs TASK_ENUM_HIDDEN.
  EXPECT_EQ(taskNames(QStringLiteral("\\microsoft\\WINDOWS\\Application Experience"), 0),
            QStringList{QStringLiteral("Microsoft Compatibility Appraiser")});
  EXPECT_EQ(taskNames(QStringLiteral("\\Microsoft\\Windows\\Application Experience"), TASK_ENUM_HIDDEN),
            (QStringList{QStringLiteral("Microsoft Compatibility Appraiser"), QStringLiteral("ProgramDataUpdater")}));

  std::shared_ptr<ITaskFolder> none;
  EXPECT_EQ(service_->GetFolder(QStringLiteral("\\Microsoft\\Nothing"), &none), HRESULT_FROM_WIN32_FILE_NOT_FOUND);
  // A task is not a folder.
  EXPECT_EQ(service_->GetFolder(kAppraiser, &none), HRESULT_FROM_WIN32_FILE_NOT_FOUND);
}

TEST_F(TaskStore, EnabledIsWrittenIntoTheDefinitionOnly) {
  const QString file = xmlFile(kAppraiser);
  const QByteArray before = ReadAll(file);
  auto t = task(kAppraiser);
  ASSERT_TRUE(t);
  VARIANT_BOOL enabled = 0;
  ASSERT_EQ(t->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  ASSERT_EQ(t->put_Enabled(VARIANT_FALSE), S_OK);
  ASSERT_EQ(task(kAppraiser)->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  const QByteArray off = ReadAll(file);
  const auto utf16 = [](const char* s) {
    const QString t = QString::fromLatin1(s);
    return QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
  };
  EXPECT_TRUE(off.startsWith("\xFF\xFE"));
  EXPECT_TRUE(off.contains(utf16("<Enabled>false</Enabled>")));
  QByteArray expect = before;
  expect.replace(utf16("<Hidden>false</Hidden>\r\n    <Enabled>true</Enabled>"),
                 utf16("<Hidden>false</Hidden>\r\n    <Enabled>false</Enabled>"));
  EXPECT_EQ(off, expect);

  ASSERT_EQ(t->put_Enabled(VARIANT_TRUE), S_OK);
  EXPECT_EQ(ReadAll(file), before);
}

// Definitions whose Settings hold no Enabled, or in the empty-element forms.
TEST_F(TaskStore, EnabledIsAddedWhereTheDefinitionHasNone) {
  const char* const forms[][2] = {
      {"<Settings>\r\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n  </Settings>", "no element"},
      {"<Settings><Enabled/></Settings>", "empty element"},
      {"<Settings/>", "empty settings"},
      {"", "no settings"},
  };
  for (const auto& [settings, what] : forms) {
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\" "
                                       "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n  ") +
                        QLatin1String(settings) + QStringLiteral("\r\n</Task>");
    QFile f(xmlFile(kAppraiser));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
    f.close();
    auto t = task(kAppraiser);
    VARIANT_BOOL enabled = 0;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_TRUE) << what;   // the default
    ASSERT_EQ(t->put_Enabled(VARIANT_FALSE), S_OK) << what;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_FALSE) << what;
    ASSERT_EQ(t->put_Enabled(VARIANT_TRUE), S_OK) << what;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_TRUE) << what;
  }
}

TEST_F(TaskStore, LastRunTimeFromDynamicInfo) {
  testkit::PinnedZone zone;
  DATE last = 0;
  ASSERT_EQ(task(kAppraiser)->get_LastRunTime(&last), S_OK);
  // 2026-03-02 03:14:15 UTC is 04:14:15 in Central Europe.
  EXPECT_EQ(win::LocalFromDate(last), QDateTime(QDate(2026, 3, 2), QTime(4, 14, 15)));
  ASSERT_EQ(task(QStringLiteral("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"))->get_LastRunTime(&last), S_OK);
  EXPECT_EQ(last, TASK_NEVER_RUN_DATE);
  EXPECT_EQ(win::LocalFromDate(TASK_NEVER_RUN_DATE).date(), QDate(1999, 11, 30));
}

TEST_F(TaskStore, NextRunTimeFromTheTriggers) {
  using K = testkit::TaskTrigger::Kind;
  const QDateTime now(QDate(2026, 5, 13), QTime(12, 0));   // a Wednesday
  win::SetTaskSchedulerClockForTests([now] { return now; });
  struct Case {
    const char* name;
    testkit::TaskTrigger trigger;
    bool taskEnabled;
    QDateTime expect;   // invalid: no next run
  };
  const Case cases[] = {
      {"TimeAhead", {K::Time, QDateTime(QDate(2026, 6, 1), QTime(9, 30)), 1, {}, true}, true,
       QDateTime(QDate(2026, 6, 1), QTime(9, 30))},
      {"TimePast", {K::Time, QDateTime(QDate(2026, 1, 1), QTime(9, 30)), 1, {}, true}, true, {}},
      {"EveryDay", {K::Daily, QDateTime(QDate(2020, 1, 1), QTime(3, 0)), 1, {}, true}, true,
       QDateTime(QDate(2026, 5, 14), QTime(3, 0))},
      {"EveryDayLaterToday", {K::Daily, QDateTime(QDate(2020, 1, 1), QTime(18, 0)), 1, {}, true}, true,
       QDateTime(QDate(2026, 5, 13), QTime(18, 0))},
      // 2026-05-13 is day 2324 after 2020-01-01: the next even day is the 15th.
      {"EveryOtherDay", {K::Daily, QDateTime(QDate(2020, 1, 1), QTime(3, 0)), 2, {}, true}, true,
       QDateTime(QDate(2026, 5, 15), QTime(3, 0))},
      {"Mondays", {K::Weekly, QDateTime(QDate(2020, 1, 1), QTime(1, 0)), 1, {1}, true}, true,
       QDateTime(QDate(2026, 5, 18), QTime(1, 0))},
      {"Logon", {K::Logon, {}, 1, {}, true}, true, {}},
      {"TriggerOff", {K::Time, QDateTime(QDate(2026, 6, 1), QTime(9, 30)), 1, {}, false}, true, {}},
      {"TaskOff", {K::Time, QDateTime(QDate(2026, 6, 1), QTime(9, 30)), 1, {}, true}, false, {}},
  };
  QList<testkit::TaskFixture> tasks;
  for (const auto& c : cases) {
    testkit::TaskFixture t;
    t.path = QStringLiteral("\\Next\\") + QLatin1String(c.name);
    t.enabled = c.taskEnabled;
    t.triggers = {c.trigger};
    tasks << t;
  }
  addTasks(tasks);
  for (const auto& c : cases) {
    DATE next = -1;
    ASSERT_EQ(task(QStringLiteral("\\Next\\") + QLatin1String(c.name))->get_NextRunTime(&next), S_OK) << c.name;
    if (c.expect.isValid())
      EXPECT_EQ(win::LocalFromDate(next), c.expect) << c.name;
    else
      EXPECT_EQ(next, 0.0) << c.name;
  }
}

TEST_F(TaskStore, DamagedAndProtectedTasks) {
  testkit::TaskFixture noFile, noKey, locked, folderInstead;
  noFile.path = QStringLiteral("\\Broken\\NoDefinition");
  noFile.writeXml = false;
  noKey.path = QStringLiteral("\\Broken\\NoTasksKey");
  noKey.writeTasksKey = false;
  locked.path = QStringLiteral("\\Broken\\ReadOnly");
  folderInstead.path = QStringLiteral("\\Broken\\Folder");
  folderInstead.writeXml = false;
  addTasks({noFile, noKey, locked, folderInstead});
  ASSERT_TRUE(QDir().mkpath(xmlFile(folderInstead.path)));
  ASSERT_EQ(chmod(QFile::encodeName(xmlFile(locked.path)).constData(), 0444), 0);

  VARIANT_BOOL enabled = 0;
  QString name;
  EXPECT_EQ(task(noFile.path)->get_Enabled(&enabled), SCHED_E_CANNOT_OPEN_TASK);
  EXPECT_EQ(task(noKey.path)->get_Name(&name), SCHED_E_CANNOT_OPEN_TASK);
  EXPECT_EQ(task(folderInstead.path)->get_Enabled(&enabled), E_ACCESSDENIED);

  const QByteArray before = ReadAll(xmlFile(locked.path));
  auto t = task(locked.path);
  EXPECT_EQ(t->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(t->put_Enabled(VARIANT_FALSE), E_ACCESSDENIED);
  EXPECT_EQ(ReadAll(xmlFile(locked.path)), before);
}

TEST_F(TaskStore, NoServiceWithoutATaskStore) {
  ASSERT_TRUE(QDir(machine_.root() + QStringLiteral("/Windows/System32/Tasks")).removeRecursively());
  std::shared_ptr<ITaskService> service;
  ASSERT_EQ(win::CreateTaskService(&service), S_OK);
  EXPECT_EQ(service->Connect(), SCHED_E_SERVICE_NOT_RUNNING);
  std::shared_ptr<ITaskFolder> root;
  EXPECT_EQ(service->GetFolder(QStringLiteral("\\"), &root), SCHED_E_SERVICE_NOT_RUNNING);
}

TEST(TaskCom, InitialisationIsCounted) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
