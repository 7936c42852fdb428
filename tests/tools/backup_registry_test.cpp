/*
 * Tests the registry backup routines on a demo machine whose SOFTWARE hive is built from fixtures.
 * Before each registry change, a backup entry goes into a UTF-16 .reg file, and the tests check
 * that the change is refused when that entry cannot be written. The fixture builds the hive,
 * registers reg.exe emulation, and fixes the hooks for the clock, pauses and user name; the backup
 * file name then comes from the fixed clock. The tests check file bytes, refusals for unwritable
 * files and for names a .reg cannot hold, the companion .ini counts, and, through the hivex tools,
 * that merging a backup into the changed hive restores the fixture keys.
 */
#include "tools/Backup_Registry.h"
#include "tools/nogui_PrivacyTable.h"

#include "frame/lib/tosk_INI.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace {

// Fixture key below HKEY_LOCAL_MACHINE; SetUp fills it with one value per registry type, and most
// tests pass it as the key to back up or change.
const QString kFix = QStringLiteral("SOFTWARE\\Fixture");

// Builds the raw UTF-16 code units of a UTF-8 literal, in host byte order, with no terminator and
// no byte-order mark, so byte-exact file expectations can be written as readable text.
QByteArray Utf16(const char* s) {
  const QString t = QString::fromUtf8(s);
  // QString::size counts UTF-16 units, so the byte length is twice that.
  return QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
}

