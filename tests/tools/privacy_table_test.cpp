/*
 * Runs the privacy table against a demo machine whose hives the fixture seeds with values that are
 * neither stock nor hardened. Each test reads the controls with GET_INFOS, changes them by hand or
 * with ApplySecurePreset, and then calls SET_INFOS, which returns the path of the backup file.
 * Before raw hive bytes are compared, RegFlushAll must run; the tests then check that the bytes
 * are unchanged or that an outside tool can restore them from the backup. The tests also cover how
 * the OS description limits which rows are read and written, and where the backup goes when
 * folders are blocked.
 */
#include "tools/nogui_PrivacyTable.h"

#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"
#include "tests/tools/hive_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A system that is neither stock nor hardened: values the table's rules read in both directions.
class PrivacyTable : public ::testing::Test {
 protected:
  // The seed values are written straight into the hive files and committed before Reg_Initialize,
  // so the registry layer finds them when it starts. The && chain stops at the first setter that
  // fails, and the assert reports it.
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    testkit::HiveBuilder sys(machine_.system());
    const QString cs = QStringLiteral("ControlSet001\\");
    // W32Time with manual start and the NT5DS type drive rows 61 and 65, and RestrictAnonymous 1
    // drives row 52.
    ASSERT_TRUE(sys.setDword(cs + QStringLiteral("Services\\W32Time"), QStringLiteral("Start"), 3) &&
                sys.setSz(cs + QStringLiteral("Services\\W32Time\\Parameters"), QStringLiteral("Type"), QStringLiteral("NT5DS")) &&
                sys.setDword(cs + QStringLiteral("Control\\LSA"), QStringLiteral("RestrictAnonymous"), 1) &&
                sys.setDword(cs + QStringLiteral("Control\\LSA"), QStringLiteral("RestrictAnonymousSam"), 1) &&
                sys.setDword(cs + QStringLiteral("Control\\Terminal Server"), QStringLiteral("fDenyTSConnections"), 1) &&
                sys.commit());
    testkit::HiveBuilder sw(machine_.software());
    ASSERT_TRUE(sw.setDword(QStringLiteral("Microsoft\\PCHealth\\ErrorReporting"), QStringLiteral("DoReport"), 1) &&
                sw.setDword(QStringLiteral("Microsoft\\PCHealth\\ErrorReporting"), QStringLiteral("ShowUI"), 0) &&
                sw.setDword(QStringLiteral("Policies\\Microsoft\\Windows\\DataCollection"), QStringLiteral("AllowTelemetry"), 1) &&
                sw.setSz(QStringLiteral("Microsoft\\Windows NT\\CurrentVersion\\Winlogon"), QStringLiteral("AllocateCDRoms"), QStringLiteral("1")) &&
                sw.key(QStringLiteral("Microsoft\\Internet Explorer\\Extensions\\{c95fe080-8f5d-11d2-a20b-00aa003c157a}")) &&
                sw.commit());
    testkit::HiveBuilder user(machine_.userHive());
    // A two-byte SendUserGUID leaves row 68 in its initial state, and the lowercase "deny" checks
    // that row 9 compares without regard to case.
    ASSERT_TRUE(user.setBinary(QStringLiteral("Software\\Microsoft\\MediaPlayer\\Preferences"), QStringLiteral("SendUserGUID"),
                               QByteArray("\x00\x01", 2)) &&
                user.setDword(QStringLiteral("Software\\Microsoft\\MediaPlayer\\Preferences"), QStringLiteral("UsageTracking"), 0) &&
                user.setSz(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\"
                                          "{E5323777-F976-4f5b-9B55-B94699C46E44}"),
                           QStringLiteral("Value"), QStringLiteral("deny")) &&
                user.commit());
    // The same start the states tests use: registry view, app tools, a program folder under the
    // machine root, AppDir as its Windows path, and reg.exe.
    Reg_Initialize();
    InitAppTools2();
    ASSERT_TRUE(QDir().mkpath(machine_.root() + QStringLiteral("/Program Files/Quintrel")));
    AppDir = QStringLiteral("C:\\Program Files\\Quintrel");
    win::RegisterRegExe();
  }
  // Reg_Use64BitView is global state, so it is reset here to keep it from carrying into the next
  // test.
  void TearDown() override {
    win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe"));
    Reg_Use64BitView = false;
  }
  // The raw bytes of the three hives in a fixed order; callers flush first.
  QList<QByteArray> hives() const {
    return {ReadAll(machine_.software()), ReadAll(machine_.system()), ReadAll(machine_.userHive())};
  }
  testkit::DemoMachine machine_;
};

