#include "platform/win/textfile.h"

#include "platform/win/attributes.h"
#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {
// Windows-1252 0x80..0x9F; the five undefined bytes map to the control characters of the same value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString Utf16(const QByteArray& b, qsizetype from, bool bigEndian) {
  QString s;
  s.reserve((b.size() - from) / 2);
  for (qsizetype i = from; i + 1 < b.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
    const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
    s.append(QChar(char16_t(lo | hi << 8)));
  }
  return s;
}
}  // namespace

QChar AnsiChar(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
}

int AnsiByte(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
    return u;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u)
      return 0x80 + i;
  return -1;
}

QString DecodeText(const QByteArray& b, TextEncoding* encoding) {
  TextEncoding e = TextEncoding::Ansi;
  QString s;
  if (b.startsWith("\xFF\xFE")) {
    e = TextEncoding::Utf16LE;
    s = Utf16(b, 2, false);
  } else if (b.startsWith("\xFE\xFF")) {
    e = TextEncoding::Utf16BE;
    s = Utf16(b, 2, true);
  } else if (b.startsWith("\xEF\xBB\xBF")) {
    e = TextEncoding::Utf8Bom;
    s = QString::fromUtf8(b.mid(3));
  } else {
    s.reserve(b.size());
    for (const char c : b)
      s.append(AnsiChar(static_cast<unsigned char>(c)));
  }
  if (encoding)
    *encoding = e;
  return s;
}

QByteArray EncodeText(const QString& text, TextEncoding* encoding) {
  QByteArray out;
  if (*encoding == TextEncoding::Ansi) {
    out.reserve(text.size());
    for (const QChar c : text) {
      const int b = AnsiByte(c);
      if (b < 0) {
        *encoding = TextEncoding::Utf16LE;
        return EncodeText(text, encoding);
      }
      out.append(char(b));
    }
    return out;
  }
  if (*encoding == TextEncoding::Utf8Bom)
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  const bool be = *encoding == TextEncoding::Utf16BE;
  out.reserve(2 + text.size() * 2);
  out.append(be ? "\xFE\xFF" : "\xFF\xFE", 2);
  for (const QChar c : text) {
    const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
    out.append(be ? hi : lo);
    out.append(be ? lo : hi);
  }
  return out;
}

namespace {

void Failed(QString* failure, const QString& why) {
  if (failure)
    *failure = why;
}

QString ErrnoText(int e) {
  if (e == ELOOP)
    return QStringLiteral("is a link or lies behind one, which is not followed");
  if (e == ENOENT)
    return QStringLiteral("does not exist");
  if (e == EACCES || e == EPERM)
    return QStringLiteral("may not be accessed");
  return QString::fromLocal8Bit(std::strerror(e));
}

// The kind of entry it is, when it is not a regular file.
QString NotAFile(const struct stat& st) {
  if (S_ISLNK(st.st_mode))
    return QStringLiteral("is a link, which is not followed");
  if (S_ISDIR(st.st_mode))
    return QStringLiteral("is a folder");
  if (S_ISFIFO(st.st_mode))
    return QStringLiteral("is a FIFO, not a file");
  return QStringLiteral("is a device or socket, not a file");
}

// The size of a refusal, in the unit a reader of the line thinks in.
QString SizeText(std::int64_t bytes) {
  return bytes >= (std::int64_t(1) << 20) && bytes % (std::int64_t(1) << 20) == 0
             ? QStringLiteral("%1 MB").arg(bytes >> 20)
             : QStringLiteral("%1 bytes").arg(bytes);
}

// The rest of an open regular file, at most `maxBytes`: a file that grows past them while it
// is read is refused, not read on without end.
bool ReadBounded(int fd, std::int64_t size, std::int64_t maxBytes, QByteArray* bytes, QString* failure) {
  QByteArray out;
  out.resize(qsizetype(std::min(size, maxBytes)) + 1);
  std::int64_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (done > maxBytes)
        break;
      out.resize(qsizetype(std::min<std::int64_t>(maxBytes + 1, done + std::max<std::int64_t>(done, 4096))));
    }
    const ssize_t n = ::read(fd, out.data() + done, std::size_t(out.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      Failed(failure, ErrnoText(errno));
      return false;
    }
    if (n == 0)
      break;
    done += n;
  }
  if (done > maxBytes) {
    Failed(failure, QStringLiteral("grew past %1 while it was read").arg(SizeText(maxBytes)));
    return false;
  }
  out.truncate(qsizetype(done));
  *bytes = std::move(out);
  return true;
}

}  // namespace

