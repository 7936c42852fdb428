// One-pass wipe (method 1) of one 1 GiB file and of 10,000 files of 4 KiB, each against the
// same work done by host tools on files of the same size in the same folder: `shred -n1 -z`
// and, for the large file, `dd oflag=direct` writing zeros over it, without and with a final
// fsync (a wipe counts only once its pass is flushed). The counters are the tools' time
// divided by the wiper's (above 1: the wiper is faster). Files are allocated with
// fallocate before every run, outside the timing, so every tool overwrites allocated blocks.
#include "platform/win/machine.h"
#include "tools/nogui_FileWiper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kLarge = std::int64_t(1) << 30;
constexpr int kSmallCount = 10000;
constexpr std::int64_t kSmall = 4096;

bool Allocate(const QString& path, std::int64_t size, bool sync = true) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = ::posix_fallocate(fd, 0, size) == 0 && (!sync || ::fsync(fd) == 0);
  ::close(fd);
  return ok;
}

double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The folder lies under /var/tmp (a disk, not tmpfs), as drive C:.
struct Drive {
  QTemporaryDir dir{QStringLiteral("/var/tmp/qx-wipe-bench-XXXXXX")};
  Drive() { win::SetMachine(win::MachineForFolder(dir.path())); }
  QString host(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }
};

double WipeSeconds(TFileWiper& wiper, VTreeStore& tree, bool folder, const QString& path, benchmark::State& state) {
  tree.Clear();
  folder ? wiper.Add_Folder(path) : wiper.Add_File(path);
  TWipeProgress bar;
  std::uint32_t errors = 0, deleted = 0;
  bool ok = false;
  const double s = Seconds([&] { ok = wiper.Wipe(bar, errors, deleted); });
  if (!ok || errors)
    state.SkipWithError("the wipe failed");
  return s;
}

void BM_WipeLargeFile(benchmark::State& state) {
  Drive drive;
  VTreeStore tree;
  TFileWiper wiper(&tree, 1);
  wiper.USE_WIPE_METHOD = 1;
  const QString file = drive.host(QStringLiteral("large.bin"));
  auto dd = [&](bool fsync) {
    QStringList args{QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + file, QStringLiteral("bs=4M"),
                     QStringLiteral("count=%1").arg(kLarge >> 22), QStringLiteral("oflag=direct"),
                     QStringLiteral("status=none")};
    args << (fsync ? QStringLiteral("conv=notrunc,fsync") : QStringLiteral("conv=notrunc"));
    Tool(QStringLiteral("/usr/bin/dd"), args);
  };
  // The tools take turns in a rotating order, each on a freshly allocated file, so that the
  // load of a shared machine falls on all of them alike.
  double seconds[4] = {};  // wiper, shred, dd, dd with a final fsync
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      const int tool = (k + round) % 4;
      state.PauseTiming();
      Allocate(file, kLarge);
      if (tool != 0) {
        seconds[tool] += Seconds([&] {
          if (tool == 1)
            Tool(QStringLiteral("/usr/bin/shred"), {QStringLiteral("-n1"), QStringLiteral("-z"), file});
          else
            dd(tool == 3);
        });
        QFile::remove(file);
      }
      state.ResumeTiming();
      if (tool == 0)
        seconds[0] += WipeSeconds(wiper, tree, false, QStringLiteral("C:\\large.bin"), state);
    }
    ++round;
  }
  const double bytes = double(state.iterations() * kLarge), mib = double(1 << 20);
  state.SetBytesProcessed(state.iterations() * kLarge);
  state.counters["shred_over_wiper"] = seconds[1] / seconds[0];
  state.counters["dd_over_wiper"] = seconds[2] / seconds[0];
  state.counters["dd_fsync_over_wiper"] = seconds[3] / seconds[0];
  state.counters["wiper_MiB_s"] = bytes / seconds[0] / mib;
  state.counters["dd_MiB_s"] = bytes / seconds[2] / mib;
  state.counters["dd_fsync_MiB_s"] = bytes / seconds[3] / mib;
}
BENCHMARK(BM_WipeLargeFile)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WipeSmallFiles(benchmark::State& state) {
  Drive drive;
  VTreeStore tree;
  TFileWiper wiper(&tree, 1);
  wiper.USE_WIPE_METHOD = 1;
  double wipe = 0, shred = 0;
  const QString folder = drive.host(QStringLiteral("many"));
  auto fill = [&](QStringList* names) {
    QDir().mkpath(folder);
    for (int i = 0; i < kSmallCount; ++i) {
      const QString f = folder + QStringLiteral("/file%1.txt").arg(i);
      Allocate(f, kSmall, false);
      if (names)
        names->append(f);
    }
  };
  for (auto _ : state) {
    state.PauseTiming();
    fill(nullptr);
    ::sync();
    state.ResumeTiming();
    wipe += WipeSeconds(wiper, tree, true, QStringLiteral("C:\\many"), state);
    state.PauseTiming();
    QStringList files;
    fill(&files);
    ::sync();
    shred += Seconds([&] { Tool(QStringLiteral("/usr/bin/shred"), QStringList{QStringLiteral("-n1"), QStringLiteral("-z")} + files); });
    QDir(folder).removeRecursively();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSmallCount);
  state.counters["shred_over_wiper"] = shred / wipe;
}
BENCHMARK(BM_WipeSmallFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
