/*
 * Tests of the file wiper, which overwrites listed files, folders, recycle bins and free disk
 * space pass by pass, then renames and deletes what it wiped. Each test fills a temporary or demo
 * drive with marker-filled files, adds rows to a VTreeStore through TFileWiper's Add_* methods,
 * and runs Wipe with a progress bar and error and deleted counters. OnPassWritten,
 * OnDeleteDummyCrappyFiles and DriveFreeSpace are swapped for lambdas that inspect the disk after
 * each pass, stop the run, or fix the free size. The global STOP_NOW flag is shared between the
 * wiper and the tests and is cleared after each fixture. Results are checked in the counters, the
 * rows left, the log lines, the bytes on disk and, for NTFS, the raw volume image.
 */
#include "tools/nogui_FileWiper.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_mount.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One mebibyte, 1048576 bytes; the 4 * MiB sizes below sit on either side of the wiper's block.
constexpr std::int64_t MiB = 1 << 20;

// Builds `size` bytes by repeating a recognisable marker and cutting the last copy short. For
// example, a 30-byte request holds one full marker and ten bytes of a second. A size of 0 gives an
// empty array.
QByteArray Marked(std::int64_t size) {
  static const QByteArray marker("QX-WIPE-MARKER-7f3a:");
  QByteArray b;
  b.reserve(size);
  while (b.size() < size)
    b.append(marker);
  b.truncate(size);
  return b;
}

