// The privacy table on whole demo systems: the release decides the table's layout and the
// preset's length, a stock system differs from the preset where Windows ships it so, a hardened
// one does not, the preset writes only its own rows, and a hive that refuses writes keeps its
// rows unchanged and is named.
#include "tools/nogui_PrivacyTable.h"

#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "platform/win/registry_format.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/registry_fixture.h"
#include "tests/tools/hive_tools.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace {

using testkit::DemoOptions;
using testkit::PrivacyState;
using testkit::WindowsRelease;

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DemoOptions Options(WindowsRelease release, PrivacyState state = PrivacyState::Stock, int format = 3) {
  DemoOptions o;
  o.release = release;
  o.privacy = state;
  o.hiveFormat = format;
  return o;
}

// The program's start on the machine: registry view, release, program folder, reg.exe.
void Start(const testkit::DemoMachine& m) {
  Reg_Initialize();
  InitAppTools2();
  ASSERT_TRUE(QDir().mkpath(m.root() + QStringLiteral("/Program Files/Quintrel")));
  AppDir = QStringLiteral("C:\\Program Files\\Quintrel");
  win::RegisterRegExe();
}

void Stop() {
  win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe"));
  Reg_Use64BitView = false;
}

QString UserValue(const QString& key, const QString& name) {
  return Reg_ReadString(HKEY_USERS, testkit::DemoMachine::sid() + u'\\' + key, name);
}

TEST(PrivacyRelease, TheTreesReleaseGivesTheLayoutAndThePresetLength) {
  struct Case {
    const char* name;
    WindowsRelease release;
    TPrivacyOs os;
    std::uint32_t presetLength;
  };
  const Case cases[] = {{"Windows 10", WindowsRelease::Win10, {true, false, 10}, 28},
                        {"Windows 11", WindowsRelease::Win11, {true, true, 10}, 25},
                        {"Windows 7", WindowsRelease::Win7, {false, false, 6}, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::DemoMachine m(Options(c.release));
    ASSERT_TRUE(m.ok());
    Start(m);
    const TPrivacyOs os = TPrivacyOs::Current();
    EXPECT_EQ(os.win10, c.os.win10);
    EXPECT_EQ(os.win11, c.os.win11);
    EXPECT_EQ(os.major, c.os.major);
    TPrivacySettings s(os);
    s.GET_INFOS(false);
    EXPECT_EQ(s.LastKnown_MaxCount_Settings, c.presetLength);
    std::uint32_t counted = 0;
    s.Count_SubOptimalSettings(counted);
    EXPECT_EQ(counted, c.presetLength);
    Stop();
  }
}

// Stock systems differ from the preset where Windows ships them so; the preset sets exactly
// those controls, writes only them, and then the system reads as hardened.
TEST(PrivacyStates, StockDiffersHardenedMatchesAndThePresetWritesOnlyItsRows) {
  struct Case {
    const char* name;
    WindowsRelease release;
    PrivacyState state;
    int differing;
  };
  const Case cases[] = {{"Windows 10 stock", WindowsRelease::Win10, PrivacyState::Stock, 27},
                        {"Windows 10 hardened", WindowsRelease::Win10, PrivacyState::Hardened, 0},
                        {"Windows 11 stock", WindowsRelease::Win11, PrivacyState::Stock, 24},
                        {"Windows 7 stock", WindowsRelease::Win7, PrivacyState::Stock, 18},
                        {"Windows 7 hardened", WindowsRelease::Win7, PrivacyState::Hardened, 0}};
  const QString allow = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\"
                                       "{E5323777-F976-4f5b-9B55-B94699C46E44}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::DemoMachine m(Options(c.release, c.state));
    ASSERT_TRUE(m.ok());
    Start(m);
    TPrivacySettings s(TPrivacyOs::Current());
    s.GET_INFOS(false);
    EXPECT_EQ(s.LastKnown_SubOptimal_Settings, std::uint32_t(c.differing));
    // A change on screen that is not applied stays pending through the preset.
    const bool w10 = c.release != WindowsRelease::Win7;
    if (w10)
      s.control(9).checked = true;
    std::vector<int> rows;
    EXPECT_EQ(s.ApplySecurePreset(&rows), c.differing);
    EXPECT_EQ(rows.size(), size_t(c.differing));
    if (c.differing == 0) {
      Stop();
      continue;
    }
    const QString file = s.SET_INFOS(rows);
    EXPECT_TRUE(win::FileExists(file));
    EXPECT_TRUE(s.refused().empty());
    ASSERT_TRUE(win::RegFlushAll());
    TPrivacySettings again(TPrivacyOs::Current());
    again.GET_INFOS(false);
    EXPECT_EQ(again.LastKnown_SubOptimal_Settings, 0u);
    EXPECT_EQ(again.ApplySecurePreset(), 0);
    if (w10) {
      EXPECT_EQ(UserValue(allow, QStringLiteral("Value")), QStringLiteral("Allow"));
      EXPECT_FALSE(again.control(9).checked);
      // The apply that follows writes the pending change; one more writes nothing.
      const QString applied = s.SET_INFOS();
      EXPECT_EQ(UserValue(allow, QStringLiteral("Value")), QStringLiteral("Deny"));
      EXPECT_TRUE(win::FileExists(applied));
    }
    const QString idle = s.SET_INFOS();
    EXPECT_FALSE(idle.isEmpty());
    EXPECT_FALSE(win::FileExists(idle));
    ASSERT_TRUE(win::RegFlushAll());
    for (const QString& hive : {m.software(), m.system(), m.userHive()})
      EXPECT_EQ(testkit::AllHiveFaults(hive), QString()) << hive.toStdString();
    Stop();
  }
}