// Rows are numbered 1 to 79 in table order. The groups are ranges: 1–34 Win10, 35–42 Edge, 43–50
// QX2, and the rest Classic.
TEST(PrivacyRows, GroupsInTableOrder) {
  const auto& rows = PrivacyRows();
  ASSERT_EQ(rows.size(), 79u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int n = rows[i].number;
    EXPECT_EQ(n, static_cast<int>(i) + 1);
    const TPrivacyGroup expect = n <= 34 ? TPrivacyGroup::Win10
                                 : n <= 42 ? TPrivacyGroup::Edge
                                 : n <= 50 ? TPrivacyGroup::QX2
                                           : TPrivacyGroup::Classic;
    EXPECT_EQ(rows[i].group, expect) << n;
  }
}

TEST_F(PrivacyTable, ReadingShowsTheRulesAndAnUnchangedApplyWritesNothing) {
  ASSERT_TRUE(win::RegFlushAll());
  const auto before = hives();
  // The default TPrivacyOs still reads the Windows 10 rows, as rows 3 and 9 show.
  TPrivacySettings s(TPrivacyOs{});
  s.GET_INFOS(false);
  EXPECT_FALSE(s.control(3).checked);    // AllowTelemetry 1
  EXPECT_TRUE(s.control(9).checked);     // "deny" in any case
  EXPECT_FALSE(s.control(8).checked);
  EXPECT_EQ(s.control(51).radio, 3);     // ShowUI 0 wins over DoReport 1
  EXPECT_FALSE(s.control(52).checked);   // RestrictAnonymous 1
  EXPECT_TRUE(s.control(61).checked);    // a domain time source
  EXPECT_TRUE(s.control(63).checked);
  EXPECT_FALSE(s.control(65).checked);   // manual start
  EXPECT_TRUE(s.control(68).checked);    // two bytes: the initial state
  EXPECT_FALSE(s.control(72).checked);
  EXPECT_TRUE(s.control(78).checked);
  EXPECT_TRUE(s.control(34).enabled);    // the appraiser task exists
  EXPECT_FALSE(s.control(34).checked);

  // Nothing differs from what was read, so SET_INFOS names a backup path but creates no file and
  // leaves the hives byte for byte as they were.
  const QString file = s.SET_INFOS();
  EXPECT_FALSE(file.isEmpty());
  EXPECT_FALSE(s.backupFailed());
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(hives(), before);
  EXPECT_FALSE(win::FileExists(file));   // nothing was backed up: nothing changed

  // Defaults mode: the initial states, but the kept rows read as they are.
  s.GET_INFOS(true);
  // Defaults mode resets row 9 to unchecked and turns rows 52 and 72 from unchecked to checked,
  // while row 51 keeps the radio value read from the registry.
  EXPECT_TRUE(s.control(9).checked == false && s.control(52).checked && s.control(72).checked);
  EXPECT_EQ(s.control(51).radio, 3);
}

// The backup pair of a preset run, merged into the changed hives, gives the hives of before.
TEST_F(PrivacyTable, SecurePresetIsReadBackAndItsBackupRestores) {
  // The test needs hivexregedit on the PATH.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tool.isEmpty());
  ASSERT_TRUE(win::RegFlushAll());
  // The copies are taken after the flush, so they hold the state before the preset; restoredBy
  // reports an empty string when merging the backup reproduces them.
  const testtools::HiveCopies copies{machine_.software(), machine_.system(), machine_.userHive(),
                                     machine_.root() + QStringLiteral("/before")};
  ASSERT_TRUE(QDir().mkpath(copies.folder));
  ASSERT_TRUE(copies.take());

  TPrivacySettings s(TPrivacyOs{});
  s.GET_INFOS(false);
  s.ApplySecurePreset();
  const QString file = s.SET_INFOS();
  ASSERT_FALSE(s.backupFailed());
  ASSERT_TRUE(win::RegFlushAll());
  TPrivacySettings again(TPrivacyOs{});
  again.GET_INFOS(false);
  for (const auto& row : PrivacyRows()) {
    // Rows with no secure state are not part of the preset and are skipped.
    if (row.secure != TPrivacySecure::None) {
      EXPECT_EQ(again.control(row.number).checked, row.secure == TPrivacySecure::Checked) << row.control;
    }
  }
  // Row 52 closed anonymous access without opening the account database.
  EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\LSA"),
                            QStringLiteral("RestrictAnonymousSam")),
            1);

  // The registry layer closes its hives before the outside tool works on the files.
  win::RegCloseAll();
  EXPECT_EQ(copies.restoredBy(tool, win::HostPathOf(file)), QString());
}

