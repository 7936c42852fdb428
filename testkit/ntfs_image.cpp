#include "testkit/ntfs_image.h"

#include "testkit/drive_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>

#include <sys/xattr.h>
#include <unistd.h>

namespace testkit {

bool BuildNtfsImage(NtfsMount& volume, const QList<NtfsEntry>& entries) {
  if (!volume.ok())
    return false;
  const QString root = volume.root() + QLatin1Char('/');
  for (const NtfsEntry& e : entries) {
    if (e.path.endsWith(QLatin1Char('/'))) {
      if (!QDir().mkpath(root + e.path))
        return false;
      continue;
    }
    if (!PutFile(root + e.path, e.data))
      return false;
    for (const auto& [name, data] : e.streams) {
      // ntfs-3g keeps user extended attributes as the file's named streams.
      const QByteArray key = QByteArrayLiteral("user.") + name.toUtf8();
      if (::setxattr(QFile::encodeName(root + e.path).constData(), key.constData(), data.constData(),
                     std::size_t(data.size()), 0) != 0)
        return false;
    }
  }
  ::sync();
  QList<NtfsEntry> gone;
  for (const NtfsEntry& e : entries)
    if (e.deleted)
      gone.append(e);
  std::stable_sort(gone.begin(), gone.end(), [](const NtfsEntry& a, const NtfsEntry& b) {
    const bool af = a.path.endsWith(QLatin1Char('/')), bf = b.path.endsWith(QLatin1Char('/'));
    if (af != bf)
      return !af;
    return a.path.count(QLatin1Char('/')) > b.path.count(QLatin1Char('/'));
  });
  for (const NtfsEntry& e : gone) {
    const bool ok = e.path.endsWith(QLatin1Char('/')) ? QDir().rmdir(root + e.path) : QFile::remove(root + e.path);
    if (!ok)
      return false;
  }
  return volume.Unmount();
}

QStringList NtfsUndeleteRecoverable(const QString& image) {
  QProcess p;
  p.start(QStringLiteral("/usr/sbin/ntfsundelete"), {QStringLiteral("--scan"), QStringLiteral("--percentage"),
                                                      QStringLiteral("100"), image});
  if (!p.waitForFinished(60000))
    return {};
  QStringList names;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // "Inode    Flags  %age     Date    Time       Size  Filename"
    const QStringList f = line.simplified().split(QLatin1Char(' '));
    if (f.size() >= 7 && f[2] == QLatin1String("100%") && f[0].toLongLong() > 0)
      names.append(line.section(QLatin1Char(' '), -1).trimmed().isEmpty() ? f.last() : f.mid(6).join(QLatin1Char(' ')));
  }
  return names;
}

}  // namespace testkit
