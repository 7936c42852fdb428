// The volume reader's scan of NTFS images, once with the deleted records read from the MFT's
// own bytes and once with every record read through the NTFS library: both must list the same
// records, with the same names, times, flags and streams, and the streams must read back the
// same bytes.
#include "platform/volume/undelete.h"
#include "platform/win/machine.h"
#include "platform/win/test_hooks.h"
#include "testkit/demo_system.h"
#include "testkit/ntfs_image.h"
#include "testkit/ntfs_patch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QByteArray Bytes(int size, int seed) {
  QByteArray b(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 131 + seed * 7) >> 3);
  return b;
}

QString Time(const FILETIME& t) { return QStringLiteral("%1.%2").arg(t.dwHighDateTime).arg(t.dwLowDateTime); }

// Every record of one scan of drive D: with `flags`, in tree order, and the hash of each
// stream's bytes; empty when the scan failed.
QStringList Listing(DWORD flags) {
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  QStringList out;
  HUVOLUME v = t->NewVolume();
  if (!t->OpenVolume(v, u"D:\\")) {
    t->FreeVolume(v);
    return out;
  }
  HUSNAPSHOT s = t->NewSnapshot(v);
  TFILE_RECORD* root = nullptr;
  const DWORD cluster = t->GetVolumeClusterSize(v);
  std::vector<char> buffer(cluster);
  const std::function<void(const TFILE_RECORD*, const QString&)> walk = [&](const TFILE_RECORD* dir,
                                                                            const QString& path) {
    for (DWORD i = 0; i < dir->NumDirItems; ++i) {
      const TFILE_RECORD* r = dir->DirItems[i].aRecord;
      const TFILE_NAME* n = dir->DirItems[i].FileName;
      QString line =
          QStringLiteral("%1 | dos %2 | parent %3 | dir %4 | attr %5 | flags %6 | ref %7 | %8 %9 %10")
              .arg(path + n->Name, n->DOSName)
              .arg(n->ParentRecord)
              .arg(r->IsDir)
              .arg(r->Attr)
              .arg(r->Flags)
              .arg(r->FileReference)
              .arg(Time(r->TimeCreation), Time(r->TimeLastAccess), Time(r->TimeLastWrite));
      for (TDATA_STREAM* st = r->Streams; st; st = st->Next) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        HUSTREAMREADER reader = t->NewStreamReader(v, st);
        for (std::uint64_t left = (st->Size + cluster - 1) / cluster; reader && left > 0; --left) {
          if (!t->ReadStreamClusters(reader, buffer.data(), 1)) {
            hash.addData("read failed");
            break;
          }
          hash.addData(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
        }
        if (reader)
          t->FreeStreamReader(reader);
        line += QStringLiteral(" | stream '%1' %2 %3 %4 %5")
                    .arg(st->Name)
                    .arg(st->Size)
                    .arg(st->ValidSize)
                    .arg(st->NameUnreadable)
                    .arg(QString::fromLatin1(hash.result().toHex()));
      }
      out << line;
      if (r->IsDir && r != dir)
        walk(r, path + n->Name + QLatin1Char('\\'));
    }
  };
  if (t->UpdateSnapshot(s, flags, &root, nullptr, nullptr, nullptr) && root)
    walk(root, QStringLiteral("D:\\"));
  t->FreeSnapshot(s);
  t->CloseVolume(v);
  t->FreeVolume(v);
  return out;
}

class VolumeMftReads : public ::testing::Test {
 protected:
  void TearDown() override { win::SetLibraryMftReadsForTests(false); }
  void UseAsD(const QString& image) {
    win::MachineSettings m = win::Machine();
    m.drives.removeIf([](const win::DriveMapping& d) { return d.letter == QLatin1Char('D'); });
    m.drives.append(win::DriveMapping{QLatin1Char('D'), dir_.path(), image, {}, {}, {}});
    win::SetMachine(m);
  }
  QTemporaryDir dir_;
};

