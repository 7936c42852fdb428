/*
 * Exercises the Reg_ registry routines against a demo machine whose SOFTWARE hive holds typed
 * fixture values, checking how each stored type converts when read as a string, 32-bit or 64-bit
 * integer, raw bytes or string list. Before each test the fixture class builds the machine, places
 * the fixtures under SOFTWARE\Fixture and calls Reg_Initialize. After each test it clears the
 * global 64-bit view flag. Later tests cover writing, listing and deleting keys, current-user root
 * mapping, statistics counters, check-box persistence and key timestamps. Several flush with
 * win::RegFlushAll and then inspect the hive file itself, including through the hivexsh shell.
 */
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Subkey of HKEY_LOCAL_MACHINE where SetUp places the type fixtures; most read tests address it.
const QString kFix = QStringLiteral("SOFTWARE\\Fixture");

// A demo machine with the type fixtures under HKLM\SOFTWARE\Fixture, registry initialised.
class RegRoutines : public ::testing::Test {
 protected:
  // Reg_Initialize runs only after the fixtures are in the hive, and its effect on the global
  // Reg_Use64BitView flag is asserted before any test body runs.
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(testkit::PutTypeFixtures(machine_.software(), QStringLiteral("Fixture")));
    Reg_Initialize();
    ASSERT_TRUE(Reg_Use64BitView);   // the demo system is a 64-bit Windows
  }
  // Reg_Use64BitView is process-wide state, so it is reset here to keep one test's view from
  // leaking into the next.
  void TearDown() override { Reg_Use64BitView = false; }
  testkit::DemoMachine machine_;
};

// The table expects a DWORD with all bits set to read back unsigned, a QWORD of all bits set to
// read back signed, and a multi-string to give only its first entry. Expand strings stay
// unexpanded, and a value of unknown type gives a null QString, the same as a missing value.
TEST_F(RegRoutines, ReadStringByType) {
  const std::pair<const char*, QString> cases[] = {
      {"DwordAllBits", QStringLiteral("4294967295")},
      {"QwordMinusOne", QStringLiteral("-1")},
      {"Multi", QStringLiteral("a")},
      {"Expand", QStringLiteral("%SystemRoot%\\x")},
      {"Bin5", QStringLiteral("AB") + QChar(0x43)},   // 41 00 42 00 43 -> "AB" and a half unit 'C'
      {"SzNoZero", QStringLiteral("abc")},               // no terminator: the last character stays
      {"SzOdd", QStringLiteral("xy") + QChar(0x7A)},
      {"SzEmpty", QString()},
      {"Type99", QString()},
      {"Missing", QString()},
  };
  for (const auto& [name, expect] : cases)
    EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kFix, QLatin1String(name)), expect) << name;
}

