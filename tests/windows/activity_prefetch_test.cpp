// The prefetch source over real-format compressed prefetch files in the demo system's
// Windows\Prefetch folder (checked with sccainfo where it is installed).
#include "activity_fixture.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/ntcompress.h"
#include "testkit/pinned_zone.h"
#include "testkit/prefetch_builder.h"
#include "windows/nogui_Activity_prefetch.h"
#include "platform/win/test_hooks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QStandardPaths>

using namespace activitytest;

namespace {

// Volume prefix of the prefetch paths, built from the serial A1B2C3D4. SetUp gives drive C: the
// serial A1B2-C3D4, which is why the tests expect paths under this prefix to come back under "C:".
const QString kVolume = testkit::PrefetchVolumePath(QStringLiteral("A1B2C3D4"));
const QString kEditor = kVolume + QStringLiteral("\\WINDOWS\\SYSTEM32\\QXEDIT.EXE");
// The first run as a FILETIME count of 100 ns ticks at 08:15 UTC. RunCountsSlotsAndPaths expects
// it back as 09:15 local while its PinnedZone is alive.
const std::int64_t kMar1 = std::int64_t(testkit::FileTimeFromIso(QStringLiteral("2024-03-01T08:15:00Z")));

using testkit::PinnedZone;

// Default spec: version 30, count 7 and one filled run-time slot. The program's own path sits
// between two DLLs, so the source must find it by its name rather than by its position in the
// list.
testkit::PrefetchSpec Editor(std::uint32_t version = 30, std::uint32_t count = 7) {
  testkit::PrefetchSpec s;
  s.version = version;
  s.executable = QStringLiteral("QXEDIT.EXE");  // a program the demo system does not have
  s.runCount = count;
  s.files = {kVolume + QStringLiteral("\\WINDOWS\\SYSTEM32\\NTDLL.DLL"), kEditor,
             kVolume + QStringLiteral("\\WINDOWS\\SYSTEM32\\KERNEL32.DLL")};
  s.runTimes[0] = kMar1;
  return s;
}

class PrefetchSource : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    // A fixed serial for drive C:, as the volume part of the prefetch paths names it.
    saved_ = win::Machine();
    win::MachineSettings m = saved_;
    m.drives[0].serial = QStringLiteral("A1B2-C3D4");
    win::SetMachine(m);
    // Fixed texts make Description and Info predictable; for example, a count of 9 gives Info "9
    // runs".
    MESSAGE_ACTIVITY_TYP_PREFETCH = QStringLiteral("Prefetch");
    MESSAGE_ACTIVITY_PREFETCH_RUNTIMES = QStringLiteral("runs");
  }
  void TearDown() override {
    // Some tests create this target, and it must be missing again when the next test starts.
    QFile::remove(Host(QStringLiteral("Windows\\System32\\qxedit.exe")));
    win::SetMachine(saved_);
    ProjectMessages_Reset();
    ActivityMachine::TearDown();
  }
  // Writes into the demo system's Prefetch folder, replacing any earlier file of that name. EXPECT
  // is used instead of ASSERT because gtest's ASSERT only works in functions returning void.
  QString Put(const QString& name, const QByteArray& bytes) const {
    const QString path = Host(QStringLiteral("Windows\\Prefetch\\") + name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // The name comes from PrefetchFileName, so specs with the same program and hash overwrite one
  // file. The loops below rely on this to get exactly one item per case.
  QString Put(const testkit::PrefetchSpec& s) const {
    return Put(testkit::PrefetchFileName(s), testkit::BuildPrefetchFile(s));
  }
  // Runs Search_prefetch once over every file in the folder. ignoreHash sets
  // FLAG_PrefetchIgnoreHash, and UserName is the value each item is expected to carry.
  std::vector<TActivityNodeData> Run(bool ignoreHash = false) const {
    std::vector<TActivityNodeData> items;
    TActivitySourceContext ctx = Collect(items);
    ctx.Flags.FLAG_PrefetchIgnoreHash = ignoreHash;
    ctx.UserName = QStringLiteral("Alex");
    Search_prefetch(ctx);
    return items;
  }

  win::MachineSettings saved_;
};

TEST_F(PrefetchSource, SccainfoReadsTheBuiltFiles) {
  // The check against the external reader only runs where sccainfo is on the PATH.
  const QString sccainfo = QStandardPaths::findExecutable(QStringLiteral("sccainfo"));
  if (sccainfo.isEmpty())
    GTEST_SKIP() << "sccainfo (libscca-utils) is not installed";
  // Three forms are checked: version 26, version 30, and version 30 with longInformation. Each one
  // overwrites the same file.
  for (const auto& [version, longInformation] : {std::pair{26u, false}, {30u, false}, {30u, true}}) {
    // A count of 42 is easy to spot in sccainfo's text output.
    testkit::PrefetchSpec file42 = Editor(version, 42);
    file42.longInformation = longInformation;
    const QString file = Put(file42);
    QProcess p;
    p.start(sccainfo, {file});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("QXEDIT.EXE"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("42"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("\\WINDOWS\\SYSTEM32\\KERNEL32.DLL"))) << qPrintable(out);
  }
}

// Plain records count too: Windows 8 and 8.1 write version 26 uncompressed.
TEST_F(PrefetchSource, OnlyFilesOfTheRightSizeAndVersionGiveItems) {
  // The uncompressed record. The cases show that the source accepts it plain for versions 26 and
  // 30.
  const QByteArray record = testkit::BuildPrefetchRecord(Editor());
  QByteArray v23 = record;
  // Byte 0 is changed to 23, turning an otherwise valid record into version 23.
  v23[0] = 23;
  QByteArray padded = testkit::BuildPrefetchFile(Editor());
  // Zero padding up to exactly kPrefetchMaxFileSize. The two 4 MiB cases show that this size is
  // still read and one byte more is not.
  padded.append(QByteArray(qsizetype(kPrefetchMaxFileSize) - padded.size(), '\0'));
  struct Case {
    const char* name;
    QByteArray file;
    bool read;        // passes the size test: a decompression line or items may follow
    bool items;
    bool failureLine;  // "***RtlDecompressBufferEx failed!"
  };
  const Case cases[] = {
      {"plain version 30", record, true, true, false},
      {"plain version 26", testkit::BuildPrefetchRecord(Editor(26)), true, true, false},
      {"plain version 23", v23, true, false, false},
      {"neither signature", QByteArray("XXXXYYYY") + record.mid(8), true, false, false},
      {"version 23", testkit::CompressPrefetch(v23), true, false, false},
      {"84 bytes", testkit::BuildPrefetchFile(Editor()).left(84), false, false, false},
      {"85 bytes", testkit::BuildPrefetchFile(Editor()).left(85), true, false, true},
      {"exactly 4 MiB", padded, true, true, false},
      {"over 4 MiB", padded + QByteArray(1, '\0'), false, false, false},
      {"version 26", testkit::BuildPrefetchFile(Editor(26)), true, true, false},
  };
  // All cases share one file name, so each write replaces the previous case's file.
  for (const Case& c : cases) {
    Put(QStringLiteral("CASE.EXE-00000001.pf"), c.file);
    // Collects the debug lines written during Run. The 84-byte file fails the size test and writes
    // nothing, while the 85-byte file passes it and then fails decompression.
    win::DebugCapture lines;
    const auto items = Run();
    EXPECT_EQ(!items.empty(), c.items) << c.name;
    EXPECT_EQ(lines.contains(QStringLiteral("***RtlDecompressBufferEx failed! final_size=")), c.failureLine) << c.name;
    // Files that fail the size test must stay silent: neither the 84-byte file nor the oversized
    // file leaves any line.
    if (!c.read) {
      EXPECT_TRUE(lines.lines().isEmpty()) << c.name;
    }
  }
}

TEST_F(PrefetchSource, RunCountsSlotsAndPaths) {
  // Alive for the whole test; the local times expected below assume it.
  PinnedZone zone;
  testkit::PrefetchSpec three = Editor(30, 9);
  // 36,000,000,000 ticks of 100 ns make 3,600 s.
  three.runTimes[3] = kMar1 + 36000000000LL;  // one hour later
  // Two hours after slot 0. With slots 0, 3 and 7 filled, the source gives three items although
  // the count is 9: one item per filled slot, not one per run.
  three.runTimes[7] = kMar1 + 72000000000LL;
  Put(three);
  const auto items = Run();
  ASSERT_EQ(items.size(), 3u);
  for (const auto& d : items) {
    EXPECT_EQ(d.Typ, activity_prefetch);
    EXPECT_EQ(d.Description, QStringLiteral("Prefetch"));
    EXPECT_EQ(d.Count, 9);
    EXPECT_EQ(d.Info, QStringLiteral("9 runs"));
    EXPECT_EQ(d.UserName, QStringLiteral("Alex"));
    EXPECT_TRUE(d.DataSource.endsWith(QStringLiteral("\\Prefetch\\QXEDIT.EXE-12345678.pf"))) << qPrintable(d.DataSource);
    // The target is missing: the prefetch form with the drive letter.
    EXPECT_EQ(d.FileName, QStringLiteral("QXEDIT.EXE"));
    EXPECT_EQ(d.Path, QStringLiteral("C:\\WINDOWS\\SYSTEM32"));
  }
  // Slot 0 at 08:15 UTC comes back as 09:15 and slot 7 at 10:15 UTC as 11:15, so the items follow
  // slot order.
  EXPECT_EQ(QDateTimeFromDateTime(items[0].Time), QDateTime(QDate(2024, 3, 1), QTime(9, 15)));
  EXPECT_EQ(QDateTimeFromDateTime(items[2].Time), QDateTime(QDate(2024, 3, 1), QTime(11, 15)));

  // With the target on disk: its spelling there.
  QFile exe(Host(QStringLiteral("Windows\\System32\\qxedit.exe")));
  ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
  exe.close();
  const auto spelt = Run();
  ASSERT_EQ(spelt.size(), 3u);
  EXPECT_EQ(spelt[0].FileName, QStringLiteral("qxedit.exe"));
  EXPECT_EQ(spelt[0].Path, QStringLiteral("C:\\Windows\\System32"));
}

TEST_F(PrefetchSource, CountOffsetsFollowTheVersionAndMissingPathsKeepTheName) {
  struct Case {
    const char* name;
    std::uint32_t version;
    QStringList files;
    const char* fileName;
    const char* path;
    bool longInformation = false;
  };
  const Case cases[] = {
      {"version 30", 30, {kEditor}, "QXEDIT.EXE", "C:\\WINDOWS\\SYSTEM32"},
      // The form of version 30 that Windows 10 wrote until about 2019: the count at byte 208.
      {"version 30, long information", 30, {kEditor}, "QXEDIT.EXE", "C:\\WINDOWS\\SYSTEM32", true},
      {"version 26", 26, {kEditor}, "QXEDIT.EXE", "C:\\WINDOWS\\SYSTEM32"},
      {"no string ends in the name", 30, {kVolume + QStringLiteral("\\WINDOWS\\SYSTEM32\\QXEDIT.EXE.MUI")},
       "QXEDIT.EXE", ""},
      {"case differs", 30, {kVolume + QStringLiteral("\\Windows\\qxedit.exe")}, "QXEDIT.EXE", ""},
      {"empty string ends the walk", 30, {QString(), kEditor}, "QXEDIT.EXE", ""},
      {"unknown volume", 30, {QStringLiteral("\\VOLUME{01d8a1b2c3d4e5f6-0badf00d}\\APPS\\QXEDIT.EXE")},
       "QXEDIT.EXE", "\\VOLUME{01d8a1b2c3d4e5f6-0badf00d}\\APPS"},
  };
  for (const Case& c : cases) {
    // A count of 5 + version gives 35 for version 30 and 31 for version 26, so each version's
    // count differs from the others.
    testkit::PrefetchSpec s = Editor(c.version, 5 + c.version);
    // The cases show that a path is kept only from an entry that ends exactly, case included, in
    // the program name. An empty entry stops the walk before kEditor is reached.
    s.files = c.files;
    s.longInformation = c.longInformation;
    // Program and hash stay the same, so each case replaces the previous file and gives a single
    // item.
    Put(s);
    const auto items = Run();
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].Count, std::int32_t(5 + c.version)) << c.name;
    EXPECT_EQ(items[0].FileName, QString::fromUtf8(c.fileName)) << c.name;
    EXPECT_EQ(items[0].Path, QString::fromUtf8(c.path)) << c.name;
  }
}

