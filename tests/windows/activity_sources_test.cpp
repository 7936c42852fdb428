// The recent-link, task-run and installed-software sources over the demo system: .lnk files
// of the test builder in the user's Recent folder, tasks in the Task Scheduler's own store,
// Uninstall keys in the machine's and the user's hives.
#include "activity_fixture.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/registry.h"
#include "platform/win/taskschd.h"
#include "testkit/lnk_builder.h"
#include "testkit/pe_builder.h"
#include "testkit/task_store.h"
#include "windows/nogui_ShellLink.h"
#include "platform/win/test_hooks.h"

#include <QDir>
#include <QFile>

using namespace activitytest;

namespace {

// Relative to the demo system's root. Host maps it to the real folder, while the source reports it
// under C:\.
const QString kRecent = QStringLiteral("Users\\Alex\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\");
const QString kUninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallWow = QStringLiteral("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

class ActivitySources : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    // Fixed texts let Description and Info be compared against known strings, such as "Next: "
    // followed by a time.
    MESSAGE_ACTIVITY_TYP_RECENT = QStringLiteral("Recent");
    MESSAGE_ACTIVITY_TYP_TASKRUN = QStringLiteral("Task");
    MESSAGE_ACTIVITY_TASKRUN_NEXT = QStringLiteral("Next:");
    MESSAGE_ACTIVITY_TYP_SOFTWARE = QStringLiteral("Software");
    MESSAGE_ACTIVITY_SOFTWARE_SYSTEMCOMP = QStringLiteral("System component");
    // Emptied and recreated so that only the links written by this test are found.
    QDir(Host(kRecent)).removeRecursively();
    QDir().mkpath(Host(kRecent));
  }
  void TearDown() override {
    QDir(Host(kRecent)).removeRecursively();
    for (const QString& k : {kUninstall, kUninstallWow}) {
      // Turned back on first because one test leaves it off, so the deletes run in the view the
      // keys were written in.
      Reg_Use64BitView = true;
      Reg_DeleteKey(HKEY_LOCAL_MACHINE, k);
      Reg_DeleteKey(HKEY_CURRENT_USER, k);
    }
    // An empty factory gives the normal task service back after NoTaskServiceMeansNoTaskItems.
    win::SetTaskServiceFactoryForTests({});
    ProjectMessages_Reset();
    ActivityMachine::TearDown();
  }
  // Returns the path as the source names it in DataSource, "C:\" plus the relative path, not the
  // host path.
  QString PutLink(const QString& name, const QByteArray& bytes) const {
    const QString host = Host(kRecent + name);
    QFile f(host);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QStringLiteral("C:\\") + kRecent + name;
  }
  // Accepts any callable that takes the context; every item should carry the user name Alex.
  template <class Source>
  std::vector<TActivityNodeData> Run(Source source) const {
    std::vector<TActivityNodeData> items;
    TActivitySourceContext ctx = Collect(items);
    ctx.UserName = QStringLiteral("Alex");
    source(ctx);
    return items;
  }
};

QByteArray LinkTo(const QString& path) {
  testkit::LnkSpec s;
  // Splits the path after its last backslash: "C:\a\b.txt" gives "C:\a\" and "b.txt", and "C:\"
  // gives "C:\" and an empty suffix. Without any backslash, -1 + 1 makes the cut 0 and the whole
  // path the suffix.
  const qsizetype cut = path.lastIndexOf(u'\\') + 1;
  s.localBasePath = path.left(cut);
  s.commonPathSuffix = path.mid(cut);
  return testkit::BuildLnk(s);
}

TEST_F(ActivitySources, RecentLinksTakeTheirTargetAndTheLinkTime) {
  // The file exists in lower case, while owner.lnk names it in upper case.
  QFile owner(Host(QStringLiteral("Users\\Alex\\Documents\\~$bericht.docx")));
  ASSERT_TRUE(owner.open(QIODevice::WriteOnly));
  owner.close();
  testkit::LnkSpec computer;
  computer.idList = testkit::IdList({testkit::ShellItemMyComputer()});
  testkit::LnkSpec web;
  web.arguments = QStringLiteral("https://example.org/page");
  struct Case {
    const char* link;
    QByteArray bytes;
    bool item;
    const char* fileName;
    const char* path;
  };
  // drive.lnk, with an empty name, gives no item, and neither does a GamingOverlay_ link.
  // owner.lnk takes the on-disk spelling, gone.lnk keeps the link's spelling because its target is
  // missing, and web.lnk splits the URL at its last slash.
  const Case cases[] = {
      {"report.lnk", LinkTo(QStringLiteral("C:\\Users\\Alex\\Documents\\report.docx")), true, "report.docx",
       "C:\\Users\\Alex\\Documents"},
      {"drive.lnk", LinkTo(QStringLiteral("C:\\")), false, "", ""},
      {"boot.lnk", LinkTo(QStringLiteral("C:\\boot.ini")), true, "boot.ini", "C:\\"},
      {"web.lnk", testkit::BuildLnk(web), true, "page", "https://example.org"},
      {"computer.lnk", testkit::BuildLnk(computer), true, "My Computer", ""},
      {"owner.lnk", LinkTo(QStringLiteral("C:\\USERS\\ALEX\\DOCUMENTS\\~$BERICHT.DOCX")), true, "~$bericht.docx",
       "C:\\Users\\Alex\\Documents"},
      {"gone.lnk", LinkTo(QStringLiteral("C:\\Temp\\~WRL0001.tmp")), true, "~WRL0001.tmp", "C:\\Temp"},
      {"GamingOverlay_x.lnk", LinkTo(QStringLiteral("C:\\Games\\game.exe")), false, "", ""},
  };
  for (const Case& c : cases) {
    const QString link = PutLink(QString::fromUtf8(c.link), c.bytes);
    // The expected item time is the link file's modification time.
    const QDateTime written(QDate(2024, 2, 3), QTime(4, 5, 6));
    QFile f(Host(kRecent + QString::fromUtf8(c.link)));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    f.close();
    const auto items = Run(Search_recent);
    ASSERT_EQ(items.size(), c.item ? 1u : 0u) << c.link;
    if (c.item) {
      const TActivityNodeData& d = items[0];
      EXPECT_EQ(d.Typ, activity_recent);
      EXPECT_EQ(d.Description, QStringLiteral("Recent"));
      EXPECT_EQ(d.FileName, QString::fromUtf8(c.fileName)) << c.link;
      EXPECT_EQ(d.Path, QString::fromUtf8(c.path)) << c.link;
      EXPECT_EQ(d.DataSource, link) << c.link;
      EXPECT_EQ(d.UserName, QStringLiteral("Alex"));
      EXPECT_EQ(QDateTimeFromDateTime(d.Time), written) << c.link;
    }
    // Removed so that the next case's Run sees only its own link.
    QFile::remove(Host(kRecent + QString::fromUtf8(c.link)));
  }
}

TEST_F(ActivitySources, AnUnreadableLinkWritesItsLineAndIsSkipped) {
  PutLink(QStringLiteral("good.lnk"), LinkTo(QStringLiteral("C:\\a\\b.txt")));
  // Cut to 0x50 bytes. The source writes "***Exception:" with the link's path and still returns
  // the good link.
  const QString bad = PutLink(QStringLiteral("truncated.lnk"), LinkTo(QStringLiteral("C:\\a\\c.txt")).left(0x50));
  win::DebugCapture lines;
  const auto items = Run(Search_recent);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, QStringLiteral("b.txt"));
  EXPECT_EQ(lines.lines(), QStringList{QStringLiteral("***Exception:") + bad});
  QString target, display;
  // Starts true so the check shows that ResolveShellLink sets it to false on failure.
  bool hadIds = true;
  EXPECT_FALSE(ResolveShellLink(bad, target, display, hadIds));
  EXPECT_FALSE(hadIds);
}