// Files of every kind the scan meets, deleted and live: folders deleted with their files,
// named streams, empty, resident and fragmented files, long names and names with DOS twins.
QList<testkit::NtfsEntry> MixedEntries() {
  QList<testkit::NtfsEntry> e;
  for (int k = 0; k < 40; ++k)
    e.append({QStringLiteral("spread/f%1.bin").arg(k), Bytes(3000 + 900 * k, k), {}, k % 3 == 0});
  e += {
      {QStringLiteral("Old photos/"), {}, {}, true},
      {QStringLiteral("Old photos/beach.jpg"), Bytes(70000, 1), {}, true},
      {QStringLiteral("Old photos/Sub folder/"), {}, {}, true},
      {QStringLiteral("Old photos/Sub folder/deep.txt"), "deep", {}, true},
      {QStringLiteral("docs/empty.txt"), {}, {}, true},
      {QStringLiteral("docs/tiny.txt"), "resident", {}, true},
      {QStringLiteral("docs/with streams.bin"),
       Bytes(9000, 2),
       {{QStringLiteral("Zone.Identifier"), "[ZoneTransfer]\r\nZoneId=3\r\n"},
        {QStringLiteral("big"), Bytes(3000, 3)}},
       true},
      {QStringLiteral("docs/A long file name with spaces and more than eight.characters"),
       Bytes(5000, 4),
       {},
       true},
      {QStringLiteral("docs/Ünïcödé ☃ name.txt"), "unicode", {}, true},
      {QStringLiteral("docs/kept.txt"), "kept", {{QStringLiteral("live"), "stream"}}, false},
  };
  return e;
}

TEST_F(VolumeMftReads, OwnReadsListWhatTheLibraryLists) {
  const QString demo = dir_.filePath(QStringLiteral("demo.img"));
  const bool haveDemo = testkit::BuildDemoDataDrive(demo);
  if (!haveDemo)
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  auto built = [&](const QList<testkit::NtfsEntry>& entries, const QString& name) {
    testkit::NtfsMount volume(24);
    const QString image = dir_.filePath(name);
    return testkit::BuildNtfsImage(volume, entries) && QFile::copy(volume.image(), image) ? image : QString();
  };
  const QString mixed = built(MixedEntries(), QStringLiteral("mixed.img"));
  const QString streams = built(testkit::StreamFixtureEntries(), QStringLiteral("streams.img"));
  ASSERT_FALSE(mixed.isEmpty());
  ASSERT_FALSE(streams.isEmpty());
  using Patch = std::function<bool(testkit::NtfsImagePatch&)>;
  auto patched = [&](const QString& name, const Patch& patch) {
    const QString image = dir_.filePath(name);
    QFile::copy(mixed, image);
    testkit::NtfsImagePatch p(image);
    return p.ok() && patch(p) ? image : QString();
  };
  const struct {
    const char* what;
    QString image;
  } cases[] = {
      {"the demo data drive", demo},
      {"the stream fixture", streams},
      {"mixed files", mixed},
      {"a data size of 2^40", patched(QStringLiteral("huge.img"),
                                      [](testkit::NtfsImagePatch& p) {
                                        return p.SetDataSizes(p.FindRecord(QStringLiteral("beach.jpg")), {},
                                                              std::uint64_t(1) << 40, 0,
                                                              std::uint64_t(1) << 40);
                                      })},
      {"resident data longer than its record",
       patched(QStringLiteral("resident.img"),
               [](testkit::NtfsImagePatch& p) {
                 return p.SetDataSizes(p.FindRecord(QStringLiteral("tiny.txt")), {}, 1u << 20);
               })},
      {"a named stream of 2^40", patched(QStringLiteral("stream.img"),
                                         [](testkit::NtfsImagePatch& p) {
                                           return p.SetDataSizes(
                                               p.FindRecord(QStringLiteral("with streams.bin")),
                                               QStringLiteral("big"), std::uint64_t(1) << 40,
                                               std::uint64_t(1) << 40, std::uint64_t(1) << 40);
                                         })},
      {"encrypted", patched(QStringLiteral("encrypted.img"),
                            [](testkit::NtfsImagePatch& p) {
                              return p.AddFileAttributes(p.FindRecord(QStringLiteral("f3.bin")), 0x4000);
                            })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.image.isEmpty());
    UseAsD(c.image);
    for (const DWORD flags : {UNDELETE_SCAN_UNDELETER, UNDELETE_SCAN_STREAMS, UNDELETE_SCAN_GLOBAL}) {
      SCOPED_TRACE(flags);
      win::SetLibraryMftReadsForTests(true);
      const QStringList library = Listing(flags);
      win::SetLibraryMftReadsForTests(false);
      const std::uint64_t before = win::OwnMftRecordReadsForTests();
      const QStringList own = Listing(flags);
      ASSERT_FALSE(library.isEmpty());
      EXPECT_EQ(own, library);
      // The undeleter's and the global scan read the deleted records themselves; the streams'
      // scan skips them from their headers and reads the live ones itself.
      EXPECT_GT(win::OwnMftRecordReadsForTests(), before);
      if (own != library)
        for (qsizetype k = 0; k < std::max(own.size(), library.size()); ++k)
          if (own.value(k) != library.value(k)) {
            ADD_FAILURE() << "first difference:\n own:     " << own.value(k).toStdString()
                          << "\n library: " << library.value(k).toStdString();
            break;
          }
    }
  }
}

}  // namespace
