#include "platform/win/textfile.h"

#include "platform/win/attributes.h"
#include "platform/win/fileapi.h"
#include "platform/win/paths.h"

#include <QFile>

#include <cerrno>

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

bool ReadTextFile(const QString& path, QString* text, TextEncoding* encoding) {
  const QString host = HostPathOf(path);
  QFile f(host);
  if (host.isEmpty() || !f.open(QIODevice::ReadOnly))
    return false;
  *text = DecodeText(f.readAll(), encoding);
  return true;
}

bool WriteTextFile(const QString& path, const QString& text, TextEncoding encoding) {
  const QString host = HostPathOf(path);
  if (host.isEmpty())
    return false;
  const QByteArray target = QFile::encodeName(host);
  struct stat st;
  const bool existed = ::stat(target.constData(), &st) == 0;
  if (existed && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)))
    return false;
  const DWORD attributes = existed ? StoredAttributes(host, 0) : 0;
  const QByteArray bytes = EncodeText(text, &encoding);
  const qsizetype slash = host.lastIndexOf(QLatin1Char('/'));
  QByteArray tmp = QFile::encodeName(host.left(slash) + QStringLiteral("/.qx-text-XXXXXX"));
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0)
    return false;
  bool ok = true;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    done += n > 0 ? n : 0;
  }
  ok = ok && ::fchmod(fd, existed ? (st.st_mode & 07777) : 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.constData(), target.constData()) != 0) {
    ::unlink(tmp.constData());
    return false;
  }
  if (attributes)
    StoreAttributes(host, attributes);
  InvalidatePathCache(host.left(slash));
  return true;
}

}  // namespace win