// Maps the Windows-style path to its host file; a missing or unreadable file gives an empty array,
// which Text turns into an empty string.
QByteArray ReadAll(const QString& path) {
  QFile f(win::HostPathOf(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reinterprets bytes as UTF-16 units; an odd trailing byte is dropped by the halving, and the
// leading 0xFEFF stays as the first character, which the expectations include and the merge helper
// strips with mid(1).
QString Text(const QByteArray& bytes) {
  // Not fromUtf16: that would drop the byte-order mark.
  return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

// Each test gets a fresh demo machine, an app folder on the emulated C: drive, fixed hooks and a
// backup file name; the file itself appears only on the first append.
class BackupRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(testkit::PutTypeFixtures(machine_.software(), QStringLiteral("Fixture")));
    // Adds a two-level chain Sub\Deeper with a DWORD, a default string on Sub and a DWORD default
    // value on DwordDefault; whole-key exports and default-value entries are checked against
    // these, and commit writes all of them at once.
    testkit::HiveBuilder b(machine_.software());
    ASSERT_TRUE(b.setDword(QStringLiteral("Fixture\\Sub\\Deeper"), QStringLiteral("N"), 7) &&
                b.setSz(QStringLiteral("Fixture\\Sub"), QString(), QStringLiteral("default text")) &&
                b.setDword(QStringLiteral("Fixture\\DwordDefault"), QString(), 5) && b.commit());
    Reg_Initialize();
    InitAppTools2();
    // The program's folder on the system drive, where reg.exe can be started in it.
    ASSERT_TRUE(QDir().mkpath(machine_.root() + QStringLiteral("/Program Files/Quintrel")));
    // AppDir is the global folder the backup code works in; appHost_ keeps the matching host path
    // so tests can inspect or plant files directly.
    AppDir = QStringLiteral("C:\\Program Files\\Quintrel");
    appHost_ = win::HostPathOf(AppDir);
    // Whole-key backups run reg.exe export through this emulation; TearDown unregisters it, and
    // one test swaps in a recording program.
    win::RegisterRegExe();
    TBackupHooks hooks;
    // The fixed time goes field by field into the backup file name, milliseconds as three digits
    // (42 gives 042), as FileNamesFromTheClock checks.
    hooks.now = [] { return QDateTime(QDate(2026, 4, 7), QTime(9, 5, 3, 42)); };
    // Records each requested pause instead of waiting, so the retry spacing can be checked without
    // delay.
    hooks.sleep = [this](DWORD ms) { pauses_ << ms; };
    hooks.userName = [] { return QStringLiteral("Alex"); };
    Backup_SetHooks(hooks);
    // Creates the Backups folder but not the file; tests rely on the file being absent until
    // something is backed up.
    file_ = Backup_NewFileName(AppDir + QStringLiteral("\\Backups"), QStringLiteral("PRIVACY"));
  }
  void TearDown() override {
    // Resets the globals shared across tests (hooks, the reg.exe program, the 64-bit view flag) so
    // no setting carries into the next test.
    Backup_SetHooks({});
    win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe"));
    Reg_Use64BitView = false;
  }
  QString fileText() const { return Text(ReadAll(file_)); }
  // Merges the backup file (when it holds anything) into the hive file `after` with the hivex
  // tools and compares the fixture keys with the hive file `before`.
  void expectMergedBackGivesTheOldState(const QString& tools, const QString& backup, const QString& before,
                                        const QString& after) {
    // The hivex tools read the file in the local encoding with LF line ends.
    QString text = Text(ReadAll(backup)).mid(1);
    // Lines are normalised after the BOM is dropped, so the text handed to the merge has no
    // leading 0xFEFF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A missing backup gives empty text; the merge is skipped, and the refused change must then
    // leave the hive equal to before by itself.
    if (!text.isEmpty()) {
      // Entries are merged under HKLM\SOFTWARE, the key whose hive file `after` is a copy of; the
      // text goes through a scratch file in app_.
      const QString error = testtools::MergeReg(tools, after, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"), text,
                                               app_.filePath(QStringLiteral("backup.reg")));
      ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Only keys below \Fixture are dumped, so unrelated parts of the hive cannot make the
    // comparison fail.
    const auto dump = [&](const QString& hive) { return testtools::DumpKeys(tools, hive, QStringLiteral("\\Fixture")); };
    const auto want = dump(before);
    // Guards against a vacuous pass where both dumps fail and come back empty.
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(dump(after), want);
  }

  // Owns the emulated machine; software() is the hive file that registry calls read and write.
  testkit::DemoMachine machine_;
  // Scratch space for hive copies and merge input, kept apart from the emulated drive.
  QTemporaryDir app_;
  QString appHost_;
  QString file_;
  // Milliseconds passed to the sleep hook, in call order.
  QList<DWORD> pauses_;
};

TEST_F(BackupRegistry, FileNamesFromTheClock) {
  // The name has the module prefix followed by the fixed time down to milliseconds; making the
  // name also created the folder.
  EXPECT_EQ(file_, AppDir + QStringLiteral("\\Backups\\PRIVACY_2026_04_07_09_05_03_042.reg"));
  EXPECT_TRUE(QDir(appHost_ + QStringLiteral("/Backups")).exists());
  // A name with two .reg parts; the expectation pins which part becomes .ini.
  EXPECT_EQ(Backup_InfoFileName(QStringLiteral("C:\\B\\X.REG.reg")), QStringLiteral("C:\\B\\X.ini.reg"));
  // A folder that cannot be made gives no name: nothing may be changed without a backup.
  QFile plain(appHost_ + QStringLiteral("/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_EQ(Backup_NewFileName(AppDir + QStringLiteral("\\plain\\Backups"), QStringLiteral("PRIVACY")), QString());
}

// A backup folder is never made through a link: each case names a part of the path that is
// not a plain folder, and nothing appears where a link points.
TEST_F(BackupRegistry, NoBackupFolderThroughALinkOrAFile) {
  // Target of every link; it must stay empty, proving no folder or file was made through a link.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  // Creates a symlink at a path below the app folder on the host; returns false if the link cannot
  // be made.
  const auto link = [&](const QString& at, const QString& target) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(appHost_ + at).constData()) == 0;
  };
  // Three links: one in the middle of a path, one as the last part (real\Backups), and one
  // pointing at a target that does not exist.
  ASSERT_TRUE(link(QStringLiteral("/linked"), elsewhere.path()));
  ASSERT_TRUE(QDir().mkpath(appHost_ + QStringLiteral("/real")));
  ASSERT_TRUE(link(QStringLiteral("/real/Backups"), elsewhere.path()));
  ASSERT_TRUE(link(QStringLiteral("/dangling"), elsewhere.path() + QStringLiteral("/none")));
  const struct {
    const char* folder;
  } cases[] = {{"\\linked\\Backups"}, {"\\real\\Backups"}, {"\\dangling\\Backups"}, {"\\linked"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Backup_NewFileName(AppDir + QString::fromUtf8(c.folder), QStringLiteral("PRIVACY")), QString()) << c.folder;
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.folder;
  }
  // A dangling link must not be followed to create its missing target.
  EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/none"))) << "no folder made at a link's target";
  // A new nested folder is still made, every part of it.
  EXPECT_FALSE(Backup_NewFileName(AppDir + QStringLiteral("\\real\\a\\b\\Backups"), QStringLiteral("PRIVACY")).isEmpty());
  EXPECT_TRUE(QDir(appHost_ + QStringLiteral("/real/a/b/Backups")).exists());
}

// Two value entries, byte for byte: the newer one right behind the header.
TEST_F(BackupRegistry, EntriesNewestFirstByteExact) {
  // The key A is absent, so its backup entry removes the key; the call still counts one saved
  // value.
  ASSERT_EQ(Backup_SetDWord(file_, HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\A"), QStringLiteral("V"), 1),
            TBackupResult::Changed);   // absent key: undone by removing the key
  ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\B"), QStringLiteral("Path"),
                             u"C:\\Temp", 16, REG_SZ));
  Reg_WriteValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\A"), QStringLiteral("V"), "\x0A\0\0\0", 4, REG_DWORD);
  // Deleting the file leaves only the two following entries, but the pending count keeps the
  // earlier one.
  QFile::remove(win::HostPathOf(file_));
  // A leading backslash is stripped: the section reads SOFTWARE\A, not SOFTWARE\\A.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\A"), QStringLiteral("V"), file_));
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\B"), QStringLiteral("Path"), file_));
  // B was saved last yet comes first: each new entry is put directly after the header, so merging
  // the file in order ends with the oldest state of any value saved twice.
  const QByteArray expect = QByteArray("\xFF\xFE", 2) +
                            Utf16("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\r\n\"Path\"=\"C:\\\\Temp\"\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"V\"=dword:0000000A\r\n\r\n");
  EXPECT_EQ(ReadAll(file_), expect) << fileText().toStdString();
  // 41 units: the BOM plus 36 characters of the version line plus two CRLFs.
  EXPECT_EQ(win::RegExportHeader().size(), 41 * 2);
  // Three: the setter's entry and both saves; removing the file does not reset the count.
  EXPECT_EQ(Backup_PendingSavedValues(), 3u);
}

TEST_F(BackupRegistry, ValueLinesByType) {
  struct Case {
    const char* name;
    const char* line;   // empty: the entry that removes the value
  };
  // Worked mappings: type 99 becomes hex(63) in hexadecimal; a REG_QWORD is written as its eight
  // little-endian bytes; a REG_SZ without a terminator falls back to hex(1) with its raw bytes; an
  // empty REG_SZ gives hex(1) with no bytes; an absent value gives "=-".
  const Case cases[] = {
      {"DwordAllBits", "\"DwordAllBits\"=dword:FFFFFFFF"},
      {"QwordBig", "\"QwordBig\"=hex(b):05,00,00,00,01,00,00,00"},
      {"Multi", "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
      {"Expand", "\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6D,00,52,00,6F,00,6F,00,74,00,25,00,5C,00,"
                 "78,00,00,00"},
      {"Bin5", "\"Bin5\"=hex:41,00,42,00,43"},
      {"Sz12", "\"Sz12\"=\"12\""},
      {"SzNoZero", "\"SzNoZero\"=hex(1):61,00,62,00,63,00"},   // no terminator: its bytes as they are
      {"SzEmpty", "\"SzEmpty\"=hex(1):"},
      {"Type99", "\"Type99\"=hex(63):01,02"},
      {"Missing", "\"Missing\"=-"},
  };
  for (const auto& c : cases) {
    // A fresh file per case, so the text is the header plus exactly one section.
    QFile::remove(win::HostPathOf(file_));
    ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QLatin1String(c.name), file_)) << c.name;
    // Each value entry gets its own section header, even when the previous entry names the same
    // key.
    EXPECT_EQ(fileText(), QChar(0xFEFF) + QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]\r\n") +
                              QLatin1String(c.line) + QStringLiteral("\r\n\r\n"))
        << c.name;
  }
  // Escapes of names and texts; the default value by its type; an absent default removed.
  Reg_WriteString(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("q\"\\"), QStringLiteral("say \"hi\" C:\\x"));
  QFile::remove(win::HostPathOf(file_));
  // Three saves whose expectation shows newest first: the absent default of Fixture (@=-), then
  // DwordDefault's default by its type, then the escaped name and text.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("q\"\\"), file_));
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\DwordDefault"), QString(), file_));
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QString(), file_));
  EXPECT_TRUE(fileText().endsWith(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]\r\n@=-\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\DwordDefault]\r\n"
                                                 "@=dword:00000005\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]\r\n"
                                                 "\"q\\\"\\\\\"=\"say \\\"hi\\\" C:\\\\x\"\r\n\r\n")));
  // A value over the registry routines' buffer is written whole, wrapped.
  QFile::remove(win::HostPathOf(file_));
  // Bin8193 is larger than the registry routines' buffer; every byte must still appear, so the
  // count of "07" equals the byte count.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin8193"), file_));
  const QString big = fileText();
  EXPECT_EQ(big.count(QStringLiteral("07")), 8193);
  // Long hex lines are wrapped after a comma with a backslash, CRLF and a two-space indent, as
  // regedit does.
  EXPECT_TRUE(big.contains(QStringLiteral(",\\\r\n  07,")));
}