bool ReadFileBytes(const QString& path, QByteArray* bytes, QString* failure, std::int64_t maxBytes) {
  const QString host = HostPathOf(path);
  if (host.isEmpty()) {
    Failed(failure, QStringLiteral("is on no drive of the system"));
    return false;
  }
  // Below a drive no link is followed; elsewhere (the program's own files) the path is taken
  // as the host gives it. A FIFO must never hold the open.
  HostEntry entry;
  if (!entry.open(host)) {
    Failed(failure, ErrnoText(errno));
    return false;
  }
  // Looked at before it is opened: a device is never opened at all.
  struct stat st;
  if (entry.contained() ? !entry.stat(&st) : ::fstatat(entry.folderFd(), entry.leaf(), &st, 0) != 0) {
    Failed(failure, ErrnoText(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Failed(failure, NotAFile(st));
    return false;
  }
  if (st.st_size > maxBytes) {
    Failed(failure, QStringLiteral("holds more than %1, more than a file of its kind").arg(SizeText(maxBytes)));
    return false;
  }
  const UniqueFd fd(entry.contained() ? entry.openLeaf(O_RDONLY | O_NONBLOCK)
                                      : ::openat(entry.folderFd(), entry.leaf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    Failed(failure, ErrnoText(errno));
    return false;
  }
  // Swapped since it was looked at.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Failed(failure, QStringLiteral("changed while it was opened"));
    return false;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return ReadBounded(fd.get(), st.st_size, maxBytes, bytes, failure);
}

bool ReadTextFile(const QString& path, QString* text, TextEncoding* encoding, QString* failure, std::int64_t maxBytes) {
  QByteArray bytes;
  if (!ReadFileBytes(path, &bytes, failure, maxBytes))
    return false;
  *text = DecodeText(bytes, encoding);
  return true;
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* failure) {
  const QString host = HostPathOf(path);
  if (host.isEmpty()) {
    Failed(failure, QStringLiteral("is on no drive of the system"));
    return false;
  }
  HostEntry entry;
  if (!entry.open(host) || entry.isRoot()) {
    Failed(failure, ErrnoText(entry.isRoot() ? EISDIR : errno));
    return false;
  }
  const int folder = entry.folderFd();
  struct stat st;
  // Below a drive a link in its place is refused; elsewhere the host's own links count as given.
  const bool existed = ::fstatat(folder, entry.leaf(), &st, entry.contained() ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  if (!existed && errno != ENOENT) {
    Failed(failure, ErrnoText(errno));
    return false;
  }
  if (existed && !S_ISREG(st.st_mode)) {
    Failed(failure, NotAFile(st));
    return false;
  }
  if (existed && !(st.st_mode & S_IWUSR)) {
    Failed(failure, QStringLiteral("is read-only"));
    return false;
  }
  const DWORD attributes = existed ? StoredAttributes(host, 0) : 0;
  QByteArray tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tmp = ".qx-text-" + QByteArray::number(quint64(::getpid())) + '-' +
          QByteArray::number(quint64(std::random_device()()), 36);
    fd.reset(::openat(folder, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST)
      break;
  }
  if (!fd) {
    Failed(failure, ErrnoText(errno));
    return false;
  }
  bool ok = true;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.constData() + done, std::size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    done += n > 0 ? n : 0;
  }
  ok = ok && ::fchmod(fd.get(), existed ? (st.st_mode & 07777) : 0644) == 0 && ::fsync(fd.get()) == 0;
  int e = errno;
  ok = fd.close() && ok;
  if (ok && ::renameat(folder, tmp.constData(), folder, entry.leaf()) != 0) {
    e = errno;
    ok = false;
  }
  const qsizetype slash = host.lastIndexOf(QLatin1Char('/'));
  if (!ok) {
    ::unlinkat(folder, tmp.constData(), 0);
    Failed(failure, ErrnoText(e));
    return false;
  }
  if (attributes)
    StoreAttributes(host, attributes);
  InvalidatePathCache(host.left(slash));
  return true;
}

bool WriteTextFile(const QString& path, const QString& text, TextEncoding encoding, QString* failure) {
  return WriteFileBytes(path, EncodeText(text, &encoding), failure);
}

}  // namespace win