QStringList Entries(const QString& hostFolder) {
  // Hidden and system entries are listed too, so a leftover with those attributes still makes a
  // folder count as not empty.
  return QDir(hostFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Resets STOP_NOW when a fixture is torn down, so a test that stops a wipe cannot leave the next
// test stopped.
struct StopReset {
  ~StopReset() { STOP_NOW = false; }
};

class FileWiperTest : public ::testing::Test {
 protected:
  testkit::TempDrive drive;
  VTreeStore tree;
  TFileWiper wiper{&tree, 12345};
  TWipeProgress bar;
  // Both counters start at 99, so a passing test shows that Wipe wrote them and did not just leave
  // them as they were.
  std::uint32_t errors = 99, deleted = 99;
  StopReset stopReset;

  // Writes the file on the host side of the drive and returns the same file as a Windows path. For
  // example, "docs/report.doc" becomes "C:\docs\report.doc".
  QString Put(const QString& rel, const QByteArray& data) {
    EXPECT_TRUE(testkit::PutFile(drive.host(rel), data));
    return QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'));
  }
  int Rows() const { return tree.RootNodeCount(); }
  // Walks i siblings from the first root node to reach the i-th row's data.
  const TFileWiperNodeData* Row(int i) const {
    VNode n = tree.GetFirst();
    while (n && i-- > 0)
      n = tree.GetNextSibling(n);
    return tree.GetNodeData<TFileWiperNodeData>(n);
  }
};

TEST(FileWiperPasses, SequencesPerMethodAndSpecialMode) {
  // Renders a pass list as text: "R" for a random pass, otherwise the pattern byte as two
  // uppercase hex digits. For example, pattern 0xAA gives "AA".
  auto seq = [](int method, bool skip) {
    QString s;
    for (const TWipePass& p : WipePasses(method, skip))
      s += p.Random ? QStringLiteral("R ") : QStringLiteral("%1 ").arg(p.Pattern, 2, 16, QLatin1Char('0')).toUpper();
    return s.trimmed();
  };
  const QString m3 = QStringLiteral(
      "R R R R 55 AA 92 49 24 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 92 49 24 6D B6 DB R R R R");
  const struct {
    int method;
    bool skip;
    QString passes;
  } cases[] = {
      {0, false, QStringLiteral("00 FF 00")},
      {0, true, QStringLiteral("FF 00")},
      {1, false, QStringLiteral("00")},
      {1, true, QString()},
      {2, false, QStringLiteral("00 FF 00 FF 00 FF R")},
      {2, true, QStringLiteral("FF 00 FF 00 FF R")},
      {3, false, m3},
      {3, true, m3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(seq(c.method, c.skip), c.passes) << c.method << " " << c.skip;
  // Method 3 has 35 passes in all: four random, 27 fixed patterns and four random again.
  EXPECT_EQ(WipePasses(3, false).size(), 35u);
}

TEST(FileWiperPasses, RandomContentIsWordsBelowTwoToThe31) {
  // a and b share seed 7, so their random blocks must match byte for byte. c uses seed 8 and must
  // differ.
  TFileWiper a(nullptr, 7), b(nullptr, 7), c(nullptr, 8);
  const std::uint8_t* r = a.RandomContent();
  int distinct = 0;
  // Every fourth byte starts a 32-bit word. The byte at i + 3, the high byte in little-endian
  // order, must have its top bit clear, which keeps each word below 2^31.
  for (std::int64_t i = 0; i < TFileWiper::kBlock; i += 4) {
    ASSERT_EQ(r[i + 3] & 0x80, 0) << i;
    // Counts words whose first byte differs from the block's first byte. More than 1000 of them
    // rules out a block that is constant or nearly so.
    distinct += r[i] != r[0];
  }
  EXPECT_GT(distinct, 1000);
  EXPECT_EQ(std::memcmp(r, b.RandomContent(), std::size_t(TFileWiper::kBlock)), 0);
  EXPECT_NE(std::memcmp(r, c.RandomContent(), std::size_t(TFileWiper::kBlock)), 0);
}

// Every pass is on disk, whole, before the next begins; the file then leaves no trace in its folder.
TEST_F(FileWiperTest, EveryPassReachesTheFileThenItIsRenamedAndDeleted) {
  // The file is one full block plus 1000 bytes. The checks at 132 and 133 treat the block as 4
  // MiB, so every pass must also cover a short tail.
  const std::int64_t size = 4 * MiB + 1000;
  const QString file = Put(QStringLiteral("docs/report.doc"), Marked(size));
  wiper.USE_WIPE_METHOD = 2;
  QStringList seen;
  // Runs after each pass. It reads the file back from disk, so a pass that is still only buffered,
  // or that has already been overwritten by the next pass, fails here.
  wiper.OnPassWritten = [&](const QString& path, const TWipePass& pass) {
    const QByteArray now = testkit::FileBytes(drive.host(QStringLiteral("docs/report.doc")));
    ASSERT_EQ(now.size(), size);
    const QByteArray expect =
        pass.Random ? QByteArray(reinterpret_cast<const char*>(wiper.RandomContent()), int(TFileWiper::kBlock))
                    : QByteArray(int(TFileWiper::kBlock), char(pass.Pattern));
    EXPECT_EQ(now.left(int(TFileWiper::kBlock)), expect);
    EXPECT_EQ(now.mid(int(TFileWiper::kBlock)), expect.left(1000));  // the tail behind the full block
    seen << (pass.Random ? QStringLiteral("R") : QString::number(pass.Pattern, 16));
    EXPECT_EQ(path, file);
  };
  ASSERT_TRUE(wiper.Add_File(file));
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  // Method 2 yields seven passes in order, one callback for each.
  EXPECT_EQ(seen.join(QLatin1Char(' ')), QStringLiteral("0 ff 0 ff 0 ff R"));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(deleted, 1u);
  EXPECT_EQ(Entries(drive.host(QStringLiteral("docs"))), QStringList());
  EXPECT_EQ(Rows(), 0);
  // Seven passes times two blocks each (4 MiB plus the 1000-byte tail) gives 14 progress steps.
  EXPECT_EQ(bar.Position, 14);
}

TEST_F(FileWiperTest, SizesGiveTheirBlocksAndAllAreWiped) {
  const struct {
    std::int64_t size;
    std::uint32_t blocks;  // per pass
  } cases[] = {{0, 0}, {1, 1}, {4 * MiB - 1, 1}, {4 * MiB, 1}, {4 * MiB + 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    tree.Clear();
    bar = {};
    const QString file = Put(QStringLiteral("f/x.bin"), Marked(c.size));
    ASSERT_TRUE(wiper.Add_File(file));
    std::uint32_t files = 0, blocks = 0;
    std::int64_t total = 0;
    wiper.USE_WIPE_METHOD = 0;
    ASSERT_TRUE(wiper.Prepare_CountFiles_and_TotalSize(files, total, blocks));
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(total, c.size);
    // Method 0 has three passes, so the total block count is three times the per-pass count.
    EXPECT_EQ(blocks, 3 * c.blocks);
    EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
    EXPECT_EQ(bar.Position, 3 * std::int64_t(c.blocks));
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(Entries(drive.host(QStringLiteral("f"))), QStringList());
  }
}

TEST_F(FileWiperTest, ReadOnlyHiddenAndSystemFilesAreWiped) {
  const QString file = Put(QStringLiteral("a/ro.txt"), "secret");
  // The file is marked read-only, hidden and system; the wipe must still overwrite and remove it.
  ASSERT_TRUE(SetFileAttributesW(W(file), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  wiper.Add_File(file);
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(Entries(drive.host(QStringLiteral("a"))), QStringList());
}

// A file that cannot be wiped counts one error, keeps its row and its name.
TEST_F(FileWiperTest, LockedMissingOrLinkedFilesAreErrorsAndStay) {
  const QString locked = Put(QStringLiteral("a/locked.txt"), "held");
  const QString outside = Put(QStringLiteral("elsewhere/target.txt"), "not yours");
  ASSERT_EQ(::symlink(QFile::encodeName(drive.host(QStringLiteral("elsewhere/target.txt"))).constData(),
                      QFile::encodeName(drive.host(QStringLiteral("a/link.txt"))).constData()),
            0);
  // A share mode of 0 keeps this handle exclusive until CloseHandle, so the wiper cannot open the
  // file.
  HANDLE h = CreateFileW(W(locked), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  wiper.Add_File(locked);
  // A path that does not exist, and a symlink whose target lies outside the folder, are each
  // expected to fail as well.
  wiper.Add_File(QStringLiteral("C:\\a\\missing.txt"));
  wiper.Add_File(QStringLiteral("C:\\a\\link.txt"));
  EXPECT_FALSE(wiper.Wipe(bar, errors, deleted));
  CloseHandle(h);
  // One error per failed row: the locked file, the missing file and the link. All three rows stay.
  EXPECT_EQ(errors, 3u);
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("a/locked.txt"))), QByteArray("held"));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("elsewhere/target.txt"))), QByteArray("not yours"));
  // The link remains and its target keeps its bytes, so the wiper did not write through the link.
  EXPECT_EQ(Entries(drive.host(QStringLiteral("a"))), (QStringList{QStringLiteral("link.txt"), QStringLiteral("locked.txt")}));
}

// Links inside a chosen folder are removed; what they point to is never entered or written.
TEST_F(FileWiperTest, FolderWalkNeverFollowsLinks) {
  Put(QStringLiteral("chosen/a.txt"), "a");
  Put(QStringLiteral("chosen/.hidden/b.txt"), "b");
  Put(QStringLiteral("chosen/sub/deeper/c.txt"), "c");
  Put(QStringLiteral("profile/keep.txt"), "keep me");
  auto link = [&](const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(drive.host(target)).constData(), QFile::encodeName(drive.host(at)).constData()),
              0);
  };
  // A directory symlink inside the chosen tree points at another folder. A file symlink points at
  // a file in that folder.
  link(QStringLiteral("profile"), QStringLiteral("chosen/sub/junction"));
  link(QStringLiteral("profile/keep.txt"), QStringLiteral("chosen/keep-link.txt"));
  wiper.Add_Folder(QStringLiteral("C:\\chosen"));
  std::uint32_t files = 0, blocks = 0;
  std::int64_t size = 0;
  wiper.Prepare_CountFiles_and_TotalSize(files, size, blocks);
  // Only the three real files are counted: a.txt, .hidden/b.txt and sub/deeper/c.txt. Neither link
  // is counted, and nothing is counted through the linked folder.
  EXPECT_EQ(files, 3u);
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(deleted, 3u);
  EXPECT_FALSE(QFileInfo::exists(drive.host(QStringLiteral("chosen"))));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("profile/keep.txt"))), QByteArray("keep me"));
  EXPECT_EQ(Rows(), 0);
}

