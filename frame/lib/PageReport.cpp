#include "frame/lib/PageReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

using inet::EnvValue;

namespace {

QString PasswdHome(unsigned uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  return QFile::decodeName(pw.pw_dir);
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs ("$HOME/…" or an absolute path), else ~/Documents.
QString DocumentsOf(const QString& home, const QString& configHome) {
  if (home.isEmpty())
    return {};
  QFile f(configHome + QStringLiteral("/user-dirs.dirs"));
  if (f.open(QIODevice::ReadOnly)) {
    for (const QString& raw : QString::fromUtf8(f.read(65536)).split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (!line.startsWith(QLatin1String("XDG_DOCUMENTS_DIR=")))
        continue;
      QString value = line.mid(18).trimmed();
      if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
      if (value.startsWith(QLatin1String("$HOME")))
        value = home + value.mid(5);
      // The home folder itself is what the user-dirs tools write when there is none.
      if (value.startsWith(QLatin1Char('/')) && QDir::cleanPath(value) != QDir::cleanPath(home))
        return QDir::cleanPath(value);
      return {};
    }
  }
  return home + QStringLiteral("/Documents");
}

bool IsDirOwnedBy(const QString& folder, unsigned uid) {
  struct stat st {};
  return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

bool IsDir(const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); }

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= n;
  }
  return true;
}

QString Errno(const char* what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

TReportPlace ReportPlaceFor(const inet::StartContext& context) {
  TReportPlace place;
  inet::DesktopUser user;
  if (context.euid == 0 && inet::FindDesktopUser(context, &user)) {
    // Only folders the desktop user owns: root never writes where a link of theirs points.
    place.ForDesktopUser = true;
    place.CanOpen = true;
    place.OwnerUid = user.uid;
    place.OwnerGid = user.gid;
    const QString documents = DocumentsOf(user.home, user.home + QStringLiteral("/.config"));
    place.Folder = !documents.isEmpty() && IsDirOwnedBy(QFileInfo(documents).canonicalFilePath(), user.uid)
                       ? QFileInfo(documents).canonicalFilePath()
                       : QStringLiteral("/tmp");
    return place;
  }
  // The program's own user; as root without a desktop user nothing is opened.
  place.CanOpen = context.euid != 0;
  QString home = EnvValue(context.environment, QStringLiteral("HOME"));
  if (home.isEmpty())
    home = PasswdHome(context.euid);
  QString config = EnvValue(context.environment, QStringLiteral("XDG_CONFIG_HOME"));
  if (!config.startsWith(QLatin1Char('/')))
    config = home + QStringLiteral("/.config");
  const QString documents = DocumentsOf(home, config);
  if (IsDir(documents)) {
    place.Folder = documents;
    return place;
  }
  // Root alone keeps its reports in its own home rather than in a folder every user shares.
  if (context.euid == 0 && !home.isEmpty() && IsDirOwnedBy(QFileInfo(home).canonicalFilePath(), 0)) {
    place.Folder = QFileInfo(home).canonicalFilePath();
    return place;
  }
  const QString temp = EnvValue(context.environment, QStringLiteral("TMPDIR"));
  place.Folder = temp.startsWith(QLatin1Char('/')) && IsDir(temp) ? QDir::cleanPath(temp) : QStringLiteral("/tmp");
  return place;
}

TReportPlace ReportPlace() { return ReportPlaceFor(inet::CurrentStartContext()); }

TReportResult WriteReport(const QString& name, const QByteArray& utf8, const TReportPlace& place) {
  TReportResult r;
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
    r.Error = QStringLiteral("not a file name: ") + name;
    return r;
  }
  if (place.Folder.isEmpty()) {
    r.Error = QStringLiteral("no folder for reports");
    return r;
  }
  const QByteArray folder = QFile::encodeName(place.Folder);
  // Everything below goes through the opened folder, so a link swapped in meanwhile is not
  // followed.
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    r.Error = Errno("cannot open the folder") + QStringLiteral(" (") + place.Folder + QLatin1Char(')');
    return r;
  }
  struct stat st {};
  const bool sharedTemp = ::fstat(dir, &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISVTX);
  if (place.ForDesktopUser && st.st_uid != place.OwnerUid && !sharedTemp) {
    ::close(dir);
    r.Error = QStringLiteral("the folder is not the desktop user's: ") + place.Folder;
    return r;
  }
  const QByteArray final = QFile::encodeName(name);
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = "." + final + "." + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
    fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    r.Error = Errno("cannot create the report");
    ::close(dir);
    return r;
  }
  bool ok = WriteAll(fd, QByteArrayLiteral("\xEF\xBB\xBF")) && WriteAll(fd, utf8) && ::fsync(fd) == 0;
  if (ok && place.ForDesktopUser && ::fchown(fd, place.OwnerUid, place.OwnerGid) != 0)
    ok = false;
  if (!ok)
    r.Error = Errno("cannot write the report");
  ok = ::close(fd) == 0 && ok;
  if (ok && ::renameat(dir, temp.constData(), dir, final.constData()) != 0) {
    r.Error = Errno("cannot put the report in place");
    ok = false;
  }
  if (!ok) {
    ::unlinkat(dir, temp.constData(), 0);
    if (r.Error.isEmpty())
      r.Error = QStringLiteral("cannot write the report");
  } else {
    r.File = QDir::cleanPath(place.Folder) + QLatin1Char('/') + name;
  }
  ::close(dir);
  return r;
}

TReportResult WriteTextReport(const QString& name, const QStringList& lines, const TReportPlace& place) {
  QString text = lines.join(QStringLiteral("\r\n"));
  text += QStringLiteral("\r\n");
  return WriteReport(name, text.toUtf8(), place);
}

TReportResult WriteHtmlReport(const QString& name, const QString& html, const TReportPlace& place) {
  return WriteReport(name, html.toUtf8(), place);
}

bool OpenReport(const QString& file, QString* refusal) { return inet::OpenLocalFile(file, refusal); }

QString HtmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#39;"); break;
      default:
        if ((c.unicode() < 0x20 && c.unicode() != '\t' && c.unicode() != '\n' && c.unicode() != '\r') ||
            c.unicode() == 0x7F)
          out += QChar(0xFFFD);
        else
          out += c;
    }
  }
  return out;
}
