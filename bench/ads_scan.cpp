// The data-stream scan at scale, in alternating pairs, each side a whole process:
//  - image: the stream scanner over an NTFS image of 100 folders of 1,000 small files (every
//    tenth with a Zone.Identifier stream, every tenth deleted) against the undeleter's search
//    of the same image. Goal: at most 1.1x the undeleter.
//  - mount: the stream scanner over the same files on a live ntfs-3g mount against a walk with
//    one llistxattr per file. Goal: at most 1.5x the walk.
// The image lives in a folder under /var/tmp (a disk) that is removed at the end. Without FUSE
// mounts the benchmark says so and ends.
#include "bench/goal.h"
#include "bench/process_pair.h"
#include "frame/lib/RunFlags.h"
#include "platform/model/vtree_store.h"
#include "platform/win/machine.h"
#include "testkit/ntfs_mount.h"
#include "windows/nogui_ADS.h"
#include "tools/nogui_Undeleter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 100, kFilesPerFolder = 1000;
constexpr int kPairs = 5;
constexpr int kStreams = kFolders * kFilesPerFolder / 10 - kFolders * kFilesPerFolder / 100;  // live ones

QString Folder(int d) { return QStringLiteral("folder%1").arg(d); }
QString FileName(int f) { return QStringLiteral("file%1.txt").arg(f); }
bool HasStream(int f) { return f % 10 == 0; }
bool Deleted(int f) { return f % 10 == 3 || f % 100 == 50; }

void MapD(const QString& folder, const QString& image) {
  static QTemporaryDir c(QStringLiteral("/var/tmp/qx-ads-c-XXXXXX"));
  win::MachineSettings m = win::MachineForFolder(c.path());
  m.drives.append(win::DriveMapping{QLatin1Char('D'), folder, image, {}, {}, {}});
  win::SetMachine(m);
}

// ---- the sides (each runs in a process of its own); each prints what it found

int Streams(const QString& folder, const QString& image) {
  MapD(folder, image);
  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  if (!scanner.SearchDriveLetters(QStringLiteral("D")))
    return 1;
  std::printf("%u\n", tree.TotalCount());
  return 0;
}

int Undeleter(const QString& image) {
  MapD({}, image);
  VTreeStore tree;
  TUndeleter engine(&tree);
  if (!engine.SearchDriveLetters(QStringLiteral("D")))
    return 1;
  std::printf("%u\n", tree.TotalCount());
  return 0;
}

// Every file of the tree with one attribute listing each; prints the user.* attributes.
int Walk(const QByteArray& path, long& found) {
  DIR* d = ::opendir(path.constData());
  if (!d)
    return 1;
  std::vector<char> keys(4096);
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
      continue;
    const QByteArray p = path + '/' + e->d_name;
    struct stat st;
    if (::lstat(p.constData(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(p, found);
      continue;
    }
    const ssize_t n = ::llistxattr(p.constData(), keys.data(), keys.size());
    for (ssize_t i = 0; i < n; i += ssize_t(std::strlen(keys.data() + i)) + 1)
      found += std::strncmp(keys.data() + i, "user.", 5) == 0;
  }
  ::closedir(d);
  return 0;
}

// ---- the driver

using pagebench::Median;
using pagebench::TimeProcess;
using Run = pagebench::ProcessRun;

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* peer,
            double goal) {
  const double ratio = Median(theirs) > 0 ? Median(ours) / Median(theirs) : 0;
  char g[16];
  std::snprintf(g, sizeof g, "<= %.1f", goal);
  std::printf("%-6s ours %8.3f s   %-24s %8.3f s   ours/peer %5.2f   %s\n", what, Median(ours), peer, Median(theirs), ratio,
              pagebench::Goal(g, ratio <= goal).c_str());
}

int Drive(const QString& self) {
  QTemporaryDir work(QStringLiteral("/var/tmp/qx-ads-bench-XXXXXX"));
  testkit::NtfsMount volume(768);
  if (!volume.ok()) {
    std::printf("no ntfs-3g mount on this machine: skipped\n");
    return 0;
  }
  const QByteArray zone("[ZoneTransfer]\r\nZoneId=3\r\n");
  for (int d = 0; d < kFolders; ++d) {
    const QString folder = volume.root() + QLatin1Char('/') + Folder(d);
    QDir().mkpath(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const QString path = folder + QLatin1Char('/') + FileName(f);
      QFile file(path);
      const QByteArray data(100 + f % 300, char('a' + f % 26));
      if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return 1;
      file.close();
      if (HasStream(f) &&
          ::setxattr(QFile::encodeName(path).constData(), "user.Zone.Identifier", zone.constData(), std::size_t(zone.size()), 0) != 0)
        return 1;
    }
  }
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kFilesPerFolder; ++f)
      if (Deleted(f))
        QFile::remove(volume.root() + QLatin1Char('/') + Folder(d) + QLatin1Char('/') + FileName(f));
  ::sync();
  const int deleted = kFolders * (kFilesPerFolder / 10 + kFilesPerFolder / 100);
  std::printf("image: %d folders of %d files, %d deleted, %d named streams on live files\n", kFolders, kFilesPerFolder,
              deleted, kStreams);

  bool checked = true;
  std::vector<double> mountOurs, mountWalk;
  for (int pair = 0; pair < kPairs; ++pair)
    for (int side = 0; side < 2; ++side) {
      if ((side + pair) % 2 == 0) {
        const Run r = TimeProcess(self, {QStringLiteral("streams"), volume.root(), {}});
        checked = checked && r.out.trimmed().toInt() == kStreams;
        mountOurs.push_back(r.seconds);
      } else {
        const Run r = TimeProcess(self, {QStringLiteral("walk"), volume.root()});
        checked = checked && r.out.trimmed().toInt() == kStreams;
        mountWalk.push_back(r.seconds);
      }
    }
  if (!volume.Unmount())
    return 1;
  const QString image = work.filePath(QStringLiteral("volume.img"));
  if (!QFile::rename(volume.image(), image))
    return 1;
  std::vector<double> imageOurs, imageUndeleter;
  for (int pair = 0; pair < kPairs; ++pair)
    for (int side = 0; side < 2; ++side) {
      if ((side + pair) % 2 == 0) {
        const Run r = TimeProcess(self, {QStringLiteral("streams"), {}, image});
        checked = checked && r.out.trimmed().toInt() == kStreams;
        imageOurs.push_back(r.seconds);
      } else {
        const Run r = TimeProcess(self, {QStringLiteral("undeleter"), image});
        checked = checked && r.out.trimmed().toInt() == deleted;
        imageUndeleter.push_back(r.seconds);
      }
    }
  std::printf("medians of %d alternating pairs; results %s\n", kPairs, checked ? "checked" : "WRONG");
  Report("image", imageOurs, imageUndeleter, "the undeleter's search", 1.1);
  Report("mount", mountOurs, mountWalk, "walk + llistxattr", 1.5);
  return checked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("streams"))
    return Streams(args[2], args[3]);
  if (args.size() == 3 && args[1] == QLatin1String("undeleter"))
    return Undeleter(args[2]);
  if (args.size() == 3 && args[1] == QLatin1String("walk")) {
    long found = 0;
    const int rc = Walk(QFile::encodeName(args[2]), found);
    std::printf("%ld\n", found);
    return rc;
  }
  return Drive(QCoreApplication::applicationFilePath());
}
