// Path resolution and folder listing of the file layer against the plain host calls:
// resolving wrong-case Windows paths vs stat() of the right host paths, and listing a folder
// of 100,000 files with a mask vs readdir() plus fnmatch() plus statx() of each match (a
// listing that returns sizes and times needs it), in the locale a Qt program runs in.
#include "bench/goal.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Data {
  QTemporaryDir dir;
  std::vector<QByteArray> hostPaths;   // right spelling
  std::vector<QString> windowsPaths;   // wrong letter case
  QString listFolder;                  // Windows path of the 100,000-file folder
  QByteArray listHost;
};

void Touch(const QByteArray& p) {
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0)
    ::close(fd);
}

// 10 x 10 x 10 x 10 folders five levels deep, 10 files in each leaf: 100,000 files.
Data& TheData() {
  static Data* d = [] {
    auto* data = new Data;
    const QString root = data->dir.path();
    win::SetMachine(win::MachineForFolder(root));
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 10; ++c)
          for (int e = 0; e < 10; ++e) {
            const QString rel = QStringLiteral("Users/Profile%1/AppData%2/Cache%3/Entry%4").arg(a).arg(b).arg(c).arg(e);
            QDir().mkpath(root + QLatin1Char('/') + rel);
            for (int f = 0; f < 10; ++f) {
              const QString file = rel + QStringLiteral("/Data_%1.bin").arg(f);
              const QByteArray host = QFile::encodeName(root + QLatin1Char('/') + file);
              Touch(host);
              data->hostPaths.push_back(host);
              QString wrong = QStringLiteral("c:\\") + file;
              wrong.replace(QLatin1Char('/'), QLatin1Char('\\'));
              data->windowsPaths.push_back(wrong.toUpper());
            }
          }
    QDir().mkpath(root + QStringLiteral("/Big"));
    for (int i = 0; i < 100000; ++i)
      Touch(QFile::encodeName(root + QStringLiteral("/Big/file%1.%2").arg(i).arg(i % 10 == 0 ? "log" : "tmp")));
    data->listFolder = QStringLiteral("C:\\BIG\\");
    data->listHost = QFile::encodeName(root + QStringLiteral("/Big"));
    return data;
  }();
  return *d;
}

void BM_StatHostPaths(benchmark::State& state) {
  Data& d = TheData();
  struct stat st;
  for (auto _ : state)
    for (const QByteArray& p : d.hostPaths)
      benchmark::DoNotOptimize(::stat(p.constData(), &st));
}

void BM_ResolveWrongCase(benchmark::State& state) {
  Data& d = TheData();
  const bool cold = state.range(0) != 0;
  win::InvalidatePathCache();
  if (!cold)
    for (const QString& p : d.windowsPaths)
      win::HostPathOf(p);
  for (auto _ : state) {
    if (cold)
      win::InvalidatePathCache();
    for (const QString& p : d.windowsPaths)
      benchmark::DoNotOptimize(win::HostPathOf(p));
  }
}

int ReaddirFnmatchStatx(const Data& d, bool all) {
  const char* mask = all ? "*" : "*.LOG";
  int n = 0;
  DIR* dir = ::opendir(d.listHost.constData());
  struct statx sx;
  while (dirent* e = ::readdir(dir))
    if (::fnmatch(mask, e->d_name, FNM_CASEFOLD) == 0 &&
        ::statx(::dirfd(dir), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
      ++n;
  ::closedir(dir);
  return n;
}

int FindFiles(const Data& d, bool all) {
  const QString pattern = d.listFolder + (all ? QStringLiteral("*") : QStringLiteral("*.LOG"));
  int n = 0;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(reinterpret_cast<LPCWSTR>(pattern.utf16()), FindExInfoBasic, &fd, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h != INVALID_HANDLE_VALUE) {
    do
      ++n;
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return n;
}

void BM_ReaddirFnmatchStatx(benchmark::State& state) {
  Data& d = TheData();
  for (auto _ : state)
    benchmark::DoNotOptimize(ReaddirFnmatchStatx(d, state.range(0) != 0));
}

void BM_FindFiles(benchmark::State& state) {
  Data& d = TheData();
  for (auto _ : state)
    benchmark::DoNotOptimize(FindFiles(d, state.range(0) != 0));
}

// The masked listing and its baseline in alternating rounds, so that the machine's load falls
// on both alike: best and mean of each, by wall time.
void AlternatingRounds(int rounds) {
  Data& d = TheData();
  for (const bool all : {false, true}) {
    double bestA = 0, bestB = 0, sumA = 0, sumB = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(FindFiles(d, all));
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(ReaddirFnmatchStatx(d, all));
      const auto t2 = std::chrono::steady_clock::now();
      const double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
      const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
      bestA = r ? std::min(bestA, a) : a;
      bestB = r ? std::min(bestB, b) : b;
      sumA += a;
      sumB += b;
    }
    std::printf("alternating %d rounds, mask %s: FindFirstFileExW best %.1f ms mean %.1f ms; readdir+fnmatch+statx "
                "best %.1f ms mean %.1f ms; ratio of best %.2f, of mean %.2f %s\n",
                rounds, all ? "*" : "*.LOG", bestA, sumA / rounds, bestB, sumB / rounds, bestA / bestB, sumA / sumB,
                all ? "" : pagebench::Goal("<= 1.5, of mean", sumA / sumB <= 1.5).c_str());
  }
}

BENCHMARK(BM_StatHostPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveWrongCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirFnmatchStatx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The locale the program runs in (QCoreApplication takes it from the environment).
  ::setlocale(LC_ALL, "C.UTF-8");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  auto ratio = [&t](const char* a, const char* b) {
    return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : 0.0;
  };
  const double warm = ratio("BM_ResolveWrongCase/0", "BM_StatHostPaths");
  std::printf("\nresolve wrong-case paths / stat: warm cache %.2f %s, cold cache %.2f\n", warm,
              pagebench::Goal("<= 3", warm <= 3).c_str(), ratio("BM_ResolveWrongCase/1", "BM_StatHostPaths"));
  std::printf("list 100,000 files / readdir+fnmatch+statx (single runs): mask *.LOG (10%%) %.2f, mask * %.2f\n",
              ratio("BM_FindFiles/0", "BM_ReaddirFnmatchStatx/0"), ratio("BM_FindFiles/1", "BM_ReaddirFnmatchStatx/1"));
  AlternatingRounds(20);
  benchmark::Shutdown();
  return 0;
}