TEST_F(ActivitySources, TaskRunsOfEveryFolderWithTheirNextRun) {
  const QDateTime ran(QDate(2024, 3, 1), QTime(8, 15), Qt::UTC);
  // Of the four tasks, only nested is expected to give an item: never has no last run, old ran in
  // 1999, and broken has no XML.
  testkit::TaskFixture nested;
  nested.path = QStringLiteral("\\Quintrel Test\\Nested\\Backup Job");
  nested.hidden = true;
  nested.lastRun = testkit::FileTimeOf(ran);
  // One time trigger in 2099; its start appears in Info as the next run.
  nested.triggers = {{testkit::TaskTrigger::Kind::Time, QDateTime(QDate(2099, 1, 2), QTime(3, 4)), 1, {}, true}};
  testkit::TaskFixture never;
  never.path = QStringLiteral("\\Quintrel Test\\Never Ran");
  testkit::TaskFixture old;
  old.path = QStringLiteral("\\Quintrel Test\\Ran In 1999");
  old.lastRun = testkit::FileTimeOf(QDateTime(QDate(1999, 11, 30), QTime(12, 0), Qt::UTC));
  testkit::TaskFixture broken;
  broken.path = QStringLiteral("\\Quintrel Test\\Broken");
  broken.lastRun = testkit::FileTimeOf(ran);
  // Without its XML the task cannot be read. The source writes the access-denied line and skips
  // the task.
  broken.writeXml = false;
  win::RegCloseAll();
  QString error;
  ASSERT_TRUE(testkit::WriteTasks(machine_->root(), {nested, never, old, broken}, &error)) << qPrintable(error);

  win::DebugCapture lines;
  std::vector<TActivityNodeData> mine;
  // Only tasks under the test folder are kept, because the demo store holds other tasks too.
  for (auto& d : Run(Search_taskrun))
    if (d.Path.startsWith(QStringLiteral("\\Quintrel Test\\")))
      mine.push_back(d);
  ASSERT_EQ(mine.size(), 1u);
  const TActivityNodeData& d = mine[0];
  EXPECT_EQ(d.Typ, activity_taskrun);
  EXPECT_EQ(d.Description, QStringLiteral("Task"));
  EXPECT_EQ(d.FileName, QStringLiteral("Backup Job"));
  EXPECT_EQ(d.Path, nested.path);
  EXPECT_EQ(d.DataSource, nested.path);
  // LocalFromDate turns the item's time back into a local QDateTime for comparison with the UTC
  // run.
  EXPECT_EQ(win::LocalFromDate(d.Time), ran.toLocalTime());
  EXPECT_EQ(d.Info, QStringLiteral("Next: ") +
                        QLocale().toString(QDateTime(QDate(2099, 1, 2), QTime(3, 4)), QLocale::ShortFormat));
  EXPECT_TRUE(lines.contains(QStringLiteral("***QX2:Tasks: Access to a task was denied - task may be damaged/corrupt")));
}

