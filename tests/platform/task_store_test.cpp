/*
 * Tests the emulated task scheduler on a demo machine directory tree. Each test builds its own
 * DemoMachine and a connected task service, then reaches tasks through folders, collections and
 * registered tasks whose definitions are UTF-16 XML files under Windows/System32/Tasks. The tests
 * cover listing, reading and writing the Enabled state in those files, run times, errors for
 * damaged entries, names that leave the task folder, and COM initialisation counting. Collection
 * indices start at 1, and TearDown resets the scheduler clock hook after every test.
 */
#include "platform/win/debugout.h"
#include "platform/win/registry.h"
#include "platform/win/taskschd.h"
#include "testkit/pinned_zone.h"
#include "testkit/registry_fixture.h"
#include "testkit/task_store.h"
#include "platform/win/test_hooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QXmlStreamReader>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <vector>

namespace {

// The task most tests use. It is listed without TASK_ENUM_HIDDEN, and its folder also holds the
// hidden ProgramDataUpdater task.
const QString kAppraiser = QStringLiteral("\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser");

// A file that cannot be opened reads as an empty array, so the tests that compare contents first
// assert the content is not empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh fixture, so its machine, service and any files a test rewrites are its
// own.
class TaskStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is only created and connected once the demo machine reports it was set up.
    ASSERT_TRUE(machine_.ok());
    ASSERT_EQ(win::CreateTaskService(&service_), S_OK);
    ASSERT_EQ(service_->Connect(), S_OK);
  }
  // Clears the clock override that NextRunTimeFromTheTriggers installs, so later tests run on the
  // normal clock.
  void TearDown() override { win::SetTaskSchedulerClockForTests({}); }

  // Maps a Tree path to its host file. The copy is needed because replace works in place. For
  // example, "\\A\\B" becomes root + "/Windows/System32/Tasks/A/B".
  QString xmlFile(const QString& taskPath) const {
    QString p = taskPath;
    return machine_.root() + QStringLiteral("/Windows/System32/Tasks") + p.replace(u'\\', u'/');
  }
  // A failure is reported with the path but does not stop the test; the result is then null.
  std::shared_ptr<ITaskFolder> folder(const QString& path) {
    std::shared_ptr<ITaskFolder> f;
    EXPECT_EQ(service_->GetFolder(path, &f), S_OK) << path.toStdString();
    return f;
  }
  // Lists task names in the collection's 1-based order. flags decides whether hidden tasks are
  // included.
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
  // Every task of the folder, hidden ones included.
  static std::vector<std::shared_ptr<IRegisteredTask>> tasksOf(const std::shared_ptr<ITaskFolder>& f) {
    std::shared_ptr<IRegisteredTaskCollection> tasks;
    EXPECT_EQ(f->GetTasks(TASK_ENUM_HIDDEN, &tasks), S_OK);
    LONG n = 0;
    // If GetTasks failed and left no collection, the count stays 0 and the result is empty.
    if (tasks)
      tasks->get_Count(&n);
    std::vector<std::shared_ptr<IRegisteredTask>> all;
    for (LONG i = 1; i <= n; ++i) {
      all.emplace_back();
      tasks->get_Item(i, &all.back());
    }
    return all;
  }
  // Splits at the last backslash to find the parent folder, then searches it, hidden tasks
  // included, by full path. For "\\X" the cut is 0, so the folder is the root "\\". For kAppraiser
  // it is "\\Microsoft\\Windows\\Application Experience".
  std::shared_ptr<IRegisteredTask> task(const QString& path) {
    const auto cut = path.lastIndexOf(u'\\');
    for (const auto& t : tasksOf(folder(cut == 0 ? QStringLiteral("\\") : path.left(cut)))) {
      QString p;
      if (t->get_Path(&p) == S_OK && p == path)
        return t;
    }
    ADD_FAILURE() << "no task " << path.toStdString();
    return nullptr;
  }
  // Closes every registry handle before WriteTasks writes the fixtures' files and keys. A failure
  // ends the test with WriteTasks' error text.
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
  // The demo root holds exactly one subfolder, \Microsoft.
  ASSERT_EQ(folder(QStringLiteral("\\"))->GetFolders(0, &folders), S_OK);
  LONG n = 0;
  folders->get_Count(&n);
  ASSERT_EQ(n, 1);
  std::shared_ptr<ITaskFolder> microsoft;
  ASSERT_EQ(folders->get_Item(1, &microsoft), S_OK);
  QString path;
  microsoft->get_Path(&path);
  EXPECT_EQ(path, QStringLiteral("\\Microsoft"));
  // Valid indices are 1 to Count; both 0 and Count+1 are rejected.
  EXPECT_EQ(folders->get_Item(2, &microsoft), E_INVALIDARG);
  EXPECT_EQ(folders->get_Item(0, &microsoft), E_INVALIDARG);

  EXPECT_EQ(taskNames(QStringLiteral("\\"), 0), QStringList{QStringLiteral("OneDrive Standalone Update Task")});
  // Folder names are found without regard to case; the hidden task needs TASK_ENUM_HIDDEN.
  EXPECT_EQ(taskNames(QStringLiteral("\\microsoft\\WINDOWS\\Application Experience"), 0),
            QStringList{QStringLiteral("Microsoft Compatibility Appraiser")});
  EXPECT_EQ(taskNames(QStringLiteral("\\Microsoft\\Windows\\Application Experience"), TASK_ENUM_HIDDEN),
            (QStringList{QStringLiteral("Microsoft Compatibility Appraiser"), QStringLiteral("ProgramDataUpdater")}));

  std::shared_ptr<ITaskFolder> none;
  // A folder that does not exist gives the file-not-found HRESULT.
  EXPECT_EQ(service_->GetFolder(QStringLiteral("\\Microsoft\\Nothing"), &none), HRESULT_FROM_WIN32_FILE_NOT_FOUND);
  // A task is not a folder.
  EXPECT_EQ(service_->GetFolder(kAppraiser, &none), HRESULT_FROM_WIN32_FILE_NOT_FOUND);
}

