#include "tools/nogui_Tasks.h"

#include "platform/win/debugout.h"
#include "platform/win/registry.h"
#include "platform/win/taskschd.h"
#include "testkit/registry_fixture.h"
#include "testkit/task_store.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kAppraiser = QStringLiteral("Microsoft Compatibility Appraiser");
const QString kDenied = QStringLiteral("Tasks: Access to a task was denied - task may be damaged/corrupt");

class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.ok()); }
  void add(const QList<testkit::TaskFixture>& tasks) {
    win::RegCloseAll();
    QString error;
    ASSERT_TRUE(testkit::WriteTasks(machine_.root(), tasks, &error)) << error.toStdString();
  }
  static testkit::TaskFixture Task(const char* path, bool enabled = true) {
    testkit::TaskFixture t;
    t.path = QString::fromLatin1(path);
    t.enabled = enabled;
    return t;
  }
  QString xml(const QString& path) const {
    return machine_.root() + QStringLiteral("/Windows/System32/Tasks") + QString(path).replace(u'\\', u'/');
  }
  testkit::DemoMachine machine_;
  TTasks tasks_;
};

// The appraiser lies three folders down; the Defrag folder after it holds no such task.
TEST_F(Tasks, NestedTaskIsReadAndChanged) {
  win::DebugCapture debug;
  bool enabled = false;
  ASSERT_TRUE(tasks_.GetTaskStatus(kAppraiser, enabled));
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(tasks_.EnableDisableTask(kAppraiser, false));
  ASSERT_TRUE(tasks_.GetTaskStatus(kAppraiser, enabled));
  EXPECT_FALSE(enabled);
  // Both walks find the name with other case and blanks around it.
  EXPECT_TRUE(tasks_.EnableDisableTask(QStringLiteral(" microsoft compatibility appraiser "), true));
  ASSERT_TRUE(tasks_.GetTaskStatus(QStringLiteral(" MICROSOFT Compatibility Appraiser "), enabled));
  EXPECT_TRUE(enabled);
  // Hidden tasks are found too.
  enabled = true;
  ASSERT_TRUE(tasks_.GetTaskStatus(QStringLiteral("ProgramDataUpdater"), enabled));
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(debug.lines().isEmpty());
}

TEST_F(Tasks, UnknownNameAndNoService) {
  bool enabled = true;
  EXPECT_FALSE(tasks_.GetTaskStatus(QStringLiteral("No Such Task"), enabled));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(tasks_.EnableDisableTask(QStringLiteral("No Such Task"), false));
  win::DebugCapture debug;
  ASSERT_TRUE(QDir(machine_.root() + QStringLiteral("/Windows/System32/Tasks")).removeRecursively());
  enabled = false;
  EXPECT_FALSE(tasks_.GetTaskStatus(kAppraiser, enabled));
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(tasks_.EnableDisableTask(kAppraiser, false));
  EXPECT_TRUE(debug.lines().isEmpty());
}

// Of two tasks of one name the walk's first is read and changed, the later one left alone.
TEST_F(Tasks, FirstOfTwoSameNamedTasks) {
  add({Task("\\A\\Twin", true), Task("\\B\\Twin", true)});
  EXPECT_TRUE(tasks_.EnableDisableTask(QStringLiteral("Twin"), false));
  std::shared_ptr<ITaskService> service;
  ASSERT_EQ(win::CreateTaskService(&service), S_OK);
  ASSERT_EQ(service->Connect(), S_OK);
  const auto state = [&](const char* folder) {
    std::shared_ptr<ITaskFolder> f;
    std::shared_ptr<IRegisteredTaskCollection> list;
    std::shared_ptr<IRegisteredTask> t;
    VARIANT_BOOL on = 0;
    EXPECT_EQ(service->GetFolder(QString::fromLatin1(folder), &f), S_OK);
    f->GetTasks(TASK_ENUM_HIDDEN, &list);
    list->get_Item(1, &t);
    t->get_Enabled(&on);
    return on;
  };
  EXPECT_EQ(state("\\A"), VARIANT_FALSE);
  EXPECT_EQ(state("\\B"), VARIANT_TRUE);
}

TEST_F(Tasks, DamagedTasksAreReportedAndTheWalkGoesOn) {
  testkit::TaskFixture broken = Task("\\A\\Broken");
  broken.writeTasksKey = false;   // its name cannot be read
  testkit::TaskFixture unreadable = Task("\\A\\Twin");
  unreadable.writeXml = false;
  add({broken, unreadable, Task("\\B\\Twin", false), Task("\\C\\Locked")});
  ASSERT_TRUE(QDir().mkpath(xml(QStringLiteral("\\A\\Twin"))));   // a folder where the definition belongs
  ASSERT_EQ(chmod(QFile::encodeName(xml(QStringLiteral("\\C\\Locked"))).constData(), 0444), 0);

  win::DebugCapture debug;
  bool enabled = true;
  // \A's twin cannot be read: \A gives false, and \B's twin answers.
  ASSERT_TRUE(tasks_.GetTaskStatus(QStringLiteral("Twin"), enabled));
  EXPECT_FALSE(enabled);
  ASSERT_EQ(debug.lines().size(), 2);   // the broken name, then the unreadable twin
  for (const QString& line : debug.lines()) {
    EXPECT_TRUE(line.startsWith(QStringLiteral("***"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(kDenied)) << line.toStdString();
  }
  // A definition that cannot be written: false, with the line.
  EXPECT_FALSE(tasks_.EnableDisableTask(QStringLiteral("Locked"), false));
  EXPECT_TRUE(debug.lines().last().endsWith(kDenied));
  ASSERT_TRUE(tasks_.GetTaskStatus(QStringLiteral("Locked"), enabled));
  EXPECT_TRUE(enabled);
}

}  // namespace