TEST_F(ActivitySources, NoTaskServiceMeansNoTaskItems) {
  // The factory fails as if the Task Scheduler service were not running.
  win::SetTaskServiceFactoryForTests([](std::shared_ptr<ITaskService>*) { return SCHED_E_SERVICE_NOT_RUNNING; });
  EXPECT_TRUE(Run(Search_taskrun).empty());
}

// Int values become REG_DWORD and all other values REG_SZ. A REG_SZ is sized (length + 1) × 2
// bytes to include the UTF-16 NUL, for example 18 bytes for "Tool 2.0".
void PutUninstall(HKEY root, const QString& key, const QString& sub, const QList<QPair<QString, QVariant>>& values) {
  const QString k = key + u'\\' + sub;
  ASSERT_TRUE(Reg_CreateKey(root, k));
  for (const auto& [name, v] : values) {
    if (v.typeId() == QMetaType::Int) {
      const DWORD n = DWORD(v.toInt());
      ASSERT_TRUE(Reg_WriteValue(root, k, name, &n, sizeof n, REG_DWORD));
    } else {
      const QString t = v.toString();
      ASSERT_TRUE(Reg_WriteValue(root, k, name, t.utf16(), DWORD((t.size() + 1) * 2), REG_SZ));
    }
  }
}