// Each name is read both ways to show how the 32-bit and 64-bit readers differ on the same data.
TEST_F(RegRoutines, ReadIntegerAndInt64ByType) {
  struct Case {
    const char* name;
    std::int32_t integer;
    std::int64_t int64;
  };
  // A QWORD of 2^32+5 truncates to 5 as a 32-bit integer. A DWORD of all ones is -1 as 32-bit but
  // zero-extends to 0xFFFFFFFF as 64-bit. Bin5's bytes 41 00 42 00 43 read little-endian as
  // 0x4300420041 for the 64-bit reader but give 0 for the 32-bit one.
  const Case cases[] = {
      {"Sz12", 12, 12},
      {"SzAbc", 0, 0},
      {"SzLong", 12345, 12345},   // longer than three characters: the second read
      {"QwordBig", 5, (1LL << 32) + 5},
      {"QwordMinusOne", -1, -1},
      {"DwordAllBits", -1, 0xFFFFFFFFLL},
      {"Bin5", 0, 0x4300420041LL},
      {"Bin8193", 0, 0},
      {"Missing", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kFix, QLatin1String(c.name)), c.integer) << c.name;
    EXPECT_EQ(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kFix, QLatin1String(c.name)), c.int64) << c.name;
  }
  // A string value compares numerically, so "12" equals 12. A missing value is not equal to 0,
  // even though Reg_ReadInteger returns 0 for it.
  EXPECT_TRUE(Reg_ValueEquals(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), 12));
  EXPECT_FALSE(Reg_ValueEquals(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Missing"), 0));
}

TEST_F(RegRoutines, BinaryReadsAndMultiStrings) {
  // Filling the buffer with 0x5A shows exactly which bytes a read overwrites.
  std::memset(Reg_BinaryBuffer, 0x5A, sizeof Reg_BinaryBuffer);
  // The 8193-byte value is refused with 0 and its first byte stays 0x5A, so nothing is copied.
  EXPECT_EQ(Reg_ReadBinaryToBuffer(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin8193")), 0);
  EXPECT_EQ(Reg_BinaryBuffer[0], 0x5A);
  EXPECT_EQ(Reg_ReadBinaryToBuffer(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin5")), 5);
  // Five bytes are copied and the sixth is still 0x5A, so no terminator is appended.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Reg_BinaryBuffer), 6), QByteArray::fromHex("41004200435A"));
  char small[4] = {};
  // With a 4-byte limit both the 5-byte binary value and the string "12" (6 bytes as UTF-16 with
  // terminator) return 0.
  EXPECT_EQ(Reg_ReadBinary(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin5"), 4, small), 0);
  EXPECT_EQ(Reg_ReadBinary(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), 4, small), 0);
  // Multi-strings are read in the process's own view; CurrentControlSet is not redirected.
  const QString usb = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1");
  // The list a, b is followed by a stray "c" after its closing empty string; the reader must stop
  // at that empty string.
  const QByteArray multi = testkit::RegMultiSz({QStringLiteral("a"), QStringLiteral("b")}) + testkit::RegSz(QStringLiteral("c"));
  ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, usb, QStringLiteral("HardwareID"), multi.constData(), DWORD(multi.size()),
                             REG_MULTI_SZ));
  // Two terminated entries followed by one odd byte with no terminator; the expected list still
  // yields the trailing "z".
  const QByteArray open = QByteArray("x\0\0\0y\0\0\0", 8) + QByteArray(1, 'z');   // no terminator, odd size
  ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, usb, QStringLiteral("Open"), open.constData(), DWORD(open.size()),
                             REG_MULTI_SZ));
  const QString sz = QStringLiteral("x");
  Reg_WriteString(HKEY_LOCAL_MACHINE, usb, QStringLiteral("Text"), sz);
  const std::pair<const char*, QStringList> cases[] = {
      {"HardwareID", {QStringLiteral("a"), QStringLiteral("b")}},   // up to the first empty string
      {"Open", {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
      {"Text", {}},
      {"Missing", {}},
  };
  for (const auto& [name, expect] : cases) {
    // Starting with "old" shows the reader replaces the list rather than appending;
    // non-multi-string and missing values leave it empty.
    QStringList list{QStringLiteral("old")};
    Reg_ReadMultiString(HKEY_LOCAL_MACHINE, usb, QLatin1String(name), list);
    EXPECT_EQ(list, expect) << name;
  }
  DWORD size = 0, type = 0;
  EXPECT_TRUE(Reg_ValueInfo(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin8193"), size, type));
  EXPECT_EQ(size, 8193u);
  EXPECT_EQ(type, REG_BINARY);
  // On failure Reg_ValueInfo must leave the out-parameters alone, so the 77 survives.
  size = 77;
  EXPECT_FALSE(Reg_ValueInfo(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Missing"), size, type));
  EXPECT_EQ(size, 77u);
}

TEST_F(RegRoutines, WritesListsAndDeletes) {
  const QString key = kVendorKey + QStringLiteral("\\T");
  // An empty string is stored as a REG_SZ of size 0, with no terminator bytes.
  Reg_WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Empty"), QString());
  DWORD size = 9, type = 0;
  ASSERT_TRUE(Reg_ValueInfo(HKEY_LOCAL_MACHINE, key, QStringLiteral("Empty"), size, type));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, REG_SZ);
  Reg_WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Text"), QStringLiteral("hi"));
  // The lowercase "text" finds "Text", so name lookup ignores case.
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("text")), QStringLiteral("hi"));
  // Unlike Reg_ListSubKeys, Reg_ListValueNames appends to the given list, so "kept" stays in
  // front.
  QStringList names{QStringLiteral("kept")};
  EXPECT_TRUE(Reg_ListValueNames(HKEY_LOCAL_MACHINE, key, names));
  EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("Empty"), QStringLiteral("Text")}));
  EXPECT_EQ(Reg_ValueCount(HKEY_LOCAL_MACHINE, key), 2);
  ASSERT_TRUE(Reg_CreateKey(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\Sub\\Deep")));
  // Only the immediate child "Sub" is listed, not "Deep", and the old contents are replaced.
  QStringList subs{QStringLiteral("gone")};
  EXPECT_TRUE(Reg_ListSubKeys(HKEY_LOCAL_MACHINE, key, subs));
  EXPECT_EQ(subs, QStringList{QStringLiteral("Sub")});
  subs = QStringList{QStringLiteral("gone")};
  // For a missing key the call fails and clears the list.
  EXPECT_FALSE(Reg_ListSubKeys(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\Nothing"), subs));
  EXPECT_TRUE(subs.isEmpty());

  EXPECT_TRUE(Reg_DeleteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Text")));
  EXPECT_FALSE(Reg_DeleteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Text")));
  // Deleting a key that does not exist counts as success, while deleting a missing value does not.
  EXPECT_TRUE(Reg_DeleteKey(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\Nothing")));
  // The key still has Sub\Deep below it, so the delete removes the whole subtree.
  EXPECT_TRUE(Reg_DeleteKey(HKEY_LOCAL_MACHINE, key));
  EXPECT_FALSE(Reg_KeyExists(HKEY_LOCAL_MACHINE, key));
  EXPECT_TRUE(Reg_KeyExists(HKEY_LOCAL_MACHINE, kVendorKey));

  // Keys that would take a root or a whole hive with them are refused.
  const std::pair<HKEY, QString> refused[] = {
      {HKEY_LOCAL_MACHINE, QString()},
      {HKEY_CURRENT_USER, QString()},
      {HKEY_USERS, testkit::DemoMachine::sid()},
      {HKEY_USERS, testkit::DemoMachine::sid() + QStringLiteral("\\")},
      {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE")},
  };
  // Roots, a user's whole hive (with or without a trailing backslash) and top-level SOFTWARE must
  // all be rejected.
  for (const auto& [root, k] : refused)
    EXPECT_FALSE(Reg_DeleteKey(root, k)) << k.toStdString();
  EXPECT_TRUE(Reg_KeyExists(HKEY_USERS, testkit::DemoMachine::sid() + QStringLiteral("\\Environment")));
  EXPECT_TRUE(Reg_KeyExists(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft")));

  // After flushing, the hive file itself must no longer contain the deleted key.
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_FALSE(testkit::HiveKeyExists(machine_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\T")));
}

TEST_F(RegRoutines, MapCurrentUserRootAndStats) {
  // ConsoleUserSid is a global, so it is saved here and restored before the stats checks.
  const QString saved = ConsoleUserSid;
  ConsoleUserSid = testkit::DemoMachine::sid();
  HKEY root = HKEY_LOCAL_MACHINE;
  QString key = QStringLiteral("Software\\X");
  // HKLM paths pass through unchanged; only HKCU is rewritten.
  MapCurrentUserRoot(root, key);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(key, QStringLiteral("Software\\X"));
  root = HKEY_CURRENT_USER;
  // With a SID set, HKCU becomes HKEY_USERS and the key gains the SID as prefix, giving
  // "<sid>\Software\X".
  MapCurrentUserRoot(root, key);
  EXPECT_EQ(root, HKEY_USERS);
  EXPECT_EQ(key, ConsoleUserSid + QStringLiteral("\\Software\\X"));
  ConsoleUserSid.clear();
  root = HKEY_CURRENT_USER;
  key = QStringLiteral("Software\\X");
  // With an empty SID there is nothing to map to, so HKCU is kept.
  MapCurrentUserRoot(root, key);
  EXPECT_EQ(root, HKEY_CURRENT_USER);
  ConsoleUserSid = saved;

  Stats_Add(QStringLiteral("ZV_Starts"), 1);
  // Two additions of 5e9 sum to 1e10, past 32 bits, and the hive check below expects it stored as
  // a REG_QWORD.
  Stats_Add(QStringLiteral("Deleted_Bytes"), 5'000'000'000LL);
  Stats_Add(QStringLiteral("Deleted_Bytes"), 5'000'000'000LL);
  EXPECT_EQ(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("ZV_Starts")), 1);
  EXPECT_EQ(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("Deleted_Bytes")), 10'000'000'000LL);
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Stats"),
                                     QStringLiteral("Deleted_Bytes"), &type, &data));
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(data, testkit::RegQword(10'000'000'000ULL));

  // Start types come from the demo machine's service entries; an unknown service gives 0.
  EXPECT_EQ(GetServiceStartType(QStringLiteral("DiagTrack")), 2u);
  EXPECT_EQ(GetServiceStartType(QStringLiteral("dmwappushservice")), 3u);
  EXPECT_EQ(GetServiceStartType(QStringLiteral("NoSuchService")), 0u);
}

TEST_F(RegRoutines, CheckBoxesAndAnimations) {
  QCheckBox box;
  box.setObjectName(QStringLiteral("CheckBox_Test"));
  struct Case {
    const char* what;
    int stored;   // -1 = no value
    bool inverted;
    bool before, after;
  };
  // Uninverted, stored 0 unchecks and stored 1 checks, while no value or 2 leave a checked box
  // checked. Inverted, stored 0 checks and 1 unchecks.
  const Case cases[] = {
      {"no value", -1, false, true, true},   {"stored 2", 2, false, true, true},
      {"stored 0", 0, false, true, false},   {"stored 1", 1, false, false, true},
      {"inverted 0", 0, true, false, true},  {"inverted 1", 1, true, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no stored value, so a previous case's write cannot leak in.
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, box.objectName());
    if (c.stored >= 0) {
      const DWORD v = DWORD(c.stored);
      ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, box.objectName(), &v, 4, REG_DWORD));
    }
    box.setChecked(c.before);
    if (c.inverted)
      LoadCheckBoxFromRegistryValue(HKEY_LOCAL_MACHINE, kOptionsKey, box.objectName(), true, &box);
    else
      LoadCheckBoxFromRegistry(HKEY_LOCAL_MACHINE, kOptionsKey, &box);
    EXPECT_EQ(box.isChecked(), c.after) << c.what;
  }
  box.setChecked(true);
  SaveCheckBoxToRegistry(HKEY_LOCAL_MACHINE, kOptionsKey, &box);
  EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, box.objectName()), 1);
  // Saving inverted writes the opposite of the box, so a checked box stores 0.
  SaveCheckBoxToRegistryValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("Inv"), true, &box);
  EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("Inv")), 0);
  QObject plain;   // no `checked` property: nothing is written
  SaveCheckBoxToRegistryValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("Plain"), false, &plain);
  EXPECT_FALSE(Reg_ValueExists(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("Plain")));

  // Only a stored 0 turns animations off; a missing value, 5 and 1 all mean on.
  const std::pair<int, bool> animations[] = {{-1, true}, {5, true}, {1, true}, {0, false}};
  for (const auto& [stored, expect] : animations) {
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ShowAnimations"));
    if (stored >= 0) {
      const DWORD v = DWORD(stored);
      Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ShowAnimations"), &v, 4, REG_DWORD);
    }
    EXPECT_EQ(ReadShowAnimations(), expect) << stored;
    // ReadShowAnimations also sets the ShowAnimations_Enabled global, which is reset to true after
    // the loop.
    EXPECT_EQ(ShowAnimations_Enabled, expect);
  }
  ShowAnimations_Enabled = true;
}

TEST_F(RegRoutines, KeyLastWriteTimeHasTwoSecondPrecision) {
  // The time is 3.5 seconds past the minute; the reader is expected to give 2 seconds, so odd
  // seconds and milliseconds are dropped.
  const QDateTime utc(QDate(2024, 5, 1), QTime(10, 0, 3, 500), Qt::UTC);
  const FILETIME t = win::FileTimeFromInt(win::FileTimeTicksFromUnixMs(utc.toMSecsSinceEpoch()));
  ASSERT_EQ(win::RegSetKeyLastWriteTime(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixture", KEY_WOW64_64KEY, t), ERROR_SUCCESS);
  const QDateTime local = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 2), Qt::UTC).toLocalTime();
  // The result is compared in local time, so the reader converts from UTC.
  EXPECT_EQ(Reg_KeyLastWriteTime(HKEY_LOCAL_MACHINE, kFix), local);
  EXPECT_FALSE(Reg_KeyLastWriteTime(HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Missing")).isValid());
  EXPECT_EQ(Reg_RootKeyName(HKEY_CURRENT_CONFIG), QStringLiteral("HKEY_CURRENT_CONFIG"));
  // An unrecognised root handle yields an empty name.
  EXPECT_EQ(Reg_RootKeyName(reinterpret_cast<HKEY>(std::uintptr_t(0x1234))), QString());
}

}  // namespace

namespace {

// Each fixture type is written through Reg_WriteValue, then checked three ways in the flushed hive
// file: raw type and bytes, a quoted name in the hivexsh lsval listing, and a zero exit code from
// HivexGet.
TEST_F(RegRoutines, ValuesOfEveryTypeWrittenReadBackInHivexTools) {
  const QString key = kVendorKey + QStringLiteral("\\Types");
  for (const testkit::TypedValue& v : testkit::TypeFixtureValues())
    ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(v.name), v.data.constData(),
                               DWORD(v.data.size()), v.type))
        << v.name;
  ASSERT_TRUE(win::RegFlushAll());
  const QString hiveKey = QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Types");
  QProcess sh;
  sh.start(QStringLiteral("hivexsh"), {machine_.software()});
  // Commands go to the shell on stdin; closing the write channel signals end of input so that it
  // can exit.
  sh.write(("cd " + hiveKey + "\nlsval\nquit\n").toUtf8());
  sh.closeWriteChannel();
  ASSERT_TRUE(sh.waitForFinished(30000));
  EXPECT_EQ(sh.exitCode(), 0);
  const QString listing = QString::fromUtf8(sh.readAllStandardOutput());
  for (const testkit::TypedValue& v : testkit::TypeFixtureValues()) {
    const QString name = QString::fromLatin1(v.name);
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), hiveKey, name, &type, &data)) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(data, v.data) << v.name;
    EXPECT_TRUE(listing.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << v.name;
    int code = -1;
    testkit::HivexGet(machine_.software(), hiveKey, name, &code);
    EXPECT_EQ(code, 0) << v.name;
  }
}

}  // namespace