// One failed file keeps the folder row although a later subfolder succeeds; it counts once.
TEST_F(FileWiperTest, FolderWithOneFailureStaysAndCountsOneError) {
  const QString held = Put(QStringLiteral("chosen/a/held.txt"), "held");
  Put(QStringLiteral("chosen/b/fine.txt"), "fine");
  HANDLE h = CreateFileW(W(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The trailing backslash on the folder path must be accepted.
  wiper.Add_Folder(QStringLiteral("C:\\chosen\\"));
  EXPECT_FALSE(wiper.Wipe(bar, errors, deleted));
  CloseHandle(h);
  EXPECT_EQ(errors, 1u);
  // fine.txt in the later subfolder is still wiped and counted, although held.txt failed first.
  EXPECT_EQ(deleted, 1u);
  ASSERT_EQ(Rows(), 1);
  // The remaining row is the folder row, and it is not marked Done.
  EXPECT_FALSE(Row(0)->Done);
  EXPECT_TRUE(QFileInfo::exists(drive.host(QStringLiteral("chosen/a/held.txt"))));
}

TEST_F(FileWiperTest, AddingTwiceLeavesOneRow) {
  EXPECT_TRUE(wiper.Add_File(QStringLiteral("C:\\Docs\\a.txt")));
  // A second file row with the same path in other letter case is refused, so duplicates are found
  // without regard to case.
  EXPECT_FALSE(wiper.Add_File(QStringLiteral("c:\\docs\\A.TXT")));
  // The same path as a folder row is a different kind and is accepted.
  EXPECT_TRUE(wiper.Add_Folder(QStringLiteral("C:\\Docs\\a.txt")));  // another kind
  EXPECT_FALSE(wiper.Add_File(QString()));
  EXPECT_TRUE(wiper.Add_RecycleBin(QStringLiteral("Recycle Bin")));
  // Only one recycle-bin row is allowed, whatever its caption.
  EXPECT_FALSE(wiper.Add_RecycleBin(QStringLiteral("Papierkorb")));
  EXPECT_TRUE(wiper.Add_FreeDiskSpace(QLatin1Char('c'), QStringLiteral("Free space C:")));
  // The drive letter is matched without regard to case.
  EXPECT_FALSE(wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:")));
  int files = 0, folders = 0;
  wiper.Count_Items(files, folders);
  EXPECT_EQ(files, 1);
  // Folder rows, the recycle-bin row and the free-space row are all counted as folders, which
  // makes three.
  EXPECT_EQ(folders, 3);
  // Row 3 is the free-space row; its drive letter was given in lower case and is stored in upper
  // case.
  EXPECT_EQ(Row(3)->Drive, QLatin1Char('C'));

  // Rows the page removes or clears itself are listed again; the others still are not.
  const VNode first = wiper.Exists(QStringLiteral("C:\\DOCS\\A.TXT"), fwkFile);
  ASSERT_TRUE(first);
  // Deleting the node straight from the tree must also drop it from Exists, so it can be added
  // again.
  tree.DeleteNode(first);
  EXPECT_FALSE(wiper.Exists(QStringLiteral("C:\\Docs\\a.txt"), fwkFile));
  EXPECT_TRUE(wiper.Exists(QStringLiteral("c:\\docs\\a.txt"), fwkFolder));
  EXPECT_TRUE(wiper.Add_File(QStringLiteral("C:\\Docs\\a.txt")));
  EXPECT_FALSE(wiper.Add_File(QStringLiteral("C:\\Docs\\a.txt")));
  // Clearing the whole tree likewise allows the bin and folder rows to be added again.
  tree.Clear();
  EXPECT_TRUE(wiper.Add_RecycleBin(QStringLiteral("Recycle Bin")));
  EXPECT_TRUE(wiper.Add_Folder(QStringLiteral("C:\\Docs\\a.txt")));
  EXPECT_EQ(Rows(), 2);
}

// 10 MiB free: dummies of 4, 4 and 2 MiB, passes after the zero fill only where the method has
// more, and none left afterwards. A user's file with a dummy's name is left alone.
TEST_F(FileWiperTest, FreeSpaceDummiesByMethod) {
  // Fixes the reported free space at 10 MiB on a 100 MiB drive, so the number of dummies does not
  // depend on the host disk.
  wiper.DriveFreeSpace = [](QChar, std::int64_t& f, std::int64_t& t) {
    f = 10 * MiB;
    t = 100 * MiB;
    return true;
  };
  // A file that already has a dummy's name. The expected log skips it and numbers the dummies 1 to
  // 3.
  Put(QStringLiteral("crappydata_0.dat"), "a user's file");
  for (const int method : {0, 1}) {
    SCOPED_TRACE(method);
    tree.Clear();
    bar = {};
    wiper.USE_WIPE_METHOD = method;
    int passes = 0;
    // The zero fill that creates each dummy does not count as a pass here. Method 0 adds FF and 00
    // for three dummies, which makes six calls; method 1 has only the fill, so there are none.
    wiper.OnPassWritten = [&](const QString& path, const TWipePass&) {
      EXPECT_TRUE(path.contains(QLatin1String("crappydata_")));
      ++passes;
    };
    int deleting = -1;
    wiper.OnDeleteDummyCrappyFiles = [&](TFileWiper*, int count) { deleting = count; };
    wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:"));
    std::uint32_t files = 0, blocks = 0;
    std::int64_t size = 0;
    wiper.Prepare_CountFiles_and_TotalSize(files, size, blocks);
    win::DebugCapture log;
    EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
    EXPECT_EQ(errors, 0u);
    // Only the three dummies the run created appear in the log, with their 4 MiB, 4 MiB and 2 MiB
    // sizes.
    EXPECT_EQ(log.lines().filter(QStringLiteral("File created and ")),
              (QStringList{QStringLiteral("File created and 4194304 Bytes \"nulled\" C:\\crappydata_1.dat"),
                           QStringLiteral("File created and 4194304 Bytes \"nulled\" C:\\crappydata_2.dat"),
                           QStringLiteral("File created and 2097152 Bytes \"nulled\" C:\\crappydata_3.dat")}));
    EXPECT_EQ(passes, method == 1 ? 0 : 6);
    EXPECT_EQ(deleting, 3);
    EXPECT_EQ(Entries(drive.root()), QStringList{QStringLiteral("crappydata_0.dat")});
    EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("crappydata_0.dat"))), QByteArray("a user's file"));
    EXPECT_EQ(Rows(), 0);
    // The progress bar ends on exactly the block count that Prepare_CountFiles_and_TotalSize
    // reported.
    EXPECT_EQ(bar.Position, std::int64_t(blocks));
  }
}

