// The undeleter on damaged and crafted NTFS images: a copy of one testkit image per case, with
// bytes of its MFT patched as a damaged disk would hold them.
#include "tools/nogui_Undeleter.h"

#include "frame/lib/ProjectMessages.h"
#include "tests/tools/undeleter_fixture.h"
#include "frame/lib/RunFlags.h"
#include "platform/volume/streams.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"
#include "testkit/ntfs_patch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using undeleter_test::Box;
using undeleter_test::Bytes;
using undeleter_test::kZone;

// 245 'n' characters plus ".txt" make a 249-character name. Below, 251 'm' characters plus ".txt"
// make 255 characters, the longest name NTFS allows.
const QString kName249 = QString(245, QLatin1Char('n')) + QStringLiteral(".txt");
const QString kName255 = QString(251, QLatin1Char('m')) + QStringLiteral(".txt");

// A single NTFS image is built for the whole suite. Each case restores from its own copy, so the
// MFT bytes patched for one case never reach the next.
class UndeleterDamagedImage : public undeleter_test::NtfsImageTest {
 protected:
  static void SetUpTestSuite() {
    // Every entry has its last field set to true, so every file ends up deleted in the image.
    // streams.bin carries two named streams besides its data, and the two long names sit in one
    // folder.
    Build({
                      {QStringLiteral("docs/big.bin"), Bytes(300000, 1), {}, true},
                      {QStringLiteral("docs/second.bin"), Bytes(200000, 2), {}, true},
                      {QStringLiteral("docs/a.txt"), "small deleted text", {}, true},
                      // ext4 keeps at most one block of extended attributes per file.
                      {QStringLiteral("docs/streams.bin"), Bytes(5000, 3),
                       {{QStringLiteral("Zone.Identifier"), kZone}, {QStringLiteral("Big.stream"), Bytes(16000, 4)}},
                       true},
                      {QStringLiteral("long/") + kName249, "two hundred forty-nine", {}, true},
                      {QStringLiteral("long/") + kName255, "two hundred fifty-five", {}, true},
                  });
  }

  // A fresh copy of the image as drive D:.
  QString Copy() {
    // copies_ numbers each copy (d1.img, d2.img, ...). A patched image therefore never overwrites
    // an earlier one, and all copies live in dir_ until the fixture ends.
    const QString copy = dir_.path() + QStringLiteral("/d%1.img").arg(++copies_);
    EXPECT_TRUE(QFile::copy(volume_->image(), copy));
    win::MachineSettings m = win::Machine();
    // Any earlier D: mapping is removed before the new one is appended, so D: always names the
    // newest copy and never a stale, already patched image.
    m.drives.removeIf([](const win::DriveMapping& d) { return d.letter == QLatin1Char('D'); });
    m.drives.append(win::DriveMapping{QLatin1Char('D'), dir_.path(), copy, {}, {}, {}});
    win::SetMachine(m);
    return copy;
  }
  // Rows keys each listed row by its last path component and maps it to the listed Size. This
  // works because every file name in this image is different.
  QMap<QString, std::uint64_t> Rows(const VTreeStore& tree) const {
    QMap<QString, std::uint64_t> out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      out[tree.GetNodeData<TUndeleterNodeData>(n)->Path.section(QLatin1Char('\\'), -1)] =
          tree.GetNodeData<TUndeleterNodeData>(n)->Size;
    return out;
  }
  // Check only ever sets rows to checked; rows not named in the list keep whatever state they had.
  static void Check(VTreeStore& tree, const QStringList& names) {
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      if (names.contains(tree.GetNodeData<TUndeleterNodeData>(n)->Path.section(QLatin1Char('\\'), -1)))
        tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  }
  // Rounds a size up to a whole number of 4096-byte clusters: 300000 becomes 303104 (74 clusters)
  // and 200000 becomes 200704 (49 clusters).
  static constexpr std::int64_t Allocated(std::int64_t size) { return (size + 4095) / 4096 * 4096; }

  // dir_ holds the image copies and is removed together with the fixture after each test.
  QTemporaryDir dir_;
  int copies_ = 0;
  // drive is the temporary C: drive used as the restore target; drive.host maps a C:-relative path
  // to its host file.
  testkit::TempDrive drive;
};

// kHuge is 2^40, far more than the image can hold. kMaxSigned is the largest signed 64-bit value.
const std::uint64_t kHuge = std::uint64_t(1) << 40;
const std::uint64_t kMaxSigned = 0x7FFFFFFFFFFFFFFFull;

