// One-pass wipe (method 1: one 0x00 pass, rename, delete) against `shred -n0 -z -u`, which does
// the same work (one zero pass, flushed, then the name removed), both as whole processes: the
// wiper runs in a child of this program (`--wipe <drive folder> <Windows path>`). Folders of
// 1,000 and 10,000 files of 4 KiB (both sizes in every round) and one file of 1 GiB, with real
// data written and synced before every round; both sides get their own copy of the same state
// and take turns, the first of a pair alternating from round to round. Every round checks that
// the files are gone.
// The large file is also overwritten by `dd oflag=direct conv=notrunc,fsync` and then removed
// by `rm` (the same one pass and removal; the three take turns); dd's bare write is printed
// beside.
// Goals: the wiper's time per file is flat from 1,000 to 10,000 files (at most 1.25x), each
// wipe takes at most 1.0x the time of `shred -u`, and the one pass runs at least 0.9x as fast
// as dd with rm.
#include "bench/page_bench.h"
#include "platform/win/machine.h"
#include "tools/nogui_FileWiper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kLarge = std::int64_t(1) << 30;
constexpr std::int64_t kSmall = 4096;

// Real data (not allocated blocks, which hold nothing to overwrite), synced by the caller.
bool WriteData(const QString& path, std::int64_t size) { return pagebench::WriteData(path, size); }

double Seconds(const std::function<bool()>& work, bool* ok) {
  const auto t0 = std::chrono::steady_clock::now();
  *ok = work() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The folder lies under /var/tmp (a disk, not tmpfs); the child makes it drive C:.
struct Drive {
  QTemporaryDir dir{QStringLiteral("/var/tmp/qx-wipe-bench-XXXXXX")};
  QString host(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }
};

bool WiperChild(const Drive& drive, const QString& windowsPath) {
  return Run(QCoreApplication::applicationFilePath(), {QStringLiteral("--wipe"), drive.dir.path(), windowsPath});
}

QStringList MakeFolder(const QString& folder, int count) {
  QDir().mkpath(folder);
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString f = folder + QStringLiteral("/file%1.txt").arg(i, 5, 10, QLatin1Char('0'));
    if (WriteData(f, kSmall))
      files.append(f);
  }
  return files;
}

bool NoFilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty(); }

// The two sides of a pair, the first turning round from one round to the next.
void InTurn(int round, const std::function<void()>& wipe, const std::function<void()>& shred) {
  (round % 2 == 0 ? wipe : shred)();
  (round % 2 == 0 ? shred : wipe)();
}

struct Result {
  double wiper = 0, shred = 0, dd = 0, rm = 0;   // seconds, summed over the rounds
  int rounds = 0;
  std::int64_t files = 0;                // per round
};
std::map<std::string, Result> g_results;

