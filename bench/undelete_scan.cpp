// The volume reader's scan of an NTFS image with 100,000 MFT entries (100 folders of 1,000
// small files, every other file deleted) against `ntfsundelete --scan` of the same image. The
// counter is ntfsundelete's time divided by the reader's (above 1: the reader is faster). The
// image is built once through an ntfs-3g mount; without FUSE the benchmark is skipped.
#include "platform/volume/undelete.h"
#include "platform/win/machine.h"
#include "testkit/ntfs_image.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kFolders = 100, kFilesPerFolder = 1000;

struct Image {
  testkit::NtfsMount volume{512};
  bool ok = false;
  Image() {
    if (!volume.ok())
      return;
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = volume.root() + QStringLiteral("/folder%1").arg(d);
      QDir().mkpath(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        QFile file(folder + QStringLiteral("/file%1.txt").arg(f));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(200, char('a' + f % 26))) != 200)
          return;
      }
    }
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFilesPerFolder; f += 2)
        QFile::remove(volume.root() + QStringLiteral("/folder%1/file%2.txt").arg(d).arg(f));
    ok = volume.Unmount();
  }
};

Image& TheImage() {
  static Image* image = new Image;
  return *image;
}

// Counts the deleted records below a folder record.
std::int64_t Deleted(const TFILE_RECORD* dir) {
  std::int64_t n = 0;
  for (DWORD i = 0; i < dir->NumDirItems; ++i) {
    const TFILE_RECORD* r = dir->DirItems[i].aRecord;
    if (!r)
      continue;
    n += (r->Flags & FILE_RECORD_FLAG_DELETED) && !r->IsDir;
    if (r->IsDir && r != dir)
      n += Deleted(r);
  }
  return n;
}

void BM_ScanImage(benchmark::State& state) {
  Image& image = TheImage();
  if (!image.ok) {
    state.SkipWithError("no ntfs-3g mount on this machine");
    return;
  }
  win::MachineSettings m;
  m.drives.append(win::DriveMapping{QLatin1Char('D'), image.volume.root(), image.volume.image(), {}, {}, {}});
  win::SetMachine(m);
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  double ours = 0;
  std::int64_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    HUVOLUME v = t->NewVolume();
    t->OpenVolume(v, u"D:\\");
    HUSNAPSHOT s = t->NewSnapshot(v);
    TFILE_RECORD* root = nullptr;
    t->UpdateSnapshot(s, UNDELETE_SCAN_UNDELETER, &root, nullptr, nullptr, nullptr);
    found = root ? Deleted(root) : 0;
    t->FreeSnapshot(s);
    t->CloseVolume(v);
    t->FreeVolume(v);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // ntfsundelete after the timed loop, as often as the reader ran.
  const auto t0 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/sbin/ntfsundelete"), {QStringLiteral("--scan"), image.volume.image()});
    p.waitForFinished(600000);
  }
  const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["deleted_found"] = double(found);
  state.counters["ntfsundelete_over_reader"] = theirs / ours;
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_ScanImage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