// Sizes and MFT bounds the image cannot back: the listing shows what the runs hold, the search
// ends in seconds, and a cut image is a failed drive, never an empty result.
TEST_F(UndeleterDamagedImage, SizesAndBoundsFromTheImage) {
  // These are the rows an undamaged copy lists. streams.bin counts the bytes of all three of its
  // streams: 5000, plus the Zone.Identifier text, plus 16000.
  const QMap<QString, std::uint64_t> healthy{{QStringLiteral("a.txt"), 18},
                                             {QStringLiteral("big.bin"), 300000},
                                             {QStringLiteral("second.bin"), 200000},
                                             {QStringLiteral("streams.bin"), std::uint64_t(5000 + kZone.size() + 16000)},
                                             {kName249, 22},
                                             {kName255, 22}};
  // sized returns the healthy rows with the given files' expected sizes replaced.
  auto sized = [&](std::initializer_list<std::pair<QString, std::uint64_t>> changes) {
    QMap<QString, std::uint64_t> m = healthy;
    for (const auto& [k, v] : changes)
      m[k] = v;
    return m;
  };
  // without returns the healthy rows minus one file the scan is expected to drop.
  auto without = [&](const QString& name) {
    QMap<QString, std::uint64_t> m = healthy;
    m.remove(name);
    return m;
  };
  using Patch = std::function<bool(testkit::NtfsImagePatch&, const QString& image)>;
  // sizes builds a patch that writes data, allocated and valid sizes into the named file's record.
  // A zero allocated size appears where the case names say the allocated size is kept. The patch
  // result goes to the ASSERT in the loop, so a record that is not found fails the case.
  auto sizes = [](const char* name, std::uint64_t data, std::uint64_t allocated, std::uint64_t valid) -> Patch {
    return [=](testkit::NtfsImagePatch& p, const QString&) {
      return p.SetDataSizes(p.FindRecord(QLatin1String(name)), {}, data, allocated, valid);
    };
  };
  // An empty rows map marks a case where the drive must fail. poor names the rows expected in
  // state 3; every other row must be in state 0.
  const struct {
    const char* what;
    Patch patch;
    QMap<QString, std::uint64_t> rows;  // empty: the drive failed
    QStringList poor;
  } cases[] = {
      {"data size 2^40, allocated size kept", sizes("big.bin", kHuge, 0, kHuge),
       sized({{QStringLiteral("big.bin"), std::uint64_t(Allocated(300000))}}), {QStringLiteral("big.bin")}},
      {"all three sizes 2^40", sizes("big.bin", kHuge, kHuge, kHuge), sized({{QStringLiteral("big.bin"), std::uint64_t(Allocated(300000))}}),
       {QStringLiteral("big.bin")}},
      {"two streams of 2^63-1",
       [&](testkit::NtfsImagePatch& p, const QString& image) {
         // With &&, the second file is patched only if the first patch succeeded, and the case
         // fails if either patch fails.
         return sizes("big.bin", kMaxSigned, kMaxSigned, kMaxSigned)(p, image) &&
                sizes("second.bin", kMaxSigned, 0, 0)(p, image);
       },
       sized({{QStringLiteral("big.bin"), std::uint64_t(Allocated(300000))}, {QStringLiteral("second.bin"), std::uint64_t(Allocated(200000))}}),
       {QStringLiteral("big.bin"), QStringLiteral("second.bin")}},
      // The library refuses the record: the file is not listed at all.
      {"resident data longer than its record", sizes("a.txt", 1u << 20, 0, 0), without(QStringLiteral("a.txt")), {}},
      {"$MFT of 2^34 bytes", sizes("$MFT", std::uint64_t(1) << 34, std::uint64_t(1) << 34, std::uint64_t(1) << 34), healthy,
       {}},
      {"$MFT of 2^40 bytes", sizes("$MFT", kHuge, kHuge, kHuge), healthy, {}},
      {"image cut to 10%",
       [](testkit::NtfsImagePatch&, const QString& image) {
         // Truncating the copy to a tenth of its size leaves MFT runs that point past the end of
         // the file.
         QFile f(image);
         return f.resize(f.size() / 10);
       },
       {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case works on a fresh copy, because the patches below change the copy in place.
    const QString image = Copy();
    {
      // The patch object lives only inside this block, so it is gone before the scan opens the
      // same image file.
      testkit::NtfsImagePatch patch(image);
      ASSERT_TRUE(patch.ok());
      ASSERT_TRUE(c.patch(patch, image));
    }
    VTreeStore tree;
    QList<Box> boxes;
    TUndeleter engine(&tree, [&](const QString& t, TUndeleterBox i) { boxes.append({t, i}); });
    // Zero-byte rows are shown here too, so that a damaged size read as zero still appears in the
    // compared rows.
    engine.FLAG_DontShowZeroBytes = false;
    // A scan that runs away is stopped after 20 s, and fails the case.
    QElapsedTimer clock;
    clock.start();
    TUndeleterProgress bar;
    // When the scan runs past 20 s, STOP_NOW ends it; the EXPECT_LT below then fails the case
    // instead of letting the suite hang.
    bar.OnChange = [&](const TUndeleterProgress&) {
      if (clock.elapsed() > 20000)
        STOP_NOW = true;
    };
    engine.ProgressBar = &bar;
    const bool searched = engine.SearchDriveLetters(QStringLiteral("D"));
    EXPECT_LT(clock.elapsed(), 20000);
    // STOP_NOW is a global flag; clearing it here keeps a stop raised in this case from cutting
    // short the next one.
    STOP_NOW = false;
    // A cut image must end the search with false, no rows and exactly one warning box, never with
    // an empty but successful listing.
    if (c.rows.isEmpty()) {
      EXPECT_FALSE(searched);
      EXPECT_EQ(tree.RootNodeCount(), 0);
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0].text, MESSAGE_UNDELETER_DRIVEFAILED);
      EXPECT_EQ(boxes[0].icon, TUndeleterBox::Warning);
      continue;
    }
    EXPECT_TRUE(searched);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Rows(tree), c.rows);
    // A listing that already differs from the expected rows is not restored, so no file gets
    // written with a size the image cannot back.
    if (Rows(tree) != c.rows)
      continue;  // never restore sizes the image cannot back
    // sum adds the listed sizes, so the checked-bytes total can be compared with them. Each row is
    // checked on the way through.
    std::uint64_t sum = 0;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TUndeleterNodeData>(n);
      sum += d->Size;
      EXPECT_EQ(d->State, c.poor.contains(d->Path.section(QLatin1Char('\\'), -1)) ? 3 : 0) << d->Path.toStdString();
      tree.WriteCheckState(n, TCheckState::csCheckedNormal);
    }
    std::int64_t items = 0, bytes = 0;
    // The checked totals must agree with the rows: one item per row, and bytes equal to the sum of
    // the listed sizes.
    engine.GetCurrent_Checked_Values(items, bytes);
    EXPECT_EQ(items, c.rows.size());
    EXPECT_EQ(std::uint64_t(bytes), sum);
    // The restore writes what the runs hold: the data first, then the rest of its last cluster.
    engine.UndeleteFiles(QStringLiteral("C:\\R"), false);
    // big.bin must come back with its listed size (303104 when capped at its allocated size), and
    // its first 300000 bytes must match the original content.
    const QByteArray big = testkit::FileBytes(drive.host(QStringLiteral("R/docs/big.bin")));
    EXPECT_EQ(std::uint64_t(big.size()), c.rows.value(QStringLiteral("big.bin")));
    EXPECT_EQ(big.left(300000), Bytes(300000, 1));
    // R is removed so that the next case restores into an empty folder.
    QDir(drive.host(QStringLiteral("R"))).removeRecursively();
  }
}

