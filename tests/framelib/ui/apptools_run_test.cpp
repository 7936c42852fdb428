// Starting programs, environment texts, PATH folders, command lines and folder pickers.
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/kernel.h"
#include "platform/win/process.h"
#include "platform/win/wow64fs.h"
#include "testkit/hive_builder.h"
#include "testkit/system_fixture.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using testkit::DemoMachine;

// The fixture gives every test a demo machine with the registry and the app tools initialised, and
// points the global AppDir at the program folder, which it also creates on the host. TearDown
// clears the elevation prompt and Path_Folders because both are globals shared by the tests.
class AppToolsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    Reg_Initialize();
    InitAppTools2();
    AppDir = QStringLiteral("C:\\Program Files (x86)\\Quintrel");
    ASSERT_TRUE(QDir().mkpath(host("Program Files (x86)/Quintrel")));
  }
  void TearDown() override {
    win::SetElevationPrompt({});
    Path_Folders.clear();
  }
  // Maps a path relative to the demo root onto the host, so "Tools/three.exe" is the file that
  // "C:\\Tools\\three.exe" names.
  QString host(const char* relative) const { return m_.root() + QLatin1Char('/') + QLatin1String(relative); }
  // Writes a shell script with the owner's execute bit, so a name such as three.exe can really run
  // on the host.
  void program(const char* relative, const QByteArray& script) {
    QFile f(host(relative));
    QDir().mkpath(QFileInfo(f).absolutePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + script + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  DemoMachine m_;
};

TEST_F(AppToolsRun, RunAndWaitGivesTheExitCode) {
  // The script exits with 3 only when it gets "export" and the key with its space as one argument,
  // and with 1 otherwise. The first case therefore proves that the quoted argument arrives whole.
  program("Tools/three.exe", "[ \"$1\" = export ] && [ \"$2\" = 'HKLM\\SOFTWARE\\A B' ] && exit 3; exit 1");
  // A program of the same name in the program's folder is never what runs.
  program("Program Files (x86)/Quintrel/reg.exe", "exit 66");
  struct Case {
    QString line;
    QString folder;
    int expected;
  };
  // -1 means nothing ran. That covers a missing file, a bare name (which is not searched for), an
  // argument text or working folder too long to pass whole, and a working folder that does not
  // exist.
  const Case cases[] = {
      {"C:\\Tools\\three.exe export \"HKLM\\SOFTWARE\\A B\"", AppDir, 3},
      {"\"C:\\Tools\\three.exe\" other", {}, 1},
      {"C:\\Tools\\missing.exe", {}, -1},
      {"reg.exe export HKLM\\SOFTWARE x.reg", AppDir, -1},  // no search, least of all in AppDir
      {"C:\\Tools\\three.exe " + QString(500, QLatin1Char('x')), {}, -1},  // would be cut
      {"C:\\Tools\\three.exe", "C:\\" + QString(520, QLatin1Char('d')), -1},
      {"C:\\Tools\\three.exe export", "C:\\NoSuchFolder", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunAndWait(c.line, c.folder, SW_HIDE), c.expected) << qPrintable(c.line.left(60));
}

TEST_F(AppToolsRun, ElevatedStartWaitsPumpingAndDeclineIsQuiet) {
  // release keeps the registered cmd.exe program running until the timer sets it, and runs counts
  // how often that program starts.
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  win::RegisterBuiltinProgram(QStringLiteral("system32\\cmd.exe"), [&](const win::BuiltinCall&) {
    ++runs;
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0u;
  });
  QFile bat(host("Program Files (x86)/Quintrel/dns.bat"));
  ASSERT_TRUE(bat.open(QIODevice::WriteOnly));
  bat.close();
  const QString file = AppDir + QStringLiteral("\\dns.bat");

  // A declined prompt neither throws nor starts the program.
  win::SetElevationPrompt([](const QString&, const QString&) { return false; });
  EXPECT_NO_THROW(RunElevatedAndWait(nullptr, file, QStringLiteral("/flush"), 50, SW_HIDE));
  EXPECT_EQ(runs, 0);

  win::SetElevationPrompt([](const QString&, const QString&) { return true; });
  // Events are processed while it waits: a timer of the caller fires and ends the program.
  QTimer::singleShot(120, [&release] { release = true; });
  RunElevatedAndWait(nullptr, file, QStringLiteral("/flush"), 20, SW_HIDE);
  EXPECT_TRUE(release);
  EXPECT_EQ(runs, 1);

  // A missing file still raises EOSError with ERROR_FILE_NOT_FOUND while the prompt would accept.
  try {
    RunElevatedAndWait(nullptr, AppDir + QStringLiteral("\\missing.exe"), {}, 50, SW_HIDE);
    ADD_FAILURE() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  win::UnregisterBuiltinProgram(QStringLiteral("system32\\cmd.exe"));
}

TEST_F(AppToolsRun, EnvironmentRoutines) {
  QString text = QStringLiteral("%SystemRoot%\\x;%Unknown%");
  // The text is expanded in place, and the call reports success even though one reference stays
  // unknown.
  EXPECT_TRUE(Expand_EnvironmentStrings(text));
  EXPECT_EQ(text, QStringLiteral("C:\\Windows\\x;%Unknown%"));
  QString value;
  // The name is found regardless of letter case. A failed lookup empties the value.
  EXPECT_TRUE(Get_EnvironmentVariable(QStringLiteral("comspec"), value, false));
  EXPECT_EQ(value, QStringLiteral("C:\\Windows\\system32\\cmd.exe"));
  EXPECT_FALSE(Get_EnvironmentVariable(QStringLiteral("NoSuchVariable"), value, true));
  EXPECT_EQ(value, QString());
  {
    // A plain text value of the user's environment keeps its reference until asked to expand.
    win::RegCloseAll();
    testkit::HiveBuilder h(m_.userHive());
    h.setSz(QStringLiteral("Environment"), QStringLiteral("Raw"), QStringLiteral("%SystemDrive%\\raw"));
    h.setSz(QStringLiteral("Environment"), QStringLiteral("Empty"), QString());
    ASSERT_TRUE(h.commit());
    // The hive is committed before UseAccounts loads Alex's account, so the new Raw and Empty
    // values are visible to the lookups below.
    testkit::UseAccounts(m_, {}, QStringLiteral("Alex"));
  }
  EXPECT_TRUE(Get_EnvironmentVariable(QStringLiteral("RAW"), value, false));
  EXPECT_EQ(value, QStringLiteral("%SystemDrive%\\raw"));
  EXPECT_TRUE(Get_EnvironmentVariable(QStringLiteral("RAW"), value, true));
  EXPECT_EQ(value, QStringLiteral("C:\\raw"));
  // A value that exists but is empty counts as not found.
  EXPECT_FALSE(Get_EnvironmentVariable(QStringLiteral("Empty"), value, false));
}

TEST_F(AppToolsRun, PathFolders) {
  struct Case {
    const char* path;
    QStringList folders;
  };
  // The whole text is trimmed and split at ';', and empty items are dropped. Each item keeps its
  // inner spaces, which is why " " stays, and loses one trailing backslash, so "C:\\B\\\\" becomes
  // "C:\\B\\".
  const Case cases[] = {
      {"C:\\A;C:\\B\\", {"C:\\A", "C:\\B"}},
      {"C:\\Only", {"C:\\Only"}},
      {"C:\\A;;C:\\B;;;;C:\\C;", {"C:\\A", "C:\\B", "C:\\C"}},
      {"  C:\\A; ;C:\\B\\\\  ", {"C:\\A", " ", "C:\\B\\"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Split_PathFolders(QLatin1String(c.path)), c.folders) << c.path;
  // Path_Folders is filled from the demo machine's PATH in its written order.
  Build_PathFolderList();
  EXPECT_EQ(Path_Folders, (QStringList{"C:\\Windows\\system32", "C:\\Windows", "C:\\Windows\\System32\\Wbem",
                                       "C:\\Windows\\System32\\WindowsPowerShell\\v1.0"}));
}

TEST_F(AppToolsRun, CommandLinesToTheirProgramFiles) {
  // A program that only the 64-bit system folder holds, and one only on the PATH.
  ASSERT_TRUE(QDir().mkpath(host("Tools/x.exe")));
  QFile(host("Windows/System32/only64.exe")).open(QIODevice::WriteOnly);
  QDir().mkpath(host("Bin"));
  QFile(host("Bin/tool.com")).open(QIODevice::WriteOnly);
  // Set directly, so tool.com can only be found through this PATH list.
  Path_Folders = {QStringLiteral("C:\\Bin")};
  struct Case {
    const char* line;
    QString expected;
  };
  // rundll32 lines resolve to their DLL in SysDir, and a quoted path is taken whole. Bare names
  // are looked up in SysDir, or in WinDir for explorer.exe, keeping their written case.
  // Environment references are expanded, and only64.exe is found in the 64-bit system folder.
  const Case cases[] = {
      {"rundll32.exe shell32.dll,Control_RunDLL", SysDir + "\\shell32.dll"},
      {"RUNDLL32 shell32.dll,Options_RunDLL 0", SysDir + "\\shell32.dll"},
      {"\"C:\\Program Files\\App\\app.exe\" --flag /x", "C:\\Program Files\\App\\app.exe"},
      {"notepad.exe /A", SysDir + "\\notepad.exe"},
      {"NOTEPAD.EXE", SysDir + "\\NOTEPAD.EXE"},
      {"explorer.exe /select,C:\\x", WinDir + "\\explorer.exe"},
      {"%SystemRoot%\\system32\\notepad.exe %1", "C:\\Windows\\system32\\notepad.exe"},
      {"C:\\Tools\\x.exe\\y.exe -z", "C:\\Tools\\x.exe\\y.exe"},  // the folder x.exe is no cut point
      {"C:\\Games\\run.exe -window", "C:\\Games\\run.exe"},
      // This file system keeps no short names: the path stays as written (NTFS: see ShellPaths).
      {"C:\\PROGRA~1\\App\\app.exe arg", "C:\\PROGRA~1\\App\\app.exe"},
      {"only64.exe", SysDir + "\\only64.exe"},
      {"tool.com", "C:\\Bin\\tool.com"},
      {"unknown.dll,Entry", "unknown.dll"},  // nothing found: the cleaned text
      {"  just some words  ", "just some words"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resolve_CommandLine_ToFile(QLatin1String(c.line)), c.expected) << c.line;
  EXPECT_TRUE(win::FsRedirectionActive());  // switched on again after the search
}

TEST_F(AppToolsRun, FolderPickersHandBackWindowsPaths) {
  QList<FolderPickerRequest> requests;
  QString answer;
  // The picker hands back a host path, and Browse_ForFolder turns it into the Windows path of the
  // demo machine.
  Set_FolderPicker([&](const FolderPickerRequest& r) {
    requests << r;
    return answer;
  });
  answer = host("Users/Alex/Documents");
  EXPECT_EQ(Browse_ForFolder(QStringLiteral("Restore to"), QString(), nullptr),
            QStringLiteral("C:\\Users\\Alex\\Documents"));
  EXPECT_EQ(Browse_ForFolder_NoNewFolderButton(QString(), QStringLiteral("C:\\Users"), nullptr),
            QStringLiteral("C:\\Users\\Alex\\Documents"));
  answer.clear();  // cancelled
  EXPECT_EQ(Browse_ForFolder(QString(), QString(), nullptr), QString());
  // A host folder outside the demo root has no Windows path, so the result is empty.
  answer = QDir::tempPath();  // no folder of the Windows system
  EXPECT_EQ(Browse_ForFolder(QString(), QString(), nullptr), QString());
  // Four requests were recorded, so the cancelled call and the unmapped one both reached the
  // picker.
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(requests[0].preselected.isEmpty());  // opens at its default place
  EXPECT_TRUE(requests[0].newFolderButton);
  EXPECT_EQ(requests[0].title, QStringLiteral("Restore to"));
  EXPECT_EQ(requests[1].preselected, QStringLiteral("C:\\Users"));
  EXPECT_FALSE(requests[1].newFolderButton);
  Set_FolderPicker({});
}

}  // namespace