TEST_F(TaskStore, EnabledIsWrittenIntoTheDefinitionOnly) {
  // Checks that turning the task off changes only the Enabled value. Every other byte of the
  // definition must stay as it was.
  const QString file = xmlFile(kAppraiser);
  const QByteArray before = ReadAll(file);
  auto t = task(kAppraiser);
  ASSERT_TRUE(t);
  VARIANT_BOOL enabled = 0;
  ASSERT_EQ(t->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  ASSERT_EQ(t->put_Enabled(VARIANT_FALSE), S_OK);
  // The task is fetched again, so the value must come from the stored definition and not from the
  // object that set it.
  ASSERT_EQ(task(kAppraiser)->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  const QByteArray off = ReadAll(file);
  // Builds the UTF-16 code units of a Latin-1 string in host byte order. On a little-endian host
  // this matches the file's bytes.
  const auto utf16 = [](const char* s) {
    const QString t = QString::fromLatin1(s);
    return QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
  };
  // The byte-order mark is kept on rewrite.
  EXPECT_TRUE(off.startsWith("\xFF\xFE"));
  EXPECT_TRUE(off.contains(utf16("<Enabled>false</Enabled>")));
  QByteArray expect = before;
  // The expected file is the original with only the value swapped. The CRLF and four-space indent
  // around it must match too.
  expect.replace(utf16("<Hidden>false</Hidden>\r\n    <Enabled>true</Enabled>"),
                 utf16("<Hidden>false</Hidden>\r\n    <Enabled>false</Enabled>"));
  EXPECT_EQ(off, expect);

  ASSERT_EQ(t->put_Enabled(VARIANT_TRUE), S_OK);
  // Turning the task on again restores the original file byte for byte.
  EXPECT_EQ(ReadAll(file), before);
}

// Definitions whose Settings hold no Enabled, or in the empty-element forms.
TEST_F(TaskStore, EnabledIsAddedWhereTheDefinitionHasNone) {
  // Each row pairs a Settings fragment with a label for failure messages. The last row leaves
  // Settings out entirely.
  const char* const forms[][2] = {
      {"<Settings>\r\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n  </Settings>", "no element"},
      {"<Settings><Enabled/></Settings>", "empty element"},
      {"<Settings/>", "empty settings"},
      {"", "no settings"},
  };
  for (const auto& [settings, what] : forms) {
    // Wraps the fragment in a declaration and a Task root in the task namespace.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\" "
                                       "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n  ") +
                        QLatin1String(settings) + QStringLiteral("\r\n</Task>");
    QFile f(xmlFile(kAppraiser));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes a byte-order mark, then the raw UTF-16 code units, as the real definitions are
    // stored.
    f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
    f.close();
    // Fetched after each rewrite, so every row reads its own file.
    auto t = task(kAppraiser);
    VARIANT_BOOL enabled = 0;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_TRUE) << what;   // the default
    // Turning off must add an Enabled element where none exists, or fill in the empty one, then
    // read back as set.
    ASSERT_EQ(t->put_Enabled(VARIANT_FALSE), S_OK) << what;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_FALSE) << what;
    ASSERT_EQ(t->put_Enabled(VARIANT_TRUE), S_OK) << what;
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK) << what;
    EXPECT_EQ(enabled, VARIANT_TRUE) << what;
  }
}