// A restore that would write more than the target drive has free does not begin.
TEST_F(UndeleterDamagedImage, RestoreChecksTheTargetsFreeSpaceFirst) {
  // Maps D: to an unpatched copy; this test only needs the healthy image.
  Copy();
  VTreeStore tree;
  QList<Box> boxes;
  TUndeleter engine(&tree, [&](const QString& t, TUndeleterBox i) { boxes.append({t, i}); });
  const struct {
    std::int64_t freeBytes;
    bool starts;
  } cases[] = {{Allocated(300000) + Allocated(200000) - 1, false}, {Allocated(300000) + Allocated(200000), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    boxes.clear();
    // DriveFreeSpace is replaced in each case, so the free space reported for C: is the case's
    // value. totalBytes is set only so the call succeeds.
    engine.DriveFreeSpace = [&](QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes) {
      EXPECT_EQ(drive, QLatin1Char('C'));
      freeBytes = c.freeBytes;
      totalBytes = std::int64_t(1) << 30;
      return true;
    };
    // The search runs again in each case, because a restore that runs removes its restored rows
    // from the tree.
    ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
    Check(tree, {QStringLiteral("big.bin"), QStringLiteral("second.bin")});
    engine.UndeleteFiles(QStringLiteral("C:\\Free"), false);
    EXPECT_EQ(engine.Result_Files_Restored, c.starts ? 2u : 0u);
    EXPECT_EQ(engine.Result_Files_Failed, c.starts ? 0u : 2u);
    EXPECT_EQ(QDir(drive.host(QStringLiteral("Free"))).exists(), c.starts);
    if (!c.starts) {
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0].text, MESSAGE_UNDELETER_NOTENOUGHSPACE);
      // A refused restore leaves all six rows in the list.
      EXPECT_EQ(tree.RootNodeCount(), 6);
    }
  }
}

