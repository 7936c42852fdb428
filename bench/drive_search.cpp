// The global search over a drive's file names against `find DIR -iname '*needle*'` on the same
// tree, whole processes side by side in alternating pairs, at 10,000, 100,000 and 1,000,000
// names (QX_BENCH_SCALE divides the largest). Each tree is folders of 100 empty files under
// folders of 100 folders; every 1,000th file name holds "Needle". Both sides walk the whole tree
// and hand out the same hits (ours counts them, find prints them into a pipe that is counted);
// the caches are warm for both, since every side runs several times on the tree.
//   - the ratio at the largest tree (goal: at most 1.5x find);
//   - the walk's own time per name (measured inside our process, without its start) at the
//     largest tree against the smallest (goal: at most 1.5, flat).
// The trees live in a folder under /var/tmp (a disk) that is removed at the end.
#include "bench/goal.h"
#include "bench/process_pair.h"
#include "frame/lib/RunFlags.h"
#include "platform/win/machine.h"
#include "search/nogui_GlobalSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPairs = 5;
constexpr int kPerFolder = 100;

// `files` empty files: folder a<i>/b<j>/ holds 100 of them.
bool MakeTree(const QString& root, int files) {
  if (!QDir().mkpath(root))
    return false;
  const int top = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
  bool ok = top >= 0;
  char name[64];
  for (int f = 0; ok && f < files; f += kPerFolder) {
    const int folder = f / kPerFolder;
    std::snprintf(name, sizeof name, "a%03d", folder / kPerFolder);
    ::mkdirat(top, name, 0755);
    std::snprintf(name, sizeof name, "a%03d/b%03d", folder / kPerFolder, folder % kPerFolder);
    ok = ::mkdirat(top, name, 0755) == 0;
    const int dir = ok ? ::openat(top, name, O_RDONLY | O_DIRECTORY) : -1;
    ok = dir >= 0;
    for (int i = 0; ok && i < kPerFolder; ++i) {
      const int n = f + i;
      std::snprintf(name, sizeof name, n % 1000 == 7 ? "Report %07d Needle.txt" : "document_%07d.dat", n);
      const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      ok = fd >= 0;
      if (fd >= 0)
        ::close(fd);
    }
    if (dir >= 0)
      ::close(dir);
  }
  if (top >= 0)
    ::close(top);
  return ok;
}

// ---- the sides (each a process of its own); each prints the hits it found

int Ours(const QString& root) {
  win::MachineSettings m = win::MachineForFolder(root);
  win::SetMachine(m);
  long hits = 0;
  QElapsedTimer clock;
  clock.start();
  const TDriveScanResult r = GlobalSearch_ScanDrive(QStringLiteral("C:\\"), QStringLiteral("NEEDLE"),
                                                    [&](TGlobalSearchHit&&) { ++hits; }, nullptr);
  const double walk = clock.nsecsElapsed() / 1e9;
  if (r.Error != TDriveScanError::None || r.Stopped)
    return 1;
  std::printf("%ld %.6f\n", hits, walk);
  return 0;
}

// ---- the driver

using pagebench::Median;
using pagebench::ProcessRun;
using pagebench::TimeProcess;

int Drive(const QString& self) {
  int largest = 1000000;
  if (const int s = qEnvironmentVariableIntValue("QX_BENCH_SCALE"); s > 1)
    largest = std::max(10000, largest / s / kPerFolder * kPerFolder);
  std::vector<int> sizes{10000};
  if (largest >= 100000 * 2)
    sizes.push_back(100000);
  if (largest > 10000)
    sizes.push_back(largest);
  QTemporaryDir work(QStringLiteral("/var/tmp/qx-drive-search-XXXXXX"));
  if (!work.isValid())
    return 1;
  bool checked = true;
  double firstPerName = 0, lastPerName = 0, lastRatio = 0;
  long lastNames = 0;
  for (const int files : sizes) {
    const QString root = work.filePath(QStringLiteral("tree%1").arg(files));
    if (!MakeTree(root, files))
      return 1;
    const int folders = files / kPerFolder + (files / kPerFolder + kPerFolder - 1) / kPerFolder;
    const long expected = files / 1000;
    std::vector<double> ours, find, walk;
    for (int pair = 0; pair < kPairs; ++pair)
      for (int side = 0; side < 2; ++side) {
        if ((side + pair) % 2 == 0) {
          const ProcessRun r = TimeProcess(self, {QStringLiteral("ours"), root});
          const QStringList out = r.out.split(QLatin1Char(' '));
          checked = checked && r.seconds > 0 && out.value(0).toLong() == expected;
          ours.push_back(r.seconds);
          walk.push_back(out.value(1).toDouble());
        } else {
          const ProcessRun r = TimeProcess(QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("*needle*")});
          checked = checked && r.seconds > 0 && r.out.count(QLatin1Char('\n')) == expected;
          find.push_back(r.seconds);
        }
      }
    const long names = files + folders;
    const double perName = Median(walk) / double(names) * 1e9;
    const double ratio = Median(find) > 0 ? Median(ours) / Median(find) : 0;
    std::printf("%8ld names: ours %8.3f s (walk %8.3f s, %6.1f ns a name)   find -iname %8.3f s   ours/find %5.2f\n", names,
                Median(ours), Median(walk), perName, Median(find), ratio);
    if (files == sizes.front())
      firstPerName = perName;
    lastPerName = perName;
    lastRatio = ratio;
    lastNames = names;
    QDir(root).removeRecursively();
  }
  std::printf("medians of %d alternating pairs; results %s\n", kPairs, checked ? "checked" : "WRONG");
  std::printf("%ld names: ours/find %.2f %s\n", lastNames, lastRatio,
              pagebench::Goal("<= 1.5", lastRatio <= 1.5).c_str());
  const double flat = firstPerName > 0 ? lastPerName / firstPerName : 0;
  std::printf("walk time a name, %d names against %d: %.2f %s\n", sizes.back(), sizes.front(), flat,
              pagebench::Goal("<= 1.5", flat <= 1.5).c_str());
  return checked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("ours"))
    return Ours(args[2]);
  return Drive(QCoreApplication::applicationFilePath());
}