TEST_F(PrivacyTable, VersionGates) {
  // IEWatsonEnabled 0 in the user hive makes row 79 read unchecked wherever it is read.
  Reg_WriteValue(HKEY_USERS, testkit::DemoMachine::sid() + QStringLiteral("\\Software\\Microsoft\\Internet Explorer\\Main"),
                 QStringLiteral("IEWatsonEnabled"), "\0\0\0\0", 4, REG_DWORD);
  ASSERT_TRUE(win::RegFlushAll());
  const auto before = hives();
  TPrivacySettings w10(TPrivacyOs{});
  w10.GET_INFOS(false);
  EXPECT_FALSE(w10.control(79).checked);
  // Windows 11: the Internet Explorer rows are neither read, nor written, nor part of the preset.
  TPrivacySettings w11(TPrivacyOs{true, true, 10});
  w11.GET_INFOS(false);
  EXPECT_TRUE(w11.control(79).checked);   // its initial state
  w11.ApplySecurePreset();
  // On Windows 11 the preset leaves the Internet Explorer rows 75, 78 and 79 in their initial
  // checked state.
  EXPECT_TRUE(w11.control(78).checked && w11.control(79).checked && w11.control(75).checked);
  TPrivacySettings w11User(TPrivacyOs{true, true, 10});
  w11User.GET_INFOS(false);
  w11User.control(78).checked = false;
  w11User.control(79).checked = false;
  // These edits must not reach the hives: the final comparison covers this object as well as the
  // Windows 7 one.
  w11User.SET_INFOS();
  // Before Windows 10: rows 1 to 34 unread, rows 35 to 50 read but never written.
  TPrivacySettings w7(TPrivacyOs{false, false, 6});
  w7.GET_INFOS(false);
  EXPECT_FALSE(w7.control(9).checked);   // "deny" is not read
  EXPECT_FALSE(w7.control(35).visible);
  // Every row from 1 to 50 is flipped, yet none of them may be written.
  for (int row = 1; row <= 50; ++row)
    w7.control(row).checked = !w7.control(row).checked;
  w7.SET_INFOS();
  ASSERT_TRUE(win::RegFlushAll());
  // The hives must still match the bytes from before the Windows 10 read, so neither the Windows
  // 11 object nor the Windows 7 one wrote anything.
  EXPECT_EQ(hives(), before);
}

// The backup goes below the program when it can, else into the user's data folder; with
// neither, nothing changes and the error names the folder tried last.
TEST_F(PrivacyTable, BackupFolderFallsBackAndWithoutOneNothingChanges) {
  // A plain file at the folder's path, with its parent created first, keeps a folder from being
  // made there.
  const auto block = [](const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(win::HostPathOf(folder)).absolutePath()));
    QFile plain(win::HostPathOf(folder));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  };
  const QStringList folders = PrivacyBackupFolders();
  ASSERT_EQ(folders.size(), 2);
  EXPECT_EQ(folders[0], AppDir + QStringLiteral("\\Backups"));
  EXPECT_TRUE(folders[1].endsWith(QStringLiteral("\\Velmoran\\Velmoran Quintrel 3\\Backups"))) << folders[1].toStdString();
  block(folders[0]);
  {
    TPrivacySettings s(TPrivacyOs{});
    s.GET_INFOS(false);
    s.ApplySecurePreset();
    const QString file = s.SET_INFOS();
    // With the first folder blocked, the backup lands in the user data folder.
    EXPECT_TRUE(file.startsWith(folders[1] + u'\\')) << file.toStdString();
    EXPECT_TRUE(win::FileExists(file));
    EXPECT_FALSE(s.backupFailed());
  }
  // A separate "-blocked" folder is used, so the real second folder, which now holds a backup, is
  // left as it is.
  block(folders[1] + QStringLiteral("-blocked"));
  ASSERT_TRUE(win::RegFlushAll());
  const auto before = hives();
  TPrivacySettings s(TPrivacyOs{});
  s.setBackupFolders({folders[0], folders[1] + QStringLiteral("-blocked")});
  s.GET_INFOS(false);
  // A single flipped row makes a backup necessary; with both folders blocked, SET_INFOS returns an
  // empty string and writes nothing.
  s.control(9).checked = !s.control(9).checked;
  EXPECT_EQ(s.SET_INFOS(), QString());
  // The error names the last folder in the list.
  EXPECT_EQ(s.backupFolderTried(), folders[1] + QStringLiteral("-blocked"));
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(hives(), before);
  EXPECT_TRUE(TPrivacySettings::BackupErrorText().startsWith(QStringLiteral("Error creating backup-file!")));
}

}  // namespace