TEST_F(TaskStore, LastRunTimeFromDynamicInfo) {
  // Pins the time zone that the local conversion on the next lines depends on.
  testkit::PinnedZone zone;
  DATE last = 0;
  ASSERT_EQ(task(kAppraiser)->get_LastRunTime(&last), S_OK);
  // 2026-03-02 03:14:15 UTC is 04:14:15 in Central Europe.
  EXPECT_EQ(win::LocalFromDate(last), QDateTime(QDate(2026, 3, 2), QTime(4, 14, 15)));
  ASSERT_EQ(task(QStringLiteral("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"))->get_LastRunTime(&last), S_OK);
  // A task that never ran reports the TASK_NEVER_RUN_DATE sentinel rather than an error.
  EXPECT_EQ(last, TASK_NEVER_RUN_DATE);
  EXPECT_EQ(win::LocalFromDate(TASK_NEVER_RUN_DATE).date(), QDate(1999, 11, 30));
}

TEST_F(TaskStore, NextRunTimeFromTheTriggers) {
  using K = testkit::TaskTrigger::Kind;
  // Fixes "now" through the test clock hook, which TearDown clears. Each expectation below is
  // measured from this moment.
  const QDateTime now(QDate(2026, 5, 13), QTime(12, 0));   // a Wednesday
  win::SetTaskSchedulerClockForTests([now] { return now; });
  // One row per task: its single trigger, whether the task itself is enabled, and the expected
  // next run.
  struct Case {
    const char* name;
    testkit::TaskTrigger trigger;
    bool taskEnabled;
    QDateTime expect;   // invalid: no next run
  };
  // Daily at 3:00 has already passed at noon, so the next run is the following day. At 18:00 it is
  // still ahead today. Mondays at 1:00 from a Wednesday lands five days later.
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
    // Each case becomes its own task under \Next, named after the case, so all cases are written
    // with one addTasks call.
    t.path = QStringLiteral("\\Next\\") + QLatin1String(c.name);
    t.enabled = c.taskEnabled;
    t.triggers = {c.trigger};
    tasks << t;
  }
  addTasks(tasks);
  for (const auto& c : cases) {
    // Starts at -1 so that an output left untouched fails both branches below.
    DATE next = -1;
    ASSERT_EQ(task(QStringLiteral("\\Next\\") + QLatin1String(c.name))->get_NextRunTime(&next), S_OK) << c.name;
    if (c.expect.isValid())
      EXPECT_EQ(win::LocalFromDate(next), c.expect) << c.name;
    else
      EXPECT_EQ(next, 0.0) << c.name;
  }
}