// A hive the registry layer opens read-only (Windows left changes in its logs, its file is
// read-only, it is damaged): the table names it before anything is written, the preset
// leaves its rows unchanged and reports each with the hive, and the other hives are written.
TEST(PrivacyRefusals, AHiveThatRefusesWritesKeepsItsRowsAndIsNamed) {
  enum class Fault { Dirty, ReadOnlyFile, Damaged };
  struct Case {
    const char* name;
    Fault fault;
    const char* hive;
    std::set<int> rows;
    int writtenRow;   // a preset row of another hive
  };
  const Case cases[] = {
      {"dirty SYSTEM", Fault::Dirty, "SYSTEM", {1, 52, 58, 59, 61, 64, 66}, 3},
      {"read-only SOFTWARE", Fault::ReadOnlyFile, "SOFTWARE", {2, 3, 4, 14, 20, 27, 28, 33, 78}, 61},
      // Unreadable, its rows show their initial states, which the preset would all change.
      {"damaged NTUSER.DAT", Fault::Damaged, "NTUSER",
       {54, 67, 68, 69, 70, 71, 72, 73, 74, 75, 79}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::DemoMachine m(Options(WindowsRelease::Win10));
    ASSERT_TRUE(m.ok());
    Start(m);
    win::RegCloseAll();
    const QString hive = QLatin1String(c.hive) == QLatin1String("SYSTEM")     ? m.system()
                         : QLatin1String(c.hive) == QLatin1String("SOFTWARE") ? m.software()
                                                                              : m.userHive();
    QByteArray image = ReadAll(hive);
    if (c.fault == Fault::Dirty) {
      namespace regf = win::reg::regf;
      regf::Put32(image.data() + regf::kBaseSequence2, regf::Get32(image.constData() + regf::kBaseSequence1) + 1);
      regf::SealBaseBlock(image.data());
      QFile out(hive);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(image);
    } else if (c.fault == Fault::Damaged) {
      image.truncate(4096 + 100);
      QFile out(hive);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(image);
    } else {
      ASSERT_EQ(::chmod(QFile::encodeName(hive).constData(), 0444), 0);
    }
    TPrivacySettings s(TPrivacyOs::Current());
    s.GET_INFOS(false);
    const QStringList readOnly = s.ReadOnlyHives();
    ASSERT_EQ(readOnly.size(), 1) << readOnly.join(u'\n').toStdString();
    EXPECT_TRUE(readOnly[0].contains(hive)) << readOnly[0].toStdString();
    std::vector<int> rows;
    s.ApplySecurePreset(&rows);
    const QString file = s.SET_INFOS(rows);
    EXPECT_FALSE(s.backupFailed());
    std::set<int> refused;
    for (const TPrivacyRefusal& r : s.refused()) {
      refused.insert(r.row);
      EXPECT_EQ(r.place, hive) << r.row;
      EXPECT_FALSE(r.reason.isEmpty());
      EXPECT_FALSE(r.noBackup);
    }
    EXPECT_EQ(refused, c.rows);
    ASSERT_TRUE(win::RegFlushAll());
    EXPECT_EQ(ReadAll(hive), image);
    TPrivacySettings after(TPrivacyOs::Current());
    after.GET_INFOS(false);
    const TPrivacyRow& written = PrivacyRows()[size_t(c.writtenRow - 1)];
    EXPECT_EQ(after.control(c.writtenRow).checked, written.secure == TPrivacySecure::Checked);
    ::chmod(QFile::encodeName(hive).constData(), 0644);
    Stop();
  }
}

// Hives in the format Windows 10 writes, with values over 16,344 bytes: the preset keeps them
// valid by Windows' rules and readable by the outside readers, and its backup restores them.
TEST(PrivacyFormat15, BigValuesSurviveThePresetAndItsBackupRestores) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tool.isEmpty());
  testkit::DemoMachine m(Options(WindowsRelease::Win10, PrivacyState::Stock, 5));
  ASSERT_TRUE(m.ok());
  Start(m);
  ASSERT_TRUE(win::RegFlushAll());
  const testtools::HiveCopies copies{m.software(), m.system(), m.userHive(), m.root() + QStringLiteral("/before")};
  ASSERT_TRUE(QDir().mkpath(copies.folder));
  ASSERT_TRUE(copies.take());
  std::uint32_t type = 0;
  QByteArray big;
  ASSERT_TRUE(testkit::ReadHiveValue(m.system(), QStringLiteral("ControlSet001\\Control\\Session Manager\\AppCompatCache"),
                                     QStringLiteral("AppCompatCache"), &type, &big));
  ASSERT_EQ(big.size(), 40000);

  TPrivacySettings s(TPrivacyOs::Current());
  s.GET_INFOS(false);
  std::vector<int> rows;
  ASSERT_GT(s.ApplySecurePreset(&rows), 0);
  const QString file = s.SET_INFOS(rows);
  ASSERT_TRUE(s.refused().empty());
  ASSERT_TRUE(win::RegFlushAll());
  namespace regf = win::reg::regf;
  for (const QString& hive : {m.system(), m.userHive()}) {
    EXPECT_EQ(testkit::AllHiveFaults(hive), QString()) << hive.toStdString();
    EXPECT_EQ(regf::Get32(ReadAll(hive).constData() + regf::kBaseMinor), 5u);
  }
  QByteArray still;
  ASSERT_TRUE(testkit::ReadHiveValue(m.system(), QStringLiteral("ControlSet001\\Control\\Session Manager\\AppCompatCache"),
                                     QStringLiteral("AppCompatCache"), &type, &still));
  EXPECT_EQ(still, big);

  win::RegCloseAll();
  EXPECT_EQ(copies.restoredBy(tool, win::HostPathOf(file)), QString());
  Stop();
}

}  // namespace