// Both folder sizes in every round (the load of a shared machine then falls on both alike):
// a pair of 1,000 files and a pair of 10,000 files, each pair the wiper and shred on their own
// copies, the order turned round from one round to the next.
void BM_WipeSmallFiles(benchmark::State& state) {
  const int rounds = int(state.range(0));
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (const int count : {1000, 10000}) {
        Result& r = g_results["small/" + std::to_string(count)];
        r.files = count;
        Drive drive;
        const QString a = drive.host(QStringLiteral("wipe")), b = drive.host(QStringLiteral("shred"));
        const QStringList mine = MakeFolder(a, count), theirs = MakeFolder(b, count);
        ::sync();
        if (mine.size() != count || theirs.size() != count)
          return state.SkipWithError("the files could not be made");
        bool ok = true;
        auto wipe = [&] { r.wiper += Seconds([&] { return WiperChild(drive, QStringLiteral("C:\\wipe")); }, &ok); };
        auto shred = [&] {
          const QStringList args = QStringList{QStringLiteral("-n0"), QStringLiteral("-z"), QStringLiteral("-u")} + theirs;
          r.shred += Seconds([&] { return Run(QStringLiteral("/usr/bin/shred"), args); }, &ok);
        };
        InTurn(round, wipe, shred);
        if (!ok || !NoFilesIn(a) || !NoFilesIn(b))
          return state.SkipWithError("a side failed or left files");
        ++r.rounds;
      }
    }
  }
  for (const int count : {1000, 10000}) {
    const Result& r = g_results["small/" + std::to_string(count)];
    const std::string n = std::to_string(count);
    state.counters["wiper_ms_per_file_" + n] = 1000 * r.wiper / double(r.rounds * count);
    state.counters["shred_ms_per_file_" + n] = 1000 * r.shred / double(r.rounds * count);
  }
}
BENCHMARK(BM_WipeSmallFiles)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WipeLargeFile(benchmark::State& state) {
  const int rounds = 3;
  Result& r = g_results["large"];
  r.files = 1;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      Drive drive;
      const QString a = drive.host(QStringLiteral("wipe.bin")), b = drive.host(QStringLiteral("shred.bin")),
                    c = drive.host(QStringLiteral("dd.bin"));
      if (!WriteData(a, kLarge) || !WriteData(b, kLarge) || !WriteData(c, kLarge))
        return state.SkipWithError("the files could not be made");
      ::sync();
      bool ok = true;
      auto wipe = [&] { r.wiper += Seconds([&] { return WiperChild(drive, QStringLiteral("C:\\wipe.bin")); }, &ok); };
      auto shred = [&] {
        r.shred += Seconds([&] { return Run(QStringLiteral("/usr/bin/shred"), {QStringLiteral("-n0"), QStringLiteral("-z"), QStringLiteral("-u"), b}); }, &ok);
      };
      auto dd = [&] {
        r.dd += Seconds(
            [&] {
              return Run(QStringLiteral("/usr/bin/dd"),
                         {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + c, QStringLiteral("bs=4M"),
                          QStringLiteral("count=%1").arg(kLarge >> 22), QStringLiteral("oflag=direct"),
                          QStringLiteral("conv=notrunc,fsync"), QStringLiteral("status=none")});
            },
            &ok);
        r.rm += Seconds([&] { return Run(QStringLiteral("/usr/bin/rm"), {c}); }, &ok);
      };
      // Each of the three goes first, second and third in turn.
      const std::function<void()> sides[] = {wipe, shred, dd};
      for (int k = 0; k < 3; ++k)
        sides[(round + k) % 3]();
      if (!ok || QFile::exists(a) || QFile::exists(b) || QFile::exists(c))
        return state.SkipWithError("a side failed or left its file");
      ++r.rounds;
    }
  }
  state.counters["wiper_MiB_s"] = double(r.rounds) * double(kLarge >> 20) / r.wiper;
  state.counters["shred_MiB_s"] = double(r.rounds) * double(kLarge >> 20) / r.shred;
  state.counters["dd_fsync_MiB_s"] = double(r.rounds) * double(kLarge >> 20) / r.dd;
  state.counters["dd_rm_MiB_s"] = double(r.rounds) * double(kLarge >> 20) / (r.dd + r.rm);
  state.counters["wiper_over_shred"] = r.wiper / r.shred;
}
BENCHMARK(BM_WipeLargeFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The child: one wipe of one file or folder row, exit code 0 only when all of it went.
int WipeInThisProcess(const QString& driveFolder, const QString& windowsPath) {
  win::SetMachine(win::MachineForFolder(driveFolder));
  VTreeStore tree;
  TFileWiper wiper(&tree, 1);
  wiper.USE_WIPE_METHOD = 1;
  const bool folder = QFileInfo(driveFolder + QLatin1Char('/') + windowsPath.mid(3)).isDir();
  folder ? wiper.Add_Folder(windowsPath) : wiper.Add_File(windowsPath);
  TWipeProgress bar;
  std::uint32_t errors = 0, deleted = 0;
  const bool ok = wiper.Wipe(bar, errors, deleted);
  return ok && errors == 0 && deleted > 0 ? 0 : 1;
}

const char* Flag(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--wipe")
    return WipeInThisProcess(QFile::decodeName(argv[2]), QString::fromLocal8Bit(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-16s %8s %14s %14s %10s\n", "case", "rounds", "wiper ms/file", "shred ms/file", "ratio");
  for (const auto& [name, r] : g_results) {
    if (!r.rounds)
      continue;
    const double n = double(r.rounds * r.files);
    std::printf("%-16s %8d %14.3f %14.3f %10.2f  (goal <= 1.0: %s)\n", name.c_str(), r.rounds, 1000 * r.wiper / n,
                1000 * r.shred / n, r.wiper / r.shred, Flag(r.wiper <= r.shred));
  }
  const auto k1 = g_results.find("small/1000"), k10 = g_results.find("small/10000");
  if (k1 != g_results.end() && k10 != g_results.end() && k1->second.rounds && k10->second.rounds) {
    const double per1 = k1->second.wiper / double(k1->second.rounds * k1->second.files);
    const double per10 = k10->second.wiper / double(k10->second.rounds * k10->second.files);
    std::printf("wiper per file at 10,000 / at 1,000 files: %.2f  (goal <= 1.25, flat: %s)\n", per10 / per1,
                Flag(per10 / per1 <= 1.25));
  }
  if (const auto l = g_results.find("large"); l != g_results.end() && l->second.rounds) {
    const Result& r = l->second;
    const double mib = double(r.rounds) * double(kLarge >> 20);
    std::printf("1 GiB one pass and removal: wiper %.0f MiB/s, dd oflag=direct + rm %.0f MiB/s = %.2fx  (goal >= 0.9x: %s)\n",
                mib / r.wiper, mib / (r.dd + r.rm), (r.dd + r.rm) / r.wiper, Flag(r.wiper <= (r.dd + r.rm) / 0.9));
    std::printf("1 GiB: dd's write alone %.0f MiB/s, rm %.0f ms\n", mib / r.dd, 1000 * r.rm / double(r.rounds));
  }
  return 0;
}