// A row after a free-space row is wiped in full and deleted.
TEST_F(FileWiperTest, RowsAfterFreeSpaceAreWipedInFull) {
  wiper.DriveFreeSpace = [](QChar, std::int64_t& f, std::int64_t& t) {
    f = MiB;
    t = 100 * MiB;
    return true;
  };
  const QString file = Put(QStringLiteral("later.txt"), "after the free space");
  wiper.USE_WIPE_METHOD = 1;
  int filePasses = 0;
  // Counts only the passes on the file row, not those on the dummies before it. Method 1 gives one
  // such pass.
  wiper.OnPassWritten = [&](const QString& path, const TWipePass&) { filePasses += path == file; };
  wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:"));
  wiper.Add_File(file);
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(filePasses, 1);
  EXPECT_EQ(deleted, 1u);
  EXPECT_EQ(Entries(drive.root()), QStringList());
}

// Stop: rows wiped so far go, the file cut short keeps its name, later rows are untouched.
TEST_F(FileWiperTest, StopKeepsTheRestOfTheList) {
  const QString a = Put(QStringLiteral("a.txt"), Marked(100));
  const QString b = Put(QStringLiteral("b.txt"), Marked(100));
  const QString c = Put(QStringLiteral("c.txt"), Marked(100));
  // Setting STOP_NOW after b's first pass ends the run in the middle of b.
  wiper.OnPassWritten = [&](const QString& path, const TWipePass&) {
    if (path == b)
      STOP_NOW = true;
  };
  for (const QString& f : {a, b, c})
    wiper.Add_File(f);
  EXPECT_FALSE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(errors, 0u);
  // Only a was finished and deleted. Its row is gone, so b is now the first of the two rows left.
  EXPECT_EQ(deleted, 1u);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(0)->Path, b);
  // b holds the zeros of the pass it finished, under its own name.
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("b.txt"))), QByteArray(100, '\0'));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("c.txt"))), Marked(100));
  EXPECT_EQ(Entries(drive.root()), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

// A stop while free space is wiped still deletes every dummy; the row stays.
TEST_F(FileWiperTest, StopDuringFreeSpaceDeletesTheDummies) {
  wiper.DriveFreeSpace = [](QChar, std::int64_t& f, std::int64_t& t) {
    f = 9 * MiB;
    t = 100 * MiB;
    return true;
  };
  // Requests a stop on the first pass written on a dummy.
  wiper.OnPassWritten = [](const QString&, const TWipePass&) { STOP_NOW = true; };
  wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:"));
  EXPECT_FALSE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(Rows(), 1);
  // The root is left empty even though the run stopped: every dummy was deleted.
  EXPECT_EQ(Entries(drive.root()), QStringList());
}

// Every account's bin is wiped, entry folders of deleted folders with it; desktop.ini stays.
TEST_F(FileWiperTest, RecycleBinOfEveryAccount) {
  Put(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1001/$RAB12CD.txt"), "deleted text");
  Put(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1001/$IAB12CD.txt"), "info");
  Put(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1001/$RXY.dir/inner.txt"), "inner");
  Put(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1001/desktop.ini"), "[.ShellClassInfo]");
  Put(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1002/$RZZ.txt"), "someone else's");
  Put(QStringLiteral("RECYCLER/S-1-5-21-1-2-3-1003/Dc1.txt"), "an old system's");
  QStringList files, accounts;
  wiper.RecycleBin_GetFiles(files, &accounts);
  // The five entries are $RAB12CD.txt, $IAB12CD.txt, $RXY.dir/inner.txt, $RZZ.txt and Dc1.txt;
  // desktop.ini is not counted.
  EXPECT_EQ(files.size(), 5);
  accounts.sort();
  // The three accounts come from two layouts, $Recycle.Bin and RECYCLER.
  EXPECT_EQ(accounts, (QStringList{QStringLiteral("S-1-5-21-1-2-3-1001"), QStringLiteral("S-1-5-21-1-2-3-1002"),
                                   QStringLiteral("S-1-5-21-1-2-3-1003")}));
  wiper.Add_RecycleBin(QStringLiteral("Recycle Bin"));
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(deleted, 5u);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(wiper.RecycleBin_GetFileCount(), 0u);
  // The first account keeps only desktop.ini; the entry folder $RXY.dir is gone along with its
  // contents.
  EXPECT_EQ(Entries(drive.host(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1001"))), QStringList{QStringLiteral("desktop.ini")});
  EXPECT_EQ(Entries(drive.host(QStringLiteral("$Recycle.Bin/S-1-5-21-1-2-3-1002"))), QStringList());
}

// Each rename and delete keeps the cached listing of the folder current: a folder of many
// files is read a few times in all, not once per file.
TEST_F(FileWiperTest, AFolderOfManyFilesIsReadAFewTimesNotOncePerFile) {
  for (int i = 0; i < 300; ++i)
    Put(QStringLiteral("many/file%1.txt").arg(i), Marked(100));
  wiper.USE_WIPE_METHOD = 1;
  wiper.Add_Folder(QStringLiteral("C:\\many"));
  // Reads are measured from here, so setting up the 300 files does not count.
  const std::uint64_t before = win::PathCacheStatistics().folderReads;
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(deleted, 300u);
  // At most half a read per file (a loaded run read 52 times): a listing too new to trust is
  // proven by the layer's own edit, not read again per file (307), nor dropped by each rename
  // (606).
  EXPECT_LE(win::PathCacheStatistics().folderReads - before, 150u);
  EXPECT_FALSE(QFileInfo::exists(drive.host(QStringLiteral("many"))));
}

// An image that cannot be opened counts as still holding the marker, so the check fails rather
// than passing unseen.
bool ImageHolds(const QString& image, const QByteArray& marker) {
  QFile f(image);
  if (!f.open(QIODevice::ReadOnly))
    return true;
  return f.readAll().contains(marker);
}

// On a real NTFS volume, no byte of wiped content is left anywhere in the image: not the
// files' (resident and not), nor a file deleted earlier, whose clusters the free-space wipe covers.
// When the drive fills before the free size it reported is reached, the oldest dummy gives its
// space back and the fill goes on; no dummy is left either way.
TEST(FileWiperNtfs, NoMarkerLeftInTheImage) {
  // Runs once with the true free size and once with the free size overstated by 8 MiB, so that the
  // drive fills before the dummies reach the reported size.
  for (const std::int64_t overstated : {std::int64_t(0), 8 * MiB}) {
    SCOPED_TRACE(overstated);
    testkit::NtfsMount volume(16);
    if (!volume.ok())
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    testkit::TempDrive c;
    win::MachineSettings m = win::Machine();
    // Maps drive D: to the mounted NTFS volume and its image file, so Windows paths on D: reach
    // the real file system.
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), volume.image(), {}, {}, {}});
    win::SetMachine(m);
    ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/docs/small.txt"), Marked(300)));
    ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/docs/sub/big.bin"), Marked(MiB + 123)));
    // old.bin is synced and then deleted. Its marker stays in free clusters that only the
    // free-space wipe can overwrite.
    ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/old.bin"), Marked(256 * 1024)));
    ::sync();
    ASSERT_TRUE(QFile::remove(volume.root() + QStringLiteral("/old.bin")));
    VTreeStore tree;
    TFileWiper wiper(&tree, 1);
    wiper.USE_WIPE_METHOD = 1;
    if (overstated)
      wiper.DriveFreeSpace = [overstated](QChar d, std::int64_t& f, std::int64_t& t) {
        const bool ok = GetDriveFreeSpace(d, f, t);
        f += overstated;
        return ok;
      };
    wiper.Add_Folder(QStringLiteral("D:\\docs"));
    wiper.Add_FreeDiskSpace(QLatin1Char('D'), QStringLiteral("Free space D:"));
    TWipeProgress bar;
    std::uint32_t errors = 0, deleted = 0;
    win::DebugCapture log;
    EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
    EXPECT_EQ(errors, 0u);
    // The two deleted files are docs/small.txt and docs/sub/big.bin. The folder and the free space
    // are not counted as deletions.
    EXPECT_EQ(deleted, 2u);
    EXPECT_EQ(tree.RootNodeCount(), 0);
    // The "Reduce FreeSize" log line is expected only in the overstated run.
    EXPECT_EQ(!log.lines().filter(QStringLiteral("***Reduce FreeSize")).isEmpty(), overstated > 0);
    EXPECT_EQ(Entries(volume.root()).filter(QStringLiteral("crappydata")), QStringList());
    // The volume is unmounted first so that all writes reach the image before it is searched.
    ASSERT_TRUE(volume.Unmount());
    EXPECT_FALSE(ImageHolds(volume.image(), QByteArray("QX-WIPE-MARKER-7f3a:")));
  }
}

// ---- hostile trees on a copy of the demo system

QByteArray Owned(const char* owner, std::int64_t size) {
  QByteArray b;
  const QByteArray tag = QByteArray("QX-OWNED-BY-") + owner + ':';
  while (b.size() < size)
    b.append(tag);
  b.truncate(size);
  return b;
}

QByteArray Enc(const QString& p) { return QFile::encodeName(p); }

}  // namespace

void PrintTo(const TWipeError& e, std::ostream* os) {
  *os << e.Path.toStdString() << " (" << WipeFailureText(e.Reason).toStdString() << ")";
}

namespace {

QByteArray RawBytes(const QByteArray& hostPath) {
  // Opens by raw bytes, so a name that no QString can spell can still be read. A file that cannot
  // be opened reads as "<missing>", and two such reads compare equal.
  const int fd = ::open(hostPath.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return "<missing>";
  QByteArray out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, qsizetype(n));
  ::close(fd);
  return out;
}

std::int64_t AllocatedBytes(const QString& host) {
  struct stat st;
  // lstat does not follow a symlink. st_blocks counts 512-byte units, so this gives the space
  // actually allocated, which is less than the size for a sparse file. A missing path gives -1.
  return ::lstat(Enc(host).constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

// What a case leaves that must hold: files (host paths below the tree, or outside it) with
// their bytes.
struct Kept {
  QString host;
  QByteArray bytes;
};

// One hostile setup and what is expected of it. make builds the files, fileRows and folderRows are
// added as rows, and errors, reasons and rowsLeft are the expected outcome. during, when set,
// installs hooks on the wiper before the rows are added.
struct HostileCase {
  const char* name;
  std::function<void(const QString& root, const QString& outside)> make;
  QStringList fileRows, folderRows;   // Windows paths
  std::uint32_t errors;
  QList<TWipeError> reasons;
  int rowsLeft;
  std::function<void(TFileWiper&, const QString& root, const QString& outside)> during;   // hooks, optional
};

class FileWiperHostileTest : public ::testing::Test {
 protected:
  testkit::DemoMachine machine;
  QTemporaryDir outside;   // a folder beside the Windows tree, on the same file system
  StopReset stopReset;
  // Maps a path relative to the demo machine's root to a host path.
  QString host(const QString& rel) const { return machine.root() + QLatin1Char('/') + rel; }
  void Put(const QString& hostPath, const QByteArray& data) { ASSERT_TRUE(testkit::PutFile(hostPath, data)); }
  // A host name that no QString spells (bytes that are no UTF-8).
  void PutRaw(const QByteArray& hostPath, const QByteArray& data) {
    const int fd = ::open(hostPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.constData(), std::size_t(data.size())), data.size());
    ::close(fd);
  }
  // Makes a hard link, not a symlink, so both names share one file.
  void Link(const QString& target, const QString& at) {
    ASSERT_EQ(::link(Enc(target).constData(), Enc(at).constData()), 0) << at.toStdString();
  }
};

const QString kWipeme = QStringLiteral("C:\\Users\\Alex\\Wipeme");

// Every case is wiped with method 0 (three passes); after each pass the chosen files hold no
// byte of Alex's marker and take no more space than before the wipe. Sam's files, files
// outside the tree and files named nowhere in the chosen folder keep every byte.
TEST_F(FileWiperHostileTest, NobodyElsesFileIsWrittenAndNothingIsReportedWipedThatWasNot) {
  // thesis belongs to another account, and wipeme is the chosen folder of the wiping account.
  ASSERT_TRUE(machine.ok());
  const QString thesis = host(QStringLiteral("Users/Sam/Documents/thesis.docx"));
  const QString wipeme = host(QStringLiteral("Users/Alex/Wipeme"));
  const HostileCase cases[] = {
      {"a hard link to another person's file in a chosen folder",
       [&](const QString&, const QString&) {
         Put(wipeme + QStringLiteral("/own.txt"), Marked(5000));
         // The hard link gives the other account's file a second name inside the chosen folder.
         // The wiper must refuse it as having more than one name, while own.txt beside it is still
         // wiped.
         Link(thesis, wipeme + QStringLiteral("/t.docx"));
       },
       {},
       {kWipeme},
       1,
       {{kWipeme + QStringLiteral("\\t.docx"), TWipeFailure::MoreThanOneName}},
       1,
       {}},
      {"a file row naming a hard link",
       [&](const QString&, const QString&) { Link(thesis, wipeme + QStringLiteral("/t.docx")); },
       {kWipeme + QStringLiteral("\\t.docx")},
       {},
       1,
       {{kWipeme + QStringLiteral("\\t.docx"), TWipeFailure::MoreThanOneName}},
       1,
       {}},
      {"a hard link to a file outside the drive",
       [&](const QString&, const QString& out) {
         Put(out + QStringLiteral("/mail.pst"), Owned("outside", 9000));
         Link(out + QStringLiteral("/mail.pst"), wipeme + QStringLiteral("/mail.pst"));
       },
       {},
       {kWipeme},
       1,
       {{kWipeme + QStringLiteral("\\mail.pst"), TWipeFailure::MoreThanOneName}},
       1,
       {}},
      {"the file swapped for a hard link after the first pass",
       [&](const QString&, const QString&) { Put(wipeme + QStringLiteral("/swap.docx"), Marked(7000)); },
       {},
       {kWipeme},
       1,
       {{kWipeme + QStringLiteral("\\swap.docx"), TWipeFailure::ChangedSinceListed}},
       1,
       [&](TFileWiper& w, const QString&, const QString&) {
         // After the first pass on swap.docx, the file is replaced by a hard link to thesis. Later
         // passes must notice the change rather than write through the new name.
         w.OnPassWritten = [&, swapped = false](const QString& path, const TWipePass&) mutable {
           if (swapped || !path.endsWith(QLatin1String("swap.docx")))
             return;
           swapped = true;
           ::unlink(Enc(wipeme + QStringLiteral("/swap.docx")).constData());
           ::link(Enc(thesis).constData(), Enc(wipeme + QStringLiteral("/swap.docx")).constData());
         };
       }},
      {"names Windows cannot hold inside a chosen folder",
       [&](const QString&, const QString&) {
         Put(host(QStringLiteral("Users/victim.txt")), Owned("victim", 300));
         // Both names hold a backslash, which Windows cannot keep in a name, and the second also
         // holds bytes that are not UTF-8. The expected error paths show the backslash escaped as
         // %5C.
         Put(wipeme + QStringLiteral("/..\\..\\victim.txt"), Owned("alex-odd-1", 300));
         PutRaw(Enc(wipeme) + "/secret\\\xFF\xFE.txt", Owned("alex-odd-2", 300));
         Put(wipeme + QStringLiteral("/fine.txt"), Marked(100));
       },
       {},
       {kWipeme},
       2,
       {{kWipeme + QStringLiteral("\\..%5C..%5Cvictim.txt"), TWipeFailure::NameWindowsCannotHold},
        {kWipeme + QStringLiteral("\\secret%5C%FF%FE.txt"), TWipeFailure::NameWindowsCannotHold}},
       1,
       {}},
      {"a sparse file: only its data is overwritten",
       [&](const QString&, const QString&) {
         const QString f = wipeme + QStringLiteral("/disk.vhd");
         Put(f, Marked(64 * 1024));
         const int fd = ::open(Enc(f).constData(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const QByteArray middle = Marked(64 * 1024);
         // Writes data at 128 MiB and then extends the file to 256 MiB. The file keeps holes
         // between the two data ranges, and the allocated-size check at 653 requires the wipe to
         // leave those holes unfilled.
         ASSERT_EQ(::pwrite(fd, middle.constData(), std::size_t(middle.size()), 128 * MiB), middle.size());
         ASSERT_EQ(::ftruncate(fd, 256 * MiB), 0);
         ::fsync(fd);
         ::close(fd);
       },
       {},
       {kWipeme},
       0,
       {},
       0,
       {}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The chosen folder is rebuilt for each case. thesis is rewritten with its owner's bytes so
    // that every case starts from the same state.
    std::filesystem::remove_all(Enc(wipeme).toStdString());   // names no QString spells, too
    ASSERT_TRUE(QDir().mkpath(wipeme));
    Put(thesis, Owned("Sam", 7000));
    c.make(machine.root(), outside.path());
    // What must survive: everything below the tree and outside it that is not in the chosen folder.
    std::vector<Kept> kept;
    std::map<QString, std::int64_t> allocated;
    // Records the allocated size of every file under Users and in the outside folder before the
    // wipe.
    for (const QString& base : {machine.root() + QStringLiteral("/Users"), outside.path()}) {
      QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString f = it.next();
        allocated[f] = AllocatedBytes(f);
        // Expects to keep every file outside the chosen folder, and every file inside it that does
        // not hold the wipe marker, such as the files with odd names or the hard links.
        if (!f.startsWith(wipeme + QLatin1Char('/')) || !testkit::FileBytes(f).contains("QX-WIPE-MARKER"))
          kept.push_back({f, testkit::FileBytes(f)});
      }
    }
    // A name no QString spells is read by its bytes.
    const QByteArray odd = Enc(wipeme) + "/secret\\\xFF\xFE.txt";
    // Case by case, this read is either the odd file's bytes or "<missing>". Either way it must be
    // unchanged after the wipe.
    const QByteArray oddBefore = RawBytes(odd);
    VTreeStore tree;
    TFileWiper wiper(&tree, 3);
    wiper.USE_WIPE_METHOD = 0;
    QList<TWipeError> reasons;
    wiper.Protocol_Errors = &reasons;
    // After each pass, the wiped file must hold no marker and must take no more space than it did
    // before the wipe.
    wiper.OnPassWritten = [&](const QString& path, const TWipePass&) {
      const QString h = win::HostPathOf(path);
      EXPECT_FALSE(testkit::FileBytes(h).contains("QX-WIPE-MARKER")) << path.toStdString();
      EXPECT_LE(AllocatedBytes(h), allocated[h]) << path.toStdString();
    };
    if (c.during)
      c.during(wiper, machine.root(), outside.path());
    for (const QString& f : c.fileRows)
      wiper.Add_File(f);
    for (const QString& f : c.folderRows)
      wiper.Add_Folder(f);
    TWipeProgress bar;
    std::uint32_t errors = 0, deleted = 0;
    // Wipe reports success exactly when the case expects no errors.
    EXPECT_EQ(wiper.Wipe(bar, errors, deleted), c.errors == 0);
    EXPECT_EQ(errors, c.errors);
    // The reasons are compared in order, printed through PrintTo.
    EXPECT_EQ(reasons, c.reasons);
    EXPECT_EQ(tree.RootNodeCount(), c.rowsLeft);
    for (const Kept& k : kept)
      EXPECT_EQ(testkit::FileBytes(k.host), k.bytes) << k.host.toStdString();
    EXPECT_EQ(RawBytes(odd), oddBefore);
    // Alex's own plain files are gone.
    QDirIterator left(wipeme, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (left.hasNext()) {
      const QString f = left.next();
      EXPECT_FALSE(testkit::FileBytes(f).contains("QX-WIPE-MARKER")) << f.toStdString();
    }
  }
}

// A drive of 100 MiB that says it has `freeBytes` free.
std::function<bool(QChar, std::int64_t&, std::int64_t&)> StatedFreeSpace(std::int64_t freeBytes) {
  // Always reports success, with the given free size on a 100 MiB drive.
  return [freeBytes](QChar, std::int64_t& f, std::int64_t& t) {
    f = freeBytes;
    t = 100 * MiB;
    return true;
  };
}

// A free-space wipe killed after its fill (SIGKILL) leaves its dummies; the next free-space wipe
// of the drive removes those that are still the files it made, and says so. A dummy that was
// replaced by a person's own file of that name, and a person's file that was never a dummy, stay.
TEST(FileWiperFillFiles, DummiesOfAKilledRunAreRemovedByTheNext) {
  // When this variable is set, the process is the child that gets killed; otherwise it is the
  // parent that drives the test.
  const QByteArray childRoot = qgetenv("QX_WIPER_KILLED_FILL_ROOT");
  if (!childRoot.isEmpty()) {
    // The run that is killed: it stops dead at its first pass after the fill.
    win::SetMachine(win::MachineForFolder(QFile::decodeName(childRoot)));
    AppDir = QStringLiteral("C:\\Program Files\\Quintrel");
    VTreeStore tree;
    TFileWiper wiper(&tree, 5);
    // 12 MiB of reported free space gives three dummies, which the parent later finds as
    // crappydata_0 to crappydata_2.
    wiper.DriveFreeSpace = StatedFreeSpace(12 * MiB);
    // SIGKILL cannot be caught, so the run ends with its dummies on disk and no cleanup.
    wiper.OnPassWritten = [](const QString&, const TWipePass&) { ::raise(SIGKILL); };
    wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:"));
    TWipeProgress bar;
    std::uint32_t errors = 0, deleted = 0;
    wiper.Wipe(bar, errors, deleted);
    ::_exit(3);   // never reached
  }
  testkit::DemoMachine machine;
  ASSERT_TRUE(machine.ok());
  const QString saved = AppDir;
  AppDir = QStringLiteral("C:\\Program Files\\Quintrel");
  ASSERT_TRUE(QDir().mkpath(machine.root() + QStringLiteral("/Program Files/Quintrel")));
  auto dummy = [&](int n) { return machine.root() + QStringLiteral("/crappydata_%1.dat").arg(n); };
  // crappydata_7.dat exists before either run and must survive both.
  ASSERT_TRUE(testkit::PutFile(dummy(7), "a person's file that was never a dummy"));

  QProcess killed;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QX_WIPER_KILLED_FILL_ROOT"), machine.root());
  killed.setProcessEnvironment(env);
  // Runs this same test binary again with a filter for this one test, so the child takes the
  // branch at 693.
  killed.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
               {QStringLiteral("--gtest_filter=FileWiperFillFiles.DummiesOfAKilledRunAreRemovedByTheNext")});
  ASSERT_TRUE(killed.waitForFinished(120000));
  // A crash exit confirms that the child died by the signal and did not return normally.
  ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << killed.readAllStandardError().toStdString();
  for (const int n : {0, 1, 2})
    ASSERT_TRUE(QFileInfo::exists(dummy(n))) << n;
  // One dummy is taken away and a person puts a file of that name there (while the old one is
  // still around, so it is another file and not only another time).
  ASSERT_TRUE(QFile::rename(dummy(1), machine.root() + QStringLiteral("/moved-away.dat")));
  ASSERT_TRUE(testkit::PutFile(dummy(1), "a person's file of a dummy's name"));

  VTreeStore tree;
  TFileWiper wiper(&tree, 6);
  wiper.USE_WIPE_METHOD = 1;
  // With 4 MiB free, the new run makes a dummy of its own, and that dummy must also be gone at the
  // end.
  wiper.DriveFreeSpace = StatedFreeSpace(4 * MiB);
  wiper.Add_FreeDiskSpace(QLatin1Char('C'), QStringLiteral("Free space C:"));
  TWipeProgress bar;
  std::uint32_t errors = 0, deleted = 0;
  win::DebugCapture log;
  EXPECT_TRUE(wiper.Wipe(bar, errors, deleted));
  EXPECT_EQ(errors, 0u);
  // Only dummies 0 and 2 are still the files the killed run made. The new dummy 1 belongs to a
  // person and is not counted.
  EXPECT_EQ(wiper.LeftoverDummiesRemoved(), 2);
  EXPECT_EQ(log.lines().filter(QStringLiteral("removed 2 fill files left by an earlier free-space wipe")).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(dummy(0)));
  EXPECT_FALSE(QFileInfo::exists(dummy(2)));
  EXPECT_EQ(testkit::FileBytes(dummy(1)), QByteArray("a person's file of a dummy's name"));
  EXPECT_EQ(testkit::FileBytes(dummy(7)), QByteArray("a person's file that was never a dummy"));
  EXPECT_TRUE(QFileInfo::exists(machine.root() + QStringLiteral("/moved-away.dat")));
  // Only the person's two files keep a dummy's name. The new run's own dummy and the two leftovers
  // are gone.
  EXPECT_EQ(QDir(machine.root()).entryList({QStringLiteral("crappydata_*")}, QDir::Files),
            (QStringList{QStringLiteral("crappydata_1.dat"), QStringLiteral("crappydata_7.dat")}));
  // Nothing is left to remember.
  EXPECT_FALSE(win::FileExists(TFileWiper::FillJournalName()));
  AppDir = saved;
}

}  // namespace