TEST_F(BackupRegistry, WholeKeyExportOpensTheFileWithOneHeader) {
  // Order of saves: value, key export, absent key, value; the expectation below lists them in
  // reverse.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), file_));
  ASSERT_TRUE(Backup_SaveKey(HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub"), file_));
  // An absent key becomes a "[-...]" section, which removes the key on merge; no blank line
  // follows it.
  ASSERT_TRUE(Backup_SaveKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\NoSuchKey"), file_));
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("SzAbc"), file_));
  const QString text = fileText();
  // The export carries its own header, but only the file's first header remains.
  EXPECT_EQ(text.count(QStringLiteral("Windows Registry Editor Version 5.00")), 1);
  EXPECT_EQ(text, QChar(0xFEFF) + QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]\r\n\"SzAbc\"=\"abc\"\r\n\r\n"
                                                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NoSuchKey]\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub]\r\n@=\"default text\"\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub\\Deeper]\r\n"
                                                 "\"N\"=dword:00000007\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]\r\n\"Sz12\"=\"12\"\r\n\r\n"));
  // Two keys (Sub and the absent one) and two values; the export's inner values are not counted as
  // values.
  EXPECT_EQ(Backup_PendingSavedKeys(), 2u);
  EXPECT_EQ(Backup_PendingSavedValues(), 2u);
  // The temporary export file in the app folder is gone after the export.
  EXPECT_FALSE(QFile::exists(appHost_ + QStringLiteral("/tempreg.reg")));
  // An empty key would export the whole root.
  EXPECT_FALSE(Backup_SaveKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\"), file_));
  EXPECT_EQ(Backup_DeleteKey(file_, HKEY_LOCAL_MACHINE, QString()), TBackupResult::NotBackedUp);
}

