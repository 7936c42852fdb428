#include "platform/volume/undelete.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

const TFILE_RECORD* FindRecord(const TFILE_RECORD* dir, const QString& name) {
  for (DWORD i = 0; i < dir->NumDirItems; ++i) {
    const TDIR_ITEM& item = dir->DirItems[i];
    if (item.FileName && item.FileName->Name == name)
      return item.aRecord;
    if (item.aRecord && item.aRecord->IsDir && item.aRecord != dir)
      if (const TFILE_RECORD* r = FindRecord(item.aRecord, name))
        return r;
  }
  return nullptr;
}

// A deleted file's streams read back in whole clusters, the last one padded with zeros; a folder
// drive without an image lists its live files and nothing deleted.
TEST(VolumeReader, DeletedStreamsReadInWholeClusters) {
  testkit::NtfsMount volume(16);
  QByteArray data(5000, Qt::Uninitialized);
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 7 + 3);
  if (!testkit::BuildNtfsImage(volume, {{QStringLiteral("dir/gone.bin"), data,
                                         {{QStringLiteral("Zone.Identifier"), "zone"}}, true}}))
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  testkit::TempDrive c;
  testkit::PutFile(c.host(QStringLiteral("live.txt")), "live");
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), volume.image(), {}, {}, {}});
  win::SetMachine(m);
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  HUVOLUME v = t->NewVolume();
  ASSERT_TRUE(t->OpenVolume(v, u"D:\\"));
  const DWORD cluster = t->GetVolumeClusterSize(v);
  ASSERT_EQ(cluster, 4096u);
  HUSNAPSHOT s = t->NewSnapshot(v);
  TFILE_RECORD* root = nullptr;
  std::vector<DWORD> progress;
  auto cb = [](DWORD command, DWORD p, void* ctx) -> BOOL {
    if (command == 2)
      static_cast<std::vector<DWORD>*>(ctx)->push_back(p);
    return FALSE;
  };
  ASSERT_TRUE(t->UpdateSnapshot(s, UNDELETE_SCAN_UNDELETER, &root, cb, &progress, nullptr));
  ASSERT_TRUE(root);
  EXPECT_EQ(progress.back(), 1000u);
  const TFILE_RECORD* r = FindRecord(root, QStringLiteral("gone.bin"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Flags & FILE_RECORD_FLAG_DELETED);
  ASSERT_TRUE(r->Streams && r->Streams->Next);
  EXPECT_EQ(r->Streams->Size, 5000u);
  EXPECT_EQ(r->Streams->Next->Name, QStringLiteral("Zone.Identifier"));
  HUSTREAMREADER reader = t->NewStreamReader(v, r->Streams);
  ASSERT_TRUE(reader);
  std::vector<char> buf(2 * cluster, 'x');
  ASSERT_TRUE(t->ReadStreamClusters(reader, buf.data(), 2));
  EXPECT_EQ(QByteArray(buf.data(), 5000), data);
  EXPECT_EQ(QByteArray(buf.data() + 5000, int(buf.size()) - 5000), QByteArray(int(buf.size()) - 5000, '\0'));
  t->FreeStreamReader(reader);
  t->FreeSnapshot(s);
  t->CloseVolume(v);
  t->FreeVolume(v);

  HUVOLUME plain = t->NewVolume();
  ASSERT_TRUE(t->OpenVolume(plain, u"C:\\"));
  HUSNAPSHOT ps = t->NewSnapshot(plain);
  ASSERT_TRUE(t->UpdateSnapshot(ps, UNDELETE_SCAN_UNDELETER, &root, nullptr, nullptr, nullptr));
  const TFILE_RECORD* live = FindRecord(root, QStringLiteral("live.txt"));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Flags, 0u);
  EXPECT_EQ(live->Streams->Size, 4u);
  EXPECT_FALSE(t->OpenVolume(plain, u"Q:\\"));
  t->FreeSnapshot(ps);
  t->FreeVolume(plain);
}

}  // namespace
