// The undeleter at scale, each side a whole process, in alternating pairs over the same image:
//  - listing: the volume reader's scan of an NTFS image of 50 folders of 1,000 small files
//    (2 of 5 deleted) against `ntfsundelete --scan` of the same image; both must find every
//    deleted file. Goal: at most 1.0x ntfsundelete.
//  - restore: the undeleter restoring every deleted file (20,000) into an empty folder, as one
//    folder (names are unique across the image's folders), against `ntfsundelete -u` writing the
//    same files into an empty folder of its own followed by one syncfs of that folder's file
//    system: the same files, names and bytes on both sides, durable at the end of both (ours
//    syncs twice: the data before the names, the names before it says restored).
//    Goal: at most 1.5x ntfsundelete -u + sync.
// The image (about 200 MB) and the targets (all kept until the end, see below) live in one
// folder under /var/tmp (a disk) that is removed at the end. Without FUSE mounts the benchmark says so and ends.
#include "bench/process_pair.h"
#include "frame/lib/RunFlags.h"
#include "platform/model/vtree_store.h"
#include "platform/volume/undelete.h"
#include "platform/win/machine.h"
#include "testkit/ntfs_image.h"
#include "tools/nogui_Undeleter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 50, kFilesPerFolder = 1000, kDeletedPerFolder = 400;
constexpr int kPairs = 5;
const char* kNtfsUndelete = "/usr/sbin/ntfsundelete";

QByteArray Content(int f) { return QByteArray(200 + f % 300, char('a' + f % 26)); }
QString Folder(int d) { return QStringLiteral("folder%1").arg(d); }
QString FileName(int d, int f) { return QStringLiteral("f%1_%2.txt").arg(d).arg(f); }

// ---- the sides (each runs in a process of its own)

void MapImage(const QString& image, const QString& cDrive) {
  win::MachineSettings m = win::MachineForFolder(cDrive);
  m.drives.append(win::DriveMapping{QLatin1Char('D'), cDrive, image, {}, {}, {}});
  win::SetMachine(m);
}

// Lists the image (drive C: is the empty folder `cDrive`); prints the deleted files found.
int Scan(const QString& image, const QString& cDrive) {
  MapImage(image, cDrive);
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  HUVOLUME v = t->NewVolume();
  if (!t->OpenVolume(v, u"D:\\"))
    return 1;
  HUSNAPSHOT s = t->NewSnapshot(v);
  TFILE_RECORD* root = nullptr;
  if (!t->UpdateSnapshot(s, UNDELETE_SCAN_UNDELETER, &root, nullptr, nullptr, nullptr) || !root)
    return 1;
  std::int64_t deleted = 0;
  std::vector<const TFILE_RECORD*> dirs{root};
  while (!dirs.empty()) {
    const TFILE_RECORD* d = dirs.back();
    dirs.pop_back();
    for (DWORD i = 0; i < d->NumDirItems; ++i) {
      const TFILE_RECORD* r = d->DirItems[i].aRecord;
      deleted += !r->IsDir && (r->Flags & FILE_RECORD_FLAG_DELETED);
      if (r->IsDir && r != d)
        dirs.push_back(r);
    }
  }
  std::printf("%lld\n", static_cast<long long>(deleted));
  t->FreeSnapshot(s);
  t->CloseVolume(v);
  t->FreeVolume(v);
  return 0;
}

// Restores every deleted file of the image into `target` (drive C:); prints the restored count.
int Restore(const QString& image, const QString& target) {
  MapImage(image, target);
  VTreeStore tree;
  TUndeleter engine(&tree);
  if (!engine.SearchDriveLetters(QStringLiteral("D")))
    return 1;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  engine.FLAG_IgnoreFolderStructures = true;  // one folder, as ntfsundelete writes them
  engine.UndeleteFiles(QStringLiteral("C:\\"), false);
  std::printf("%u %u\n", engine.Result_Files_Restored, engine.Result_Files_Failed);
  return engine.Result_Files_Failed ? 1 : 0;
}

// The peer: ntfsundelete writes every deleted file of the image into `target`, then one syncfs of
// the target's file system makes them durable. Prints the files written.
int NtfsUndeleteSync(const QString& image, const QString& target) {
  QProcess p;
  p.start(QString::fromLatin1(kNtfsUndelete), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("*.txt"),
                                               QStringLiteral("-d"), target, QStringLiteral("-q"), image});
  if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit)
    return 1;
  const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0)
    return 1;
  ::close(fd);
  std::printf("%lld 0\n", static_cast<long long>(QDir(target).entryList(QDir::Files).size()));
  return 0;
}

// ---- the driver

using Run = pagebench::ProcessRun;

// Each side starts with nothing of the other's writes left to flush.
Run Time(const QString& program, const QStringList& args) {
  ::sync();
  return pagebench::TimeProcess(program, args);
}

// Every restored file with its bytes, and nothing else.
bool TargetHoldsTheFiles(const QString& target) {
  QDir folder(target);
  if (folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size() !=
      kFolders * kDeletedPerFolder)
    return false;
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kDeletedPerFolder; f += 97) {
      QFile file(folder.filePath(FileName(d, f)));
      if (!file.open(QIODevice::ReadOnly) || file.readAll() != Content(f))
        return false;
    }
  return true;
}