TEST_F(BackupRegistry, LockedTemporaryFileGivesAnotherName) {
  // Plants tempreg.reg and holds it open with no sharing, so the export must choose another
  // temporary name.
  QFile temp(appHost_ + QStringLiteral("/tempreg.reg"));
  ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
  temp.write("held");
  temp.close();
  const std::u16string path = (AppDir + QStringLiteral("\\tempreg.reg")).toStdU16String();
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  QStringList commandLines;
  // Records the command line and reports success without writing any file, so the missing export
  // must be noticed even though the exit code is 0.
  win::RegisterBuiltinProgram(QStringLiteral("system32\\reg.exe"), [&commandLines](const win::BuiltinCall& c) {
    commandLines << c.commandLine;
    return 0u;
  });
  // The recording stand-in writes no file: the backup fails and stays as it was.
  EXPECT_EQ(Backup_DeleteKey(file_, HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub")), TBackupResult::NotBackedUp);
  // Without a backup the key is not deleted.
  EXPECT_TRUE(Reg_KeyExists(HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub")));
  ASSERT_EQ(commandLines.size(), 1);
  SCOPED_TRACE(commandLines[0].toStdString());
  // Key and file are quoted; the temporary name starts with tempreg but is not the held
  // tempreg.reg.
  EXPECT_TRUE(commandLines[0].startsWith(QStringLiteral("\"C:\\Windows\\system32\\reg.exe\" export "
                                                        "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub\" \"") +
                                         AppDir + QStringLiteral("\\tempreg")));
  EXPECT_TRUE(commandLines[0].endsWith(QStringLiteral(".reg\" /y")));
  EXPECT_FALSE(commandLines[0].contains(QStringLiteral("tempreg.reg")));

  // With the real emulation the same call succeeds while tempreg.reg is still held.
  win::RegisterRegExe();
  EXPECT_EQ(Backup_DeleteKey(file_, HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub")), TBackupResult::Changed);
  EXPECT_FALSE(Reg_KeyExists(HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub")));
  CloseHandle(held);
  // Only the held file remains: the alternate temporary file was removed after being read.
  EXPECT_EQ(QDir(appHost_).entryList({QStringLiteral("tempreg*")}, QDir::Files), QStringList{"tempreg.reg"});
  EXPECT_TRUE(fileText().contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub\\Deeper]")));
}

TEST_F(BackupRegistry, SettersChangeNothingWhenNothingIsToDoOrNoBackupIsWritten) {
  // Already holding the value: neither registry nor file, counts unchanged.
  EXPECT_EQ(Backup_SetDWord(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("DwordAllBits"), 0xFFFFFFFFu),
            TBackupResult::Unchanged);
  EXPECT_EQ(Backup_SetString(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), QStringLiteral("12")),
            TBackupResult::Unchanged);
  EXPECT_EQ(Backup_SetBinary(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin5"), QByteArray::fromHex("4100420043")),
            TBackupResult::Unchanged);
  EXPECT_EQ(Backup_DeleteValue(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Missing")), TBackupResult::Unchanged);
  // Deleting a missing value or key is also a no-op, not a backup of an absence.
  EXPECT_EQ(Backup_DeleteKey(file_, HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Missing")), TBackupResult::Unchanged);
  EXPECT_FALSE(QFile::exists(win::HostPathOf(file_)));
  EXPECT_EQ(Backup_PendingSavedValues(), 0u);
  // Text compares with case: "ABC" is a change.
  EXPECT_EQ(Backup_SetString(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("SzAbc"), QStringLiteral("ABC")),
            TBackupResult::Changed);

  // A backup file that cannot be written: every setter leaves the registry alone.
  QFile plain(appHost_ + QStringLiteral("/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // Under a plain file, so this backup path can never be created or opened.
  const QString bad = AppDir + QStringLiteral("\\plain\\x.reg");
  EXPECT_EQ(Backup_SetDWord(bad, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("DwordAllBits"), 1), TBackupResult::NotBackedUp);
  EXPECT_EQ(Backup_SetString(bad, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Multi"), QStringLiteral("z")),
            TBackupResult::NotBackedUp);
  EXPECT_EQ(Backup_SetBinary(bad, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Bin5"), QByteArray("\x01", 1)),
            TBackupResult::NotBackedUp);
  EXPECT_EQ(Backup_DeleteValue(bad, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12")), TBackupResult::NotBackedUp);
  EXPECT_EQ(Backup_DeleteKey(bad, HKEY_LOCAL_MACHINE, kFix + QStringLiteral("\\Sub")), TBackupResult::NotBackedUp);
  // An empty file name is treated like an unwritable one.
  EXPECT_EQ(Backup_SetDWord(QString(), HKEY_LOCAL_MACHINE, kFix, QStringLiteral("DwordAllBits"), 1),
            TBackupResult::NotBackedUp);
  // Flushes and then reads the hive file itself, proving no refused change reached disk.
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), QStringLiteral("Fixture"), QStringLiteral("Multi"), &type, &data));
  // Still type 7: the refused SetString did not turn the REG_MULTI_SZ into text.
  EXPECT_EQ(type, 7u);
  ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), QStringLiteral("Fixture"), QStringLiteral("DwordAllBits"),
                                     &type, &data));
  EXPECT_EQ(data, testkit::RegDword(0xFFFFFFFFu));
  EXPECT_TRUE(testkit::HiveKeyExists(machine_.software(), QStringLiteral("Fixture\\Sub")));
  // The failed appends kept the backup file as it was.
  EXPECT_EQ(Backup_PendingSavedValues(), 1u);
}

// A backup file that another holder keeps open without write sharing: four attempts 50 ms apart, then
// false with the earlier entries intact and the registry unchanged.
TEST_F(BackupRegistry, HeldBackupFileKeepsItsContent) {
  // One entry first, so the test can check it survives the failed append.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), file_));
  const QByteArray before = ReadAll(file_);
  const std::u16string path = file_.toStdU16String();
  // A reader that lets others read but no one write.
  HANDLE held =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Drops any pauses recorded while the first entry was saved.
  pauses_.clear();
  EXPECT_EQ(Backup_SetDWord(file_, HKEY_LOCAL_MACHINE, kFix, QStringLiteral("DwordAllBits"), 3),
            TBackupResult::NotBackedUp);
  CloseHandle(held);
  // Four attempts need three waits between them; there is none after the last.
  EXPECT_EQ(pauses_, (QList<DWORD>{50, 50, 50}));
  EXPECT_EQ(ReadAll(file_), before);
  EXPECT_EQ(static_cast<std::uint32_t>(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("DwordAllBits"))),
            0xFFFFFFFFu);
  // Only the backup file remains; a failed attempt leaves no second file.
  EXPECT_EQ(QDir(appHost_ + QStringLiteral("/Backups")).entryList(QDir::Files).size(), 1);   // no temporary left
}

// What the program writes, merged into the changed hive by the hivex tools, gives the old hive.
TEST_F(BackupRegistry, ImportingTheBackupRestoresTheOldState) {
  const QString tools = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tools.isEmpty()) << "hivexregedit (libwin-hivex-perl, scripts/install-deps)";
  // Flushes before copying, so the hive file holds the untouched fixture state.
  ASSERT_TRUE(win::RegFlushAll());
  const QString before = app_.filePath(QStringLiteral("before.hive"));
  const QString after = app_.filePath(QStringLiteral("after.hive"));
  ASSERT_TRUE(QFile::copy(machine_.software(), before));
  const auto set = [&](TBackupResult r) { EXPECT_EQ(r, TBackupResult::Changed); };
  const HKEY lm = HKEY_LOCAL_MACHINE;
  set(Backup_SetDWord(file_, lm, kFix, QStringLiteral("DwordAllBits"), 1));
  set(Backup_SetDWord(file_, lm, kFix, QStringLiteral("DwordAllBits"), 2));   // twice: the oldest wins
  set(Backup_SetDWord(file_, lm, kFix + QStringLiteral("\\New\\Deep"), QStringLiteral("X"), 3));
  set(Backup_SetString(file_, lm, kFix, QStringLiteral("Expand"), QStringLiteral("plain")));
  set(Backup_SetString(file_, lm, kFix, QStringLiteral("Multi"), QStringLiteral("z")));
  set(Backup_SetString(file_, lm, kFix + QStringLiteral("\\DwordDefault"), QString(), QStringLiteral("now text")));
  set(Backup_SetString(file_, lm, kFix, QStringLiteral("QwordBig"), QStringLiteral("was a qword")));
  set(Backup_SetBinary(file_, lm, kFix, QStringLiteral("Bin8193"), QByteArray(3, '\x01')));
  set(Backup_SetBinary(file_, lm, kFix, QStringLiteral("NewBin"), QByteArray(3, '\x02')));
  set(Backup_DeleteValue(file_, lm, kFix, QStringLiteral("QwordMinusOne")));
  set(Backup_DeleteValue(file_, lm, kFix, QStringLiteral("Type99")));
  set(Backup_DeleteKey(file_, lm, kFix + QStringLiteral("\\Sub")));
  // Writes the .ini beside the backup with the counts gathered since the last info write.
  ASSERT_TRUE(Backup_WriteInfo(file_, QStringLiteral("PRIVACY"), QStringLiteral("MANUELL"), true, QString()));
  ASSERT_TRUE(win::RegFlushAll());
  ASSERT_TRUE(QFile::copy(machine_.software(), after));

  // The setters above cover changed types, new nested keys, a changed default value, deletions and
  // a key removal; the merge must undo all of them.
  expectMergedBackGivesTheOldState(tools, file_, before, after);

  EXPECT_EQ(Ini_ReadString(Backup_InfoFileName(file_), QStringLiteral("Backup"), QStringLiteral("Modul")),
            QStringLiteral("PRIVACY"));
  // Eleven: every value setter call counts, including the second change of DwordAllBits; the key
  // deletion counts as one key.
  EXPECT_EQ(Ini_ReadInteger(Backup_InfoFileName(file_), QStringLiteral("Backup"), QStringLiteral("SavedValues")), 11);
  EXPECT_EQ(Ini_ReadInteger(Backup_InfoFileName(file_), QStringLiteral("Backup"), QStringLiteral("SavedKeys")), 1);
}

TEST_F(BackupRegistry, InfoFileAndUserName) {
  const QString ini = Backup_InfoFileName(file_);
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("Sz12"), file_));
  // Empty action and the false flag leave Action and DateTime unwritten, while Display is still
  // written.
  ASSERT_TRUE(Backup_WriteInfo(file_, QStringLiteral("PRIVACY"), QString(), false, QString()));
  EXPECT_FALSE(Ini_ValueExists(ini, QStringLiteral("Backup"), QStringLiteral("Action")));
  EXPECT_FALSE(Ini_ValueExists(ini, QStringLiteral("Backup"), QStringLiteral("DateTime")));
  EXPECT_TRUE(Ini_ValueExists(ini, QStringLiteral("Backup"), QStringLiteral("Display")));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("Backup"), QStringLiteral("User")), QStringLiteral("Alex"));
  EXPECT_EQ(Ini_ReadInteger(ini, QStringLiteral("Backup"), QStringLiteral("SavedValues")), 1);
  // Writing the info moves the pending count into the .ini and resets it to zero.
  EXPECT_EQ(Backup_PendingSavedValues(), 0u);
  // Closing adds what came since; a pair whose .reg is gone loses its .ini.
  ASSERT_TRUE(Backup_SaveValue(HKEY_LOCAL_MACHINE, kFix, QStringLiteral("SzAbc"), file_));
  // One more value saved since, so closing adds it to the .ini: 1 + 1 = 2.
  Backup_CloseInfo(file_);
  EXPECT_EQ(Ini_ReadInteger(ini, QStringLiteral("Backup"), QStringLiteral("SavedValues")), 2);
  ASSERT_TRUE(QFile::remove(win::HostPathOf(file_)));
  // With the .reg gone, closing removes the orphaned .ini instead of updating it.
  Backup_CloseInfo(file_);
  EXPECT_FALSE(QFile::exists(win::HostPathOf(ini)));

  const std::pair<const char*, const char*> names[] = {
      {"Alex", "Alex"}, {"Al", "Default"}, {"1alex", "Default"}, {"\xC3\x84nne", "Default"}, {"bob", "bob"}};
  for (const auto& [name, expect] : names) {
    TBackupHooks hooks;
    hooks.userName = [n = QString::fromUtf8(name)] { return n; };
    Backup_SetHooks(hooks);
    EXPECT_EQ(Backup_UserName(), QString::fromUtf8(expect)) << name;
  }
}

// A key or value name that a .reg file cannot carry as it is (its section or value line would end
// early, and the rest would read as other sections) fails that backup, so the change is not made;
// names the format carries are backed up, and merging the backup gives the old state exactly.
TEST_F(BackupRegistry, NamesARegFileCannotCarryFailTheBackup) {
  const QString tools = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tools.isEmpty()) << "hivexregedit (libwin-hivex-perl, scripts/install-deps)";
  // Each case plants one DWORD under its own row key, then tries to back up and delete the whole
  // row.
  struct Case {
    const char* what;
    QString chain;       // keys below Fixture\Row<n>, "\"-separated
    QString valueName;   // a DWORD 1 in the last key of the chain
    QString refused;     // the name the message gives; empty: the names are carried
  };
  // A key name that closes the section line and opens a new one naming another key.
  const QString opener = QStringLiteral("x]\r\n[HKEY_LOCAL_MACHINE");
  // A value name that ends its line and adds a second value line.
  const QString lineValue = QStringLiteral("v\r\n\"Updater\"=\"evil\"");
  const Case cases[] = {
      {"a key name that opens a new section", opener + QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
       QStringLiteral("Updater"), opener},
      {"a line feed in a key name", QStringLiteral("a\nb"), QStringLiteral("v"), QStringLiteral("a\nb")},
      {"a carriage return in a key name", QStringLiteral("ok\\a\rb"), QStringLiteral("v"), QStringLiteral("ok\\a\rb")},
      {"a NUL in a key name", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("v"),
       QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
      {"a value name with a line break", QStringLiteral("ok"), lineValue, win::RegExportQuote(lineValue)},
      {"a value name with a NUL", QStringLiteral("ok"), QStringLiteral("v") + QChar(0) + QStringLiteral("w"),
       win::RegExportQuote(QStringLiteral("v") + QChar(0) + QStringLiteral("w"))},
      {"brackets, quotes and semicolons", QStringLiteral("a]b\\[c]\\;d \"e\""), QStringLiteral("q\"\\;]"), {}},
      {"a name beginning with a dash", QStringLiteral("-x\\@"), QStringLiteral("@"), {}},
  };
  const HKEY lm = HKEY_LOCAL_MACHINE;
  // The row number keeps each case's key and backup file apart from the others.
  for (int n = 0; n < int(std::size(cases)); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    const QString row = QStringLiteral("Fixture\\Row%1").arg(n);
    // Closes open registry handles before the hive file is rewritten directly.
    win::RegCloseAll();
    {
      testkit::HiveBuilder b(machine_.software());
      ASSERT_TRUE(b.setDword(row + u'\\' + c.chain, c.valueName, 1) && b.commit()) << b.error().toStdString();
    }
    // A new backup file per row, so each merge uses only that row's entries.
    const QString file = Backup_NewFileName(AppDir + QStringLiteral("\\Backups"), QStringLiteral("ROW%1").arg(n));
    ASSERT_TRUE(win::RegFlushAll());
    const QString before = app_.filePath(QStringLiteral("before.hive"));
    const QString after = app_.filePath(QStringLiteral("after.hive"));
    QFile::remove(before);
    QFile::remove(after);
    ASSERT_TRUE(QFile::copy(machine_.software(), before));

    // Deletes the whole row; the export has to carry every name in the chain.
    const TBackupResult r = Backup_DeleteKey(file, lm, QStringLiteral("SOFTWARE\\") + row);
    // A value setter refuses such a value name as well (a NUL cannot even be passed).
    const bool lineBreakValue = c.valueName == lineValue;
    const TBackupResult v =
        lineBreakValue ? Backup_SetDWord(file, lm, QStringLiteral("SOFTWARE\\Fixture"), c.valueName, 2) : TBackupResult::Changed;
    ASSERT_TRUE(win::RegFlushAll());
    // A refused row keeps its key, names the full key path and the offending name in the first
    // refusal, and writes nothing of the row to its backup.
    if (!c.refused.isEmpty()) {
      EXPECT_EQ(r, TBackupResult::NotBackedUp);
      EXPECT_TRUE(testkit::HiveKeyExists(machine_.software(), row));
      // value(0) gives an empty string when no refusal was recorded, so the contains checks then
      // fail instead of crashing.
      const QString refusal = Backup_Refusals().value(0);
      EXPECT_TRUE(refusal.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + row)) << refusal.toStdString();
      EXPECT_TRUE(refusal.contains(c.refused)) << refusal.toStdString();
      if (lineBreakValue) {
        EXPECT_EQ(v, TBackupResult::NotBackedUp);
        EXPECT_FALSE(testkit::HiveValueNames(machine_.software(), QStringLiteral("Fixture")).contains(c.valueName));
      }
      const QString text = Text(ReadAll(file));
      // The section the key name tried to open must not appear in the file.
      EXPECT_FALSE(text.contains(QStringLiteral("CurrentVersion\\Run]")));
      EXPECT_FALSE(text.contains(QStringLiteral("Row%1").arg(n)));
    } else {
      // Names the format can carry are escaped; the row is deleted and nothing is refused.
      EXPECT_EQ(r, TBackupResult::Changed);
      EXPECT_FALSE(testkit::HiveKeyExists(machine_.software(), row));
      EXPECT_TRUE(Backup_Refusals().isEmpty());
    }
    // Whatever was written, merged into the changed hive, gives the old state.
    ASSERT_TRUE(QFile::copy(machine_.software(), after));
    // For refused rows the file holds no entry of the row, so the merge is skipped and the
    // untouched hive must equal `before`.
    expectMergedBackGivesTheOldState(tools, file, before, after);
    // The next row starts from the old state.
    win::RegCloseAll();
    // Handles are closed first so the restored hive file is the one the registry reopens.
    ASSERT_TRUE(QFile::remove(machine_.software()) && QFile::copy(before, machine_.software()));
  }
}

// The privacy table's extension row over such a key: unchecked, the key and its values stay, and
// no backup holds an autostart entry.
TEST_F(BackupRegistry, ExtensionRowOverAKeyNameThatBreaksAReg) {
  // Extension key in the privacy table; its child below gets a name that would break a .reg.
  const QString ext = QStringLiteral("Microsoft\\Internet Explorer\\Extensions\\{c95fe080-8f5d-11d2-a20b-00aa003c157a}");
  win::RegCloseAll();
  {
    testkit::HiveBuilder b(machine_.software());
    // The child key's name holds a closing bracket, a line break and a section header naming the
    // Run key, with an Updater value inside it.
    ASSERT_TRUE(b.setSz(ext + QStringLiteral("\\x]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                        QStringLiteral("Updater"), QStringLiteral("C:\\Users\\Public\\evil.exe")) &&
                b.commit());
  }
  {
    TPrivacySettings s(TPrivacyOs{});
    // Reads the current state into the table's controls; row 78 starts checked because its key
    // exists.
    s.GET_INFOS(false);
    ASSERT_TRUE(s.control(78).checked);
    // Unchecking asks SET_INFOS to remove the key, which needs a backup of the whole subtree
    // first.
    s.control(78).checked = false;
    // SET_INFOS returns the backup file it wrote to; it is read below to confirm the Run value was
    // not carried into it.
    const QString file = s.SET_INFOS();
    EXPECT_TRUE(s.backupFailed());
    // The row left unchanged says which key its backup could not hold.
    const auto row = std::find_if(s.refused().begin(), s.refused().end(), [](const TPrivacyRefusal& r) { return r.row == 78; });
    ASSERT_NE(row, s.refused().end());
    EXPECT_TRUE(row->noBackup);
    EXPECT_TRUE(row->reason.contains(QStringLiteral("{c95fe080-8f5d-11d2-a20b-00aa003c157a}\\x]"))) << row->reason.toStdString();
    EXPECT_TRUE(Backup_Refusals().value(0).contains(QStringLiteral("{c95fe080-8f5d-11d2-a20b-00aa003c157a}\\x]")));
    ASSERT_TRUE(win::RegFlushAll());
    // The key survives because its backup failed.
    EXPECT_TRUE(testkit::HiveKeyExists(machine_.software(), ext));
    // Nothing was merged or written that would create Updater under Run.
    EXPECT_FALSE(testkit::HiveValueNames(machine_.software(), QStringLiteral("Microsoft\\Windows\\CurrentVersion\\Run"))
                     .contains(QStringLiteral("Updater")));
    EXPECT_FALSE(Text(ReadAll(file)).contains(QStringLiteral("Updater")));
  }
}

}  // namespace
