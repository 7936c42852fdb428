#include "testkit/hostile_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace testkit {

const char* HostileName(Hostile kind) {
  switch (kind) {
    case Hostile::Fifo: return "a FIFO";
    case Hostile::LinkToDevZero: return "a link to /dev/zero";
    case Hostile::LinkToHostFile: return "a link to a host file";
    case Hostile::Sparse6G: return "a sparse 6 GB file";
  }
  return "?";
}

bool PutHostile(const QString& hostPath, Hostile kind, const QString& bait) {
  QDir().mkpath(hostPath.left(hostPath.lastIndexOf(QLatin1Char('/'))));
  const QByteArray path = QFile::encodeName(hostPath);
  if (::unlink(path.constData()) != 0 && errno != ENOENT)
    return false;
  switch (kind) {
    case Hostile::Fifo:
      return ::mkfifo(path.constData(), 0644) == 0;
    case Hostile::LinkToDevZero:
      return ::symlink("/dev/zero", path.constData()) == 0;
    case Hostile::LinkToHostFile:
      return !bait.isEmpty() && ::symlink(QFile::encodeName(bait).constData(), path.constData()) == 0;
    case Hostile::Sparse6G: {
      const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0)
        return false;
      const bool ok = ::ftruncate(fd, off_t(6) << 30) == 0;
      return ::close(fd) == 0 && ok;
    }
  }
  return false;
}

QByteArray NestedJson(int depth, const QByteArray& inner) {
  return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

QByteArray WideJsonObject(int members) {
  QByteArray out = "{";
  out.reserve(members * 16);
  for (int i = 0; i < members; ++i) {
    if (i)
      out += ',';
    out += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
  }
  return out + '}';
}

HostBait::HostBait(const QString& folder, const QByteArray& bytes) : path_(folder + QStringLiteral("/host-bait")), bytes_(bytes) {
  QFile f(path_);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
    f.close();
  ::lstat(QFile::encodeName(path_).constData(), &made_);
}

bool HostBait::intact() const {
  struct stat now {};
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  // The access time tells a read (where the file system keeps it); the check itself reads
  // without moving it.
  if (::lstat(QFile::encodeName(path_).constData(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != made_.st_ino ||
      now.st_size != made_.st_size || !same(now.st_mtim, made_.st_mtim) || !same(now.st_atim, made_.st_atim))
    return false;
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (fd < 0)
    return false;
  QByteArray now_bytes(qsizetype(now.st_size), '\0');
  const bool read = ::read(fd, now_bytes.data(), std::size_t(now_bytes.size())) == ssize_t(now_bytes.size());
  ::close(fd);
  return read && now_bytes == bytes_;
}

}  // namespace testkit