// Names near the length limit are restored through a short temporary name; a named stream the
// target cannot keep costs that stream only: the file is kept and counted as restored, no box
// comes during the restore, and the result's list names the stream.
TEST_F(UndeleterDamagedImage, LongNamesAndStreamsTheTargetCannotKeep) {
  Copy();
  VTreeStore tree;
  QList<Box> boxes;
  TUndeleter engine(&tree, [&](const QString& t, TUndeleterBox i) { boxes.append({t, i}); });
  const struct {
    QString name, rel;
    QByteArray data;
    std::uint32_t restored, failed;
    QString notKept;
  } cases[] = {
      {kName249, QStringLiteral("L/long/") + kName249, "two hundred forty-nine", 1, 0, {}},
      {kName255, QStringLiteral("L/long/") + kName255, "two hundred fifty-five", 1, 0, {}},
      {QStringLiteral("streams.bin"), QStringLiteral("L/docs/streams.bin"), Bytes(5000, 3), 1, 0,
       QStringLiteral("C:\\L\\docs\\streams.bin:Big.stream")},
  };
  for (const auto& c : cases) {
    // The trace is cut to 40 characters, because the long-name cases would otherwise print paths
    // of over 250 characters.
    SCOPED_TRACE(c.rel.left(40).toStdString());
    boxes.clear();
    ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
    Check(tree, {c.name});
    engine.UndeleteFiles(QStringLiteral("C:\\L"), false);
    EXPECT_EQ(engine.Result_Files_Restored, c.restored);
    EXPECT_EQ(engine.Result_Files_Failed, c.failed);
    EXPECT_EQ(testkit::FileBytes(drive.host(c.rel)), c.data);
    // No file starting with "~" (the short temporary names) may remain beside the restored file.
    EXPECT_TRUE(QDir(QFileInfo(drive.host(c.rel)).path()).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
    // Only streams.bin reports a stream that was not kept. It is named as target path, colon,
    // stream name; the other cases report an empty list.
    EXPECT_EQ(engine.Result_Streams_NotKept, c.notKept.isEmpty() ? QStringList() : QStringList{c.notKept});
    if (!c.notKept.isEmpty()) {
      QByteArray zone;
      // Losing Big.stream must not take Zone.Identifier with it; that stream is still written next
      // to the data.
      EXPECT_TRUE(win::ReadNamedStream(QStringLiteral("C:\\L\\docs\\streams.bin"), QStringLiteral("Zone.Identifier"), &zone));
      EXPECT_EQ(zone, kZone);
    }
  }
}

// A stop asked for at any point of a scan ends it there: no callback after it, no records, and
// the search shows no box.
TEST_F(UndeleterDamagedImage, StopWorksAtEveryPointOfAScan) {
  Copy();
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  // calls counts the command-0 callbacks so far. stopAt is the 0-based call that answers stop (-1
  // means never). after counts callbacks that arrive after the stop was answered.
  struct Counter {
    int calls = 0, stopAt = -1, after = 0;
  };
  auto scan = [&](Counter& counter) {
    HUVOLUME v = t->NewVolume();
    EXPECT_TRUE(t->OpenVolume(v, u"D:\\"));
    HUSNAPSHOT s = t->NewSnapshot(v);
    TFILE_RECORD* root = nullptr;
    const BOOL ok = t->UpdateSnapshot(
        s, UNDELETE_SCAN_UNDELETER, &root,
        [](DWORD command, DWORD, void* ctx) -> BOOL {
          auto* c = static_cast<Counter*>(ctx);
          if (command != 0)
            return FALSE;
          if (c->stopAt >= 0 && c->calls > c->stopAt)
            ++c->after;
          return ++c->calls - 1 == c->stopAt;
        },
        &counter, nullptr);
    // The error code is read before the snapshot and volume are released, so that the release
    // calls cannot overwrite it.
    const DWORD error = t->GetError();
    t->FreeSnapshot(s);
    t->CloseVolume(v);
    t->FreeVolume(v);
    return std::make_tuple(ok, root, error);
  };
  Counter whole;
  // The first pass never stops; it only counts how many progress calls a full scan makes.
  const auto [ok, root, error] = scan(whole);
  ASSERT_TRUE(ok);
  ASSERT_GE(whole.calls, 3);  // one per phase at least
  // Each later pass stops at one call index in turn. The scan must then fail with ERROR_CANCELLED,
  // return no root record, and make no further callback.
  for (int k = 0; k < whole.calls; ++k) {
    Counter c;
    c.stopAt = k;
    const auto [stoppedOk, stoppedRoot, stoppedError] = scan(c);
    EXPECT_FALSE(stoppedOk) << k;
    EXPECT_EQ(stoppedRoot, nullptr) << k;
    EXPECT_EQ(stoppedError, DWORD(ERROR_CANCELLED)) << k;
    EXPECT_EQ(c.after, 0) << k;
  }
}

}  // namespace