TEST_F(TaskStore, DamagedAndProtectedTasks) {
  // Four damaged entries: no definition file, no Tasks key, a read-only file, and a directory in
  // place of the file.
  testkit::TaskFixture noFile, noKey, locked, folderInstead;
  noFile.path = QStringLiteral("\\Broken\\NoDefinition");
  noFile.writeXml = false;
  noKey.path = QStringLiteral("\\Broken\\NoTasksKey");
  noKey.writeTasksKey = false;
  locked.path = QStringLiteral("\\Broken\\ReadOnly");
  folderInstead.path = QStringLiteral("\\Broken\\Folder");
  folderInstead.writeXml = false;
  addTasks({noFile, noKey, locked, folderInstead});
  // Runs after addTasks, so the directory sits exactly where the definition file would be.
  ASSERT_TRUE(QDir().mkpath(xmlFile(folderInstead.path)));
  // Mode 0444 leaves the definition readable but not writable.
  ASSERT_EQ(chmod(QFile::encodeName(xmlFile(locked.path)).constData(), 0444), 0);

  VARIANT_BOOL enabled = 0;
  QString name;
  // A registered task whose file is missing fails on reading Enabled with
  // SCHED_E_CANNOT_OPEN_TASK.
  EXPECT_EQ(task(noFile.path)->get_Enabled(&enabled), SCHED_E_CANNOT_OPEN_TASK);
  // Without the Tasks key, even the name cannot be read.
  EXPECT_EQ(task(noKey.path)->get_Name(&name), SCHED_E_CANNOT_OPEN_TASK);
  // A directory in place of the definition gives E_ACCESSDENIED rather than the cannot-open error.
  EXPECT_EQ(task(folderInstead.path)->get_Enabled(&enabled), E_ACCESSDENIED);

  const QByteArray before = ReadAll(xmlFile(locked.path));
  auto t = task(locked.path);
  // The read-only file can still be read, but writing is refused and leaves its bytes as they
  // were.
  EXPECT_EQ(t->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(t->put_Enabled(VARIANT_FALSE), E_ACCESSDENIED);
  EXPECT_EQ(ReadAll(xmlFile(locked.path)), before);
}

TEST_F(TaskStore, NoServiceWithoutATaskStore) {
  // Removes the whole task store, so a newly created service has nothing to connect to.
  ASSERT_TRUE(QDir(machine_.root() + QStringLiteral("/Windows/System32/Tasks")).removeRecursively());
  std::shared_ptr<ITaskService> service;
  ASSERT_EQ(win::CreateTaskService(&service), S_OK);
  EXPECT_EQ(service->Connect(), SCHED_E_SERVICE_NOT_RUNNING);
  std::shared_ptr<ITaskFolder> root;
  // Even the root folder is refused, with the same not-running error.
  EXPECT_EQ(service->GetFolder(QStringLiteral("\\"), &root), SCHED_E_SERVICE_NOT_RUNNING);
}

// Tree names are file names below System32\Tasks: a name that climbs out of it, or one Windows
// cannot hold, names no task. The walk below visits every folder and task it is given and turns
// each task off; the files the hostile entries point at stay as they were.
TEST_F(TaskStore, EveryWalkStaysBelowTheTaskFolder) {
  // A directory of the demo machine outside the task folder. The escaping entries aim their
  // definitions here.
  const QString docs = machine_.root() + QStringLiteral("/Users/Alex/Documents");
  struct Case {
    const char* what;
    QString path;       // the Tree path the entry is written under
    QString file;       // the host file the entry's definition lands in
    // Whether the walk should list the entry's path.
    bool listed;
  };
  const QString tasks = machine_.root() + QStringLiteral("/Windows/System32/Tasks");
  const Case cases[] = {
      {"dot-dot keys", QStringLiteral("\\..\\..\\..\\Users\\Alex\\Documents\\Microsoft Compatibility Appraiser"),
       docs + QStringLiteral("/Microsoft Compatibility Appraiser"), false},
      {"slashes in one key", QStringLiteral("\\a/../../../../Users/Alex/Documents/Slash Task"), docs + QStringLiteral("/Slash Task"),
       false},
      {"a folder named by dots", QStringLiteral("\\Deep\\.\\Dot Task"), tasks + QStringLiteral("/Deep/Dot Task"), false},
      {"a colon", QStringLiteral("\\Colon:Task"), tasks + QStringLiteral("/Colon:Task"), false},
      {"a control character", QStringLiteral("\\Ctl\x01Task"), tasks + QStringLiteral("/Ctl\x01Task"), false},
      {"a plain nested task", QStringLiteral("\\Plain\\Folder\\Plain Task"), tasks + QStringLiteral("/Plain/Folder/Plain Task"), true},
  };
  QList<testkit::TaskFixture> fixtures;
  for (const Case& c : cases) {
    testkit::TaskFixture t;
    t.path = c.path;
    fixtures << t;
  }
  // Writes every entry's registry key and definition file, including the files outside the store.
  addTasks(fixtures);
  // A folder of the store that is a link to the documents: its task is never reached.
  ASSERT_TRUE(QFile::copy(docs + QStringLiteral("/Slash Task"), docs + QStringLiteral("/Linked Task")));
  // A folder of the store that is a symbolic link to the documents directory.
  ASSERT_EQ(symlink(QFile::encodeName(docs).constData(), QFile::encodeName(tasks + QStringLiteral("/Linked")).constData()), 0);
  testkit::TaskFixture linked;
  linked.path = QStringLiteral("\\Linked\\Linked Task");
  // The definition already exists through the link, so only the registry side is written.
  linked.writeXml = false;
  addTasks({linked});
  QMap<QString, QByteArray> before;
  for (const Case& c : cases) {
    before[c.file] = ReadAll(c.file);
    // Every target must hold a file; otherwise the unchanged comparisons below would compare empty
    // with empty.
    ASSERT_FALSE(before[c.file].isEmpty()) << c.what;
  }
  before[docs + QStringLiteral("/Linked Task")] = ReadAll(docs + QStringLiteral("/Linked Task"));

  // Captures debug output, so the lines that name left-out entries can be checked after the walk.
  win::DebugCapture debug;
  QStringList seen;
  // std::function lets the lambda call itself. Each folder's tasks, hidden ones included, are
  // recorded and turned off before its subfolders are visited.
  std::function<void(const std::shared_ptr<ITaskFolder>&)> walk = [&](const std::shared_ptr<ITaskFolder>& f) {
    for (const auto& t : tasksOf(f)) {
      QString p;
      t->get_Path(&p);
      seen << p;
      t->put_Enabled(VARIANT_FALSE);
    }
    std::shared_ptr<ITaskFolderCollection> fs;
    // An assertion failing here returns only from this call of the lambda.
    ASSERT_EQ(f->GetFolders(0, &fs), S_OK);
    LONG n = 0;
    fs->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
      std::shared_ptr<ITaskFolder> sub;
      fs->get_Item(i, &sub);
      walk(sub);
    }
  };
  walk(folder(QStringLiteral("\\")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(seen.contains(c.path), c.listed);
    if (!c.listed) {
      // An entry left out of the listing must not have been written through its escaping path.
      EXPECT_EQ(ReadAll(c.file), before[c.file]);
      // The entry is named where it is left out.
      bool named = false;
      for (const QString& line : debug.lines())
        named = named || (line.startsWith(QStringLiteral("***Tasks:")) && line.contains(QStringLiteral("Task")));
      EXPECT_TRUE(named);
      // Asked for by path, the folder is refused as well.
      const QString parent = c.path.left(c.path.lastIndexOf(u'\\'));
      std::shared_ptr<ITaskFolder> f;
      if (!parent.isEmpty()) {
        EXPECT_EQ(service_->GetFolder(parent, &f), parent == QStringLiteral("\\Deep\\.") || parent.contains(u'/') ||
                                                            parent.startsWith(QStringLiteral("\\.."))
                                                        ? E_INVALIDARG
                                                        : HRESULT_FROM_WIN32_FILE_NOT_FOUND)
            << parent.toStdString();
      }
    } else {
      // The plain task's file changed because the walk turned it off.
      EXPECT_NE(ReadAll(c.file), before[c.file]);   // turned off
    }
  }
  // The linked task is listed, yet the file it points at through the link stays unchanged after
  // put_Enabled.
  EXPECT_TRUE(seen.contains(linked.path));
  EXPECT_EQ(ReadAll(docs + QStringLiteral("/Linked Task")), before[docs + QStringLiteral("/Linked Task")]);
}

// Turning a task off goes through the XML reader and writer: what the file holds besides the
// state reads back the same, the state reads back as set, and a file that is not well-formed is
// left byte for byte. Each row is the appraiser's definition file.
TEST_F(TaskStore, EnabledIsChangedThroughTheXmlReaderAndWriter) {
  const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
  const QString ns = QStringLiteral(" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"");
  struct Case {
    const char* what;
    QString xml;
    bool wellFormed;
    const char* kept;   // text that stands in the file after the change as before
    QString added;      // the document with the elements the change adds, where it adds any
  };
  // Well-formed rows must come back with the same reader tokens and their kept text. Malformed
  // rows, including a nested entity definition that expands multiplicatively, must be refused
  // untouched.
  const Case cases[] = {
      {"a comment holding the end tag", head + QStringLiteral("<Task") + ns +
                                            QStringLiteral(">\r\n  <Settings>\r\n    <Enabled><!-- </Enabled> -->true</Enabled>\r\n"
                                                           "  </Settings>\r\n</Task>"),
       true, "<!-- </Enabled> -->"},
      {"CDATA and entities", head + QStringLiteral("<Task") + ns +
                                 QStringLiteral("><RegistrationInfo><Description><![CDATA[a </Enabled> b]]> &amp; &lt;x&gt; "
                                                "&#x41;&#13;</Description></RegistrationInfo>"
                                                "<Settings><Enabled><![CDATA[true]]></Enabled></Settings></Task>"),
       true, "<![CDATA[a </Enabled> b]]> &amp; &lt;x&gt; A&#13;"},
      {"a declared entity and a processing instruction",
       head + QStringLiteral("<!DOCTYPE Task [<!ENTITY who \"Microsoft &amp; co\">]>\r\n<?note keep me?>\r\n<Task") + ns +
           QStringLiteral("><RegistrationInfo><Author>&who;</Author></RegistrationInfo><Settings><Enabled>true</Enabled>"
                          "</Settings></Task>"),
       true, "<?note keep me?>"},
      {"a namespace prefix, no settings", head + QStringLiteral("<t:Task xmlns:t=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                                                                "\r\n  <t:Actions/>\r\n</t:Task>"),
       true, "<t:Actions/>",
       QStringLiteral("<t:Task xmlns:t=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><t:Actions/>"
                      "<t:Settings><t:Enabled/></t:Settings></t:Task>")},
      {"a comment inside an empty Enabled", head + QStringLiteral("<Task") + ns +
                                                QStringLiteral("><Settings><Enabled><!--x--></Enabled></Settings></Task>"),
       true, "<!--x-->"},
      {"an unclosed element", head + QStringLiteral("<Task") + ns + QStringLiteral("><Settings><Enabled>true</Enabled></Settings>"),
       false, ""},
      {"a spliced file", head + QStringLiteral("<Task") + ns +
                             QStringLiteral("><Settings><Enabled>false</Enabled> -->true</Enabled></Settings></Task>"),
       false, ""},
      {"entities that grow without bound",
       head + QStringLiteral("<!DOCTYPE Task [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                             "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><Task") +
           ns + QStringLiteral("><Settings><Enabled>true</Enabled></Settings><Data>&e;&e;&e;&e;&e;</Data></Task>"),
       false, ""},
      {"another root", head + QStringLiteral("<Job><Settings><Enabled>true</Enabled></Settings></Job>"), false, ""},
  };
  const QString file = xmlFile(kAppraiser);
  // Writes a byte-order mark and then raw UTF-16, like the store's own files. A failed open
  // returns only from the lambda.
  const auto write = [&](const QString& xml) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
  };
  // Skips the 2-byte mark and reads the rest as QChars. For example, 10 bytes give 4 characters.
  const auto text = [](const QByteArray& bytes) {
    return QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  };
  // The document as the reader gives it, Settings/Enabled's text left out.
  const auto content = [](const QString& xml) {
    // Turns the document into tokens of type, qualified name, text and attributes. Whitespace and
    // the start token are dropped, so layout changes by the writer do not count.
    QXmlStreamReader r(xml);
    QStringList tokens, stack;
    while (!r.atEnd()) {
      r.readNext();
      if (r.isStartElement())
        stack << r.name().toString();
      // Computed before the end element is popped, so only text directly inside Settings/Enabled
      // is skipped. Local names are compared, which also matches prefixed elements such as
      // t:Settings.
      const bool inEnabled = stack.size() == 3 && stack[1] == u"Settings" && stack[2] == u"Enabled";
      if (r.isEndElement())
        stack.removeLast();
      if (r.isWhitespace() || (r.isCharacters() && inEnabled) || r.isStartDocument())
        continue;
      QString t = r.tokenString() + u' ' + r.qualifiedName().toString() + u' ' + r.text().toString();
      for (const auto& a : r.attributes())
        t += u' ' + a.qualifiedName().toString() + u'=' + a.value().toString();
      tokens << t;
    }
    // Any parse error collapses to one "error" token. A rewrite that breaks the document therefore
    // cannot match a real token list.
    return r.hasError() ? QStringList{QStringLiteral("error")} : tokens;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.xml);
    const QByteArray before = ReadAll(file);
    // The inode before the change, compared afterwards to show the file was replaced rather than
    // overwritten in place.
    struct stat old;
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &old), 0);
    auto t = task(kAppraiser);
    ASSERT_TRUE(t);
    VARIANT_BOOL enabled = 0;
    // Malformed definitions fail both reading and writing with SCHED_E_MALFORMEDXML, and the file
    // keeps its bytes.
    if (!c.wellFormed) {
      EXPECT_EQ(t->get_Enabled(&enabled), SCHED_E_MALFORMEDXML);
      EXPECT_EQ(t->put_Enabled(VARIANT_FALSE), SCHED_E_MALFORMEDXML);
      EXPECT_EQ(ReadAll(file), before);
      continue;
    }
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK);
    ASSERT_EQ(t->put_Enabled(VARIANT_FALSE), S_OK);
    const QByteArray after = ReadAll(file);
    ASSERT_TRUE(after.startsWith("\xFF\xFE"));
    // For the prefixed row, the expected content includes the Settings and Enabled elements the
    // change must add, written with the root's prefix.
    const QStringList want = content(c.added.isEmpty() ? c.xml : c.added);
    EXPECT_EQ(content(text(after)), want);
    EXPECT_TRUE(text(after).startsWith(head));
    // The kept text must survive as written. In the CDATA row, the hexadecimal reference comes
    // back as the letter A, while the carriage-return reference stays a reference.
    EXPECT_TRUE(text(after).contains(QLatin1String(c.kept))) << text(after).toStdString();
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    // Replaced through a new file, none left beside it.
    struct stat now;
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);   // the appraiser and ProgramDataUpdater
    // Turning the task on again leaves the same tokens, since the Enabled text is excluded from
    // the comparison.
    ASSERT_EQ(t->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(t->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_EQ(content(text(ReadAll(file))), want);
  }
}

TEST(TaskCom, InitialisationIsCounted) {
  // COM initialisation is counted: a second call on the same thread returns S_FALSE. Only after
  // both uninitialise calls does the next call return S_OK again.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