int NtfsUndeleteDeleted(const QString& out) {
  int n = 0;
  for (const QString& line : out.split(QLatin1Char('\n')))
    n += line.simplified().section(QLatin1Char(' '), 0, 0).toLongLong() > 0 && line.endsWith(QLatin1String(".txt"));
  return n;
}

// The machine's load as /proc/loadavg gives it (one, five and fifteen minutes).
std::string Load() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly))
    return "?";
  return f.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

using pagebench::Median;

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* peer,
            double goal) {
  const double ratio = Median(theirs) > 0 ? Median(ours) / Median(theirs) : 0;
  std::printf("%-9s ours %8.3f s   %-22s %8.3f s   ours/peer %5.2f (goal <= %.1f: %s)\n", what, Median(ours), peer,
              Median(theirs), ratio, goal, ratio <= goal ? "met" : "MISSED");
}

int Drive(const QString& self) {
  if (!QFile::exists(QString::fromLatin1(kNtfsUndelete))) {
    std::printf("ntfsundelete is not installed: skipped\n");
    return 0;
  }
  QTemporaryDir work(QStringLiteral("/var/tmp/qx-undelete-bench-XXXXXX"));
  QString image;
  {
    testkit::NtfsMount volume(512);
    if (!volume.ok()) {
      std::printf("no ntfs-3g mount on this machine: skipped\n");
      return 0;
    }
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = volume.root() + QLatin1Char('/') + Folder(d);
      QDir().mkpath(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        QFile file(folder + QLatin1Char('/') + FileName(d, f));
        if (!file.open(QIODevice::WriteOnly) || file.write(Content(f)) != Content(f).size())
          return 1;
      }
    }
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kDeletedPerFolder; ++f)
        QFile::remove(volume.root() + QLatin1Char('/') + Folder(d) + QLatin1Char('/') + FileName(d, f));
    if (!volume.Unmount())
      return 1;
    image = work.filePath(QStringLiteral("volume.img"));
    if (!QFile::rename(volume.image(), image))
      return 1;
  }
  const int deleted = kFolders * kDeletedPerFolder;
  const QString cDrive = work.filePath(QStringLiteral("c"));
  QDir().mkpath(cDrive);
  std::printf("image: %d folders of %d files, %d deleted\n", kFolders, kFilesPerFolder, deleted);

  std::vector<double> scanOurs, scanTheirs, restoreOurs, restoreTheirs;
  bool checked = true;
  for (int pair = 0; pair < kPairs; ++pair) {
    // Listing: both read the same image from the page cache.
    for (int side = 0; side < 2; ++side) {
      if ((side + pair) % 2 == 0) {
        const Run r = Time(self, {QStringLiteral("scan"), image, cDrive});
        checked = checked && r.out.trimmed().toInt() == deleted;
        scanOurs.push_back(r.seconds);
      } else {
        const Run r = Time(QString::fromLatin1(kNtfsUndelete), {QStringLiteral("--scan"), image});
        checked = checked && NtfsUndeleteDeleted(r.out) == deleted;
        scanTheirs.push_back(r.seconds);
      }
    }
    // Restore: each side into a new, empty folder of its own on the same disk. No target is
    // removed before the end: ext4 without a journal passes over inodes freed in the last minutes
    // (up to six while their table block is dirty) when it makes new files, scanning the group
    // from its start for each one, so a run right after removing the other side's 20,000 files
    // would time that scan, and by how much depends on when and how each side makes its files.
    for (int side = 0; side < 2; ++side) {
      const QString target = work.filePath(QStringLiteral("target-%1-%2").arg(pair).arg(side));
      QDir().mkpath(target);
      const bool ours = (side + pair) % 2 == 0;
      const Run r = ours ? Time(self, {QStringLiteral("restore"), image, target})
                         : Time(self, {QStringLiteral("ntfsundelete-sync"), image, target});
      checked = checked && r.out.trimmed() == QStringLiteral("%1 0").arg(deleted) && TargetHoldsTheFiles(target);
      (ours ? restoreOurs : restoreTheirs).push_back(r.seconds);
    }
    std::printf("pair %d (load %s): restore %.3f s, ntfsundelete -u + sync %.3f s\n", pair + 1, Load().c_str(),
                restoreOurs.back(), restoreTheirs.back());
  }
  std::printf("medians of %d alternating pairs; results %s\n", kPairs, checked ? "checked" : "WRONG");
  Report("listing", scanOurs, scanTheirs, "ntfsundelete --scan", 1.0);
  Report("restore", restoreOurs, restoreTheirs, "ntfsundelete -u + sync", 1.5);
  return checked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("scan"))
    return Scan(args[2], args[3]);
  if (args.size() == 4 && args[1] == QLatin1String("restore"))
    return Restore(args[2], args[3]);
  if (args.size() == 4 && args[1] == QLatin1String("ntfsundelete-sync"))
    return NtfsUndeleteSync(args[2], args[3]);
  return Drive(QCoreApplication::applicationFilePath());
}
