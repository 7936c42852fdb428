#include "testkit/deep_tree.h"

#include "platform/win/folder_walk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testkit {

namespace {

constexpr const char* kMoved = ".deep-chain-moved";

int OpenFolder(int at, const char* name) { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Removes what the folder holds besides `keep` (files and empty folders only).
void EmptyBut(int fd, const char* keep, win::FolderEntries& entries) {
  std::vector<std::string> names;
  entries.Open(fd);
  win::FolderEntries::Entry e;
  while (entries.Next(&e))
    if (std::strcmp(e.name, keep) != 0)
      names.emplace_back(e.name, e.length);
  for (const std::string& n : names)
    if (::unlinkat(fd, n.c_str(), 0) != 0)
      ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool MakeDeepChain(const QString& folder, const QString& name, int levels, const QString& leaf, const QString& stream) {
  const QByteArray n = QFile::encodeName(name);
  int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0;
  for (int i = 0; ok && i < levels; ++i) {
    const int next = ::mkdirat(fd, n.constData(), 0755) == 0 ? OpenFolder(fd, n.constData()) : -1;
    ::close(fd);
    fd = next;
    ok = fd >= 0;
  }
  if (ok) {
    const int file = ::openat(fd, QFile::encodeName(leaf).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ok = file >= 0 && ::write(file, "deep", 4) == 4 &&
         (stream.isEmpty() || ::fsetxattr(file, ("user." + stream.toUtf8()).constData(), "deep", 4, 0) == 0);
    if (file >= 0)
      ::close(file);
  }
  if (fd >= 0)
    ::close(fd);
  if (!ok)
    RemoveDeepChain(folder, name);
  return ok;
}

bool RemoveDeepChain(const QString& folder, const QString& name) {
  const QByteArray n = QFile::encodeName(name);
  const int top = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0)
    return false;
  // Level by level from the top: the next level moves up beside the one that is removed.
  win::FolderEntries entries;
  for (;;) {
    const int d = OpenFolder(top, n.constData());
    if (d < 0)
      break;
    EmptyBut(d, n.constData(), entries);
    const bool moved = ::renameat(d, n.constData(), top, kMoved) == 0;
    ::close(d);
    if (::unlinkat(top, n.constData(), AT_REMOVEDIR) != 0 || (moved && ::renameat(top, kMoved, top, n.constData()) != 0))
      break;
  }
  struct stat st;
  const bool gone = ::fstatat(top, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  ::close(top);
  return gone;
}

BindMount::BindMount(const QString& source, const QString& target) : target_(target) {
  if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND, nullptr) == 0)
    ok_ = true;
  else
    why_ = QStringLiteral("mount --bind is refused here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

BindMount::~BindMount() {
  if (ok_)
    ::umount2(QFile::encodeName(target_).constData(), MNT_DETACH);
}

}  // namespace testkit
