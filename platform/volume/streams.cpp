#include "platform/volume/streams.h"

#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"

#include <QFile>

#include <cerrno>

#include <sys/xattr.h>

namespace {
bool ValidName(const QString& name) {
  if (name.isEmpty() || name.size() > 255)
    return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
      return false;
  return true;
}
QByteArray Key(const QString& name) { return QByteArrayLiteral("user.") + name.toUtf8(); }
bool Refused() {
  SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOSPC || errno == E2BIG ? ERROR_DISK_FULL
                                                                                           : ERROR_WRITE_FAULT);
  return false;
}
}  // namespace

namespace win {

bool WriteNamedStream(const QString& file, const QString& name, const QByteArray& data) {
  const QString host = HostPathOf(file);
  if (host.isEmpty() || !ValidName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (::lsetxattr(QFile::encodeName(host).constData(), Key(name).constData(), data.constData(), std::size_t(data.size()),
                  0) != 0)
    return Refused();
  return true;
}

bool WriteNamedStream(HANDLE file, const QString& name, const QByteArray& data) {
  const int fd = HostDescriptorOfHandle(file);
  if (fd < 0 || !ValidName(name)) {
    SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_NAME);
    return false;
  }
  if (::fsetxattr(fd, Key(name).constData(), data.constData(), std::size_t(data.size()), 0) != 0)
    return Refused();
  return true;
}

bool ReadNamedStream(const QString& file, const QString& name, QByteArray* data) {
  const QString host = HostPathOf(file);
  if (host.isEmpty() || !ValidName(name))
    return false;
  const QByteArray path = QFile::encodeName(host), key = Key(name);
  const ssize_t size = ::lgetxattr(path.constData(), key.constData(), nullptr, 0);
  if (size < 0)
    return false;
  QByteArray out(size, Qt::Uninitialized);
  const ssize_t got = ::lgetxattr(path.constData(), key.constData(), out.data(), std::size_t(size));
  if (got < 0)
    return false;
  out.truncate(got);
  if (data)
    *data = out;
  return true;
}

}  // namespace win