TEST_F(PrefetchSource, IgnoringTheHashSumsTheCountsOfOneProgram) {
  testkit::PrefetchSpec a = Editor(30, 4);
  testkit::PrefetchSpec b = Editor(30, 6);
  // The second hash gives b its own file. Slot 1, one tick after slot 0, gives b two items, so
  // separate mode yields 1 + 2 + 1 = 4.
  b.hash = 0xABCDEF01;
  b.runTimes[1] = kMar1 + 1;
  testkit::PrefetchSpec other = Editor(30, 3);
  other.executable = QStringLiteral("CALC.EXE");
  other.hash = 0x11111111;
  other.files = {kVolume + QStringLiteral("\\WINDOWS\\SYSTEM32\\CALC.EXE")};
  Put(a);
  Put(b);
  Put(other);
  const auto separate = Run(false);
  ASSERT_EQ(separate.size(), 4u);
  // With hashes ignored there are still four items, but each editor item carries 4 + 6 = 10.
  const auto summed = Run(true);
  ASSERT_EQ(summed.size(), 4u);
  for (const auto& d : summed) {
    const bool editor = d.FileName == QStringLiteral("QXEDIT.EXE");
    EXPECT_EQ(d.Count, editor ? 10 : 3) << qPrintable(d.DataSource);
    EXPECT_EQ(d.Info, QString::number(editor ? 10 : 3) + QStringLiteral(" runs"));
  }
  // When hashes count, only a's single item has count 4; b's two items show 6.
  int fours = 0;
  for (const auto& d : separate)
    fours += d.Count == 4;
  EXPECT_EQ(fours, 1);
}