TEST_F(ActivitySources, SoftwareNamesFollowTheFallbackChain) {
  QFile dll(Host(QStringLiteral("Windows\\apps.dll")));
  ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
  // String 5 with spaces around it. The expected name "Paint 3D" shows that the source trims it.
  dll.write(testkit::BuildPeWithStrings({{5, QStringLiteral("  Paint 3D  ")}}));
  dll.close();
  const QString guid = QStringLiteral("{6F2B7E1A-1111-4C2D-9E3F-0123456789AB}");
  const QString component = QStringLiteral("{0A1B2C3D-2222-4C2D-9E3F-0123456789AB}");
  struct Case {
    QString sub;
    QList<QPair<QString, QVariant>> values;
    const char* name;
  };
  // DisplayName wins when present. DisplayName_Localized counts only in the "@dll,-id" form with
  // an id the DLL holds; otherwise the key name is used. A GUID plus suffix gives the
  // system-component text plus that suffix, and SystemComponent = 1 gives the text alone.
  const QList<Case> cases = {
      {QStringLiteral("Tool"), {{QStringLiteral("DisplayName"), QStringLiteral("Tool 2.0")}}, "Tool 2.0"},
      {QStringLiteral("Paint"),
       {{QStringLiteral("DisplayName_Localized"), QStringLiteral("@C:\\Windows\\apps.dll,-5")}}, "Paint 3D"},
      {QStringLiteral("Unresolved"),
       {{QStringLiteral("DisplayName_Localized"), QStringLiteral("@C:\\Windows\\apps.dll,-6")}}, "Unresolved"},
      {QStringLiteral("NotIndirect"), {{QStringLiteral("DisplayName_Localized"), QStringLiteral("Plain")}},
       "NotIndirect"},
      {guid + QStringLiteral(".KB2504637"), {}, "System component .KB2504637"},
      {guid, {}, ""},  // the GUID itself
      {component, {{QStringLiteral("SystemComponent"), 1}}, "System component"},
  };
  for (const Case& c : cases)
    PutUninstall(HKEY_LOCAL_MACHINE, kUninstall, c.sub, c.values);
  // The Tool key's last-write time is set to 2099 in the 64-bit view. Tool is the only case whose
  // Time is 0, so a future time is dropped.
  FILETIME future = win::FileTimeFromUnix(QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(kUninstall.utf16()), 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetKeyLastWriteTime(key, u"Tool", KEY_WOW64_64KEY, future), ERROR_SUCCESS);
  RegCloseKey(key);

  const auto items = Run(Search_Software);
  for (const Case& c : cases) {
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kUninstall + u'\\' + c.sub;
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& d) { return d.Path == path; });
    ASSERT_NE(it, items.end()) << qPrintable(c.sub);
    // An empty expected name means the key name itself.
    EXPECT_EQ(it->FileName, c.name[0] ? QString::fromUtf8(c.name) : c.sub) << qPrintable(c.sub);
    EXPECT_EQ(it->Typ, activity_software);
    EXPECT_EQ(it->Description, QStringLiteral("Software"));
    EXPECT_EQ(it->DataSource, QStringLiteral("HKEY_LOCAL_MACHINE\\") + kUninstall);
    EXPECT_EQ(it->Time == 0, c.sub == QStringLiteral("Tool")) << qPrintable(c.sub);
  }

  // Without the system-component text a component falls back to its key name.
  MESSAGE_ACTIVITY_SOFTWARE_SYSTEMCOMP.clear();
  const auto bare = Run(Search_Software);
  const QString componentPath = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kUninstall + u'\\' + component;
  const auto it = std::find_if(bare.begin(), bare.end(), [&](const auto& d) { return d.Path == componentPath; });
  ASSERT_NE(it, bare.end());
  EXPECT_EQ(it->FileName, component);
}

TEST_F(ActivitySources, SoftwareOfTheFourKeysAndTheConsoleUsersHive) {
  PutUninstall(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Machine64"), {});
  PutUninstall(HKEY_LOCAL_MACHINE, kUninstallWow, QStringLiteral("Machine32"), {});
  PutUninstall(HKEY_CURRENT_USER, kUninstall, QStringLiteral("User64"), {});
  PutUninstall(HKEY_CURRENT_USER, kUninstallWow, QStringLiteral("User32"), {});
  // Drops GUID-named keys and the demo's own program, which leaves only the four test keys.
  auto sources = [&](const std::vector<TActivityNodeData>& items) {
    QStringList out;
    for (const auto& d : items)
      if (!d.FileName.startsWith(u'{') && d.FileName != QLatin1String("Qx Editor"))   // the demo's own program
        out << d.FileName + QStringLiteral(" @ ") + d.DataSource;
    return out;
  };
  ASSERT_TRUE(Reg_Use64BitView);
  const QString hkcu = QStringLiteral("HKEY_CURRENT_USER\\");
  const QString hklm = QStringLiteral("HKEY_LOCAL_MACHINE\\");
  // The expected order is machine 64-bit, machine Wow6432Node, user 64-bit, then user Wow6432Node.
  EXPECT_EQ(sources(Run(Search_Software)),
            (QStringList{QStringLiteral("Machine64 @ ") + hklm + kUninstall, QStringLiteral("Machine32 @ ") + hklm + kUninstallWow,
                         QStringLiteral("User64 @ ") + hkcu + kUninstall, QStringLiteral("User32 @ ") + hkcu + kUninstallWow}));
  // With ConsoleUserSid set, the user keys are read under HKEY_USERS\<sid> instead of
  // HKEY_CURRENT_USER.
  ConsoleUserSid = testkit::DemoMachine::sid(QStringLiteral("Alex"));
  const QString hku = QStringLiteral("HKEY_USERS\\") + ConsoleUserSid + u'\\';
  EXPECT_EQ(sources(Run(Search_Software)),
            (QStringList{QStringLiteral("Machine64 @ ") + hklm + kUninstall, QStringLiteral("Machine32 @ ") + hklm + kUninstallWow,
                         QStringLiteral("User64 @ ") + hku + kUninstall, QStringLiteral("User32 @ ") + hku + kUninstallWow}));
  // With the 64-bit view off, only two of the four test keys are found.
  Reg_Use64BitView = false;
  EXPECT_EQ(sources(Run(Search_Software)).size(), 2);
}

}  // namespace