TEST_F(PrefetchSource, AFailingWorkSpaceReadsNothing) {
  Put(Editor());
  // The hook makes the work-space size call fail. It is switched off right after Run so that later
  // tests decompress normally.
  win::SetCompressionWorkSpaceFailureForTests(true);
  win::DebugCapture lines;
  const auto items = Run();
  win::SetCompressionWorkSpaceFailureForTests(false);
  EXPECT_TRUE(items.empty());
  // One line for the whole run, not one per file, and no items.
  EXPECT_EQ(lines.lines(), QStringList{QStringLiteral("***RtlGetCompressionWorkSpaceSize failed!")});
}

// Crafted records: sizes and offsets that do not hold together give no path or no item and
// at most one line, never a read outside the data.
TEST_F(PrefetchSource, CraftedRecordsStayInsideTheirData) {
  // Writes each value little-endian over four bytes of a plain record; for example, 0x200 at byte
  // 104 becomes 00 02 00 00.
  auto patched = [](std::initializer_list<std::pair<int, std::uint32_t>> fields) {
    QByteArray r = testkit::BuildPrefetchRecord(Editor());
    for (const auto& [at, v] : fields)
      for (int i = 0; i < 4; ++i)
        r[at + i] = char((v >> (8 * i)) & 0xFF);
    return r;
  };
  testkit::PrefetchSpec only = Editor();
  only.files = {kEditor};
  QByteArray unterminated = testkit::BuildPrefetchRecord(only);
  {
    // The strings region ends before the path's last character and its NUL.
    const std::uint32_t size = qFromLittleEndian<std::uint32_t>(unterminated.constData() + 104);
    // The four bytes removed cover the path's last UTF-16 character and its two-byte NUL.
    for (int i = 0; i < 4; ++i)
      unterminated[104 + i] = char(((size - 4) >> (8 * i)) & 0xFF);
  }
  struct Case {
    const char* name;
    QByteArray file;
    int items;
    const char* path;
  };
  // In the first case, 0xFFFFFF00 + 0x200 = 0x100000100, which wraps to 0x100 in 32 bits; an item
  // still comes, but without a path. The third argument of CompressPrefetch is the size the file
  // announces: 4 GiB gives nothing, while an oversized announcement over valid data keeps the
  // path.
  const Case cases[] = {
      {"offset and size wrap in 32 bits", testkit::CompressPrefetch(patched({{100, 0xFFFFFF00u}, {104, 0x200u}})), 1, ""},
      {"size beyond the data", testkit::CompressPrefetch(patched({{104, 0x100000u}})), 1, ""},
      {"string without its NUL in the region", testkit::CompressPrefetch(unterminated), 1, ""},
      {"record shorter than its fields", testkit::CompressPrefetch(testkit::BuildPrefetchRecord(Editor()).left(211)), 0, ""},
      {"announces 4 GiB", testkit::CompressPrefetch(testkit::BuildPrefetchRecord(Editor()), true, 0xFFFFFFFFu), 0, ""},
      {"announces more than it holds", testkit::CompressPrefetch(testkit::BuildPrefetchRecord(Editor()), true, 100000), 1, "C:\\WINDOWS\\SYSTEM32"},
  };
  for (const Case& c : cases) {
    // One name for every case, so each write replaces the last.
    Put(QStringLiteral("QXEDIT.EXE-12345678.pf"), c.file);
    win::DebugCapture lines;
    const auto items = Run();
    ASSERT_EQ(int(items.size()), c.items) << c.name;
    // A crafted record may cost one diagnostic line, but no more.
    EXPECT_LE(lines.lines().size(), 1) << c.name;
    if (!items.empty()) {
      EXPECT_EQ(items[0].Path, QString::fromUtf8(c.path)) << c.name;
    }
  }
}

TEST_F(PrefetchSource, PathsOtherThanDrivePathsAreNeverOpened) {
  // The target exists in lower case, so a lookup on disk would have changed the spelling of the
  // result.
  QFile exe(Host(QStringLiteral("Windows\\System32\\qxedit.exe")));
  ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
  exe.close();
  for (const QString& p : {QStringLiteral("\\\\?\\C:\\WINDOWS\\SYSTEM32\\QXEDIT.EXE"),
                           QStringLiteral("\\\\server\\share\\QXEDIT.EXE")}) {
    testkit::PrefetchSpec s = Editor();
    s.files = {p};
    Put(s);
    const auto items = Run();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Path + QStringLiteral("\\") + items[0].FileName, p);
  }
}

}  // namespace
