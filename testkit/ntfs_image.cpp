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
  return WriteNtfsEntries(volume, entries) && volume.Unmount();
}

bool WriteNtfsEntries(NtfsMount& volume, const QList<NtfsEntry>& entries) {
  if (!volume.ok())
    return false;
  const QString root = volume.root() + QLatin1Char('/');
  for (const NtfsEntry& e : entries) {
    const bool folder = e.path.endsWith(QLatin1Char('/'));
    if (folder ? !QDir().mkpath(root + e.path) : !PutFile(root + e.path, e.data))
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
  ::sync();
  return true;
}

namespace {
const QByteArray kZoneId("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://downloads.example.org/setup.exe\r\n");
const QByteArray kSummary(QByteArray("\xFE\xFF\x00\x00", 4) + QByteArray(60, '\x11'));
const QByteArray kGuid(QByteArray(48, '\x22'));
const QString kSummaryName = QChar(5) + QStringLiteral("SummaryInformation");
const QString kGuidName = QStringLiteral("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}");
}  // namespace

QList<NtfsEntry> StreamFixtureEntries() {
  return {
      {QStringLiteral("Users/"), {}, {}, false},
      {QStringLiteral("Users/Anna/"), {}, {}, false},
      {QStringLiteral("Users/Anna/Downloads/"), {}, {}, false},
      {QStringLiteral("Users/Anna/Downloads/setup.exe"), QByteArray(5000, 'M'),
       {{QStringLiteral("Zone.Identifier"), kZoneId}, {QStringLiteral("foo"), QByteArray("unknown tag data")},
        {QStringLiteral("empty"), QByteArray()}},
       false},
      {QStringLiteral("Users/Anna/Documents/"), {}, {{QStringLiteral("folderinfo"), QByteArray("folder stream")}}, false},
      {QStringLiteral("Users/Anna/Documents/report.doc"), QByteArray(3000, 'D'),
       {{kSummaryName, kSummary}, {kGuidName, kGuid}},
       false},
      {QStringLiteral("Users/Anna/Documents/notes"), QByteArray("plain"), {{QStringLiteral("tag"), QByteArray("a")}}, false},
      {QStringLiteral("Users/Anna/Documents/notes "), QByteArray("blank"),
       {{QStringLiteral("x"), QByteArray("no blank")}, {QStringLiteral("x "), QByteArray("with blank")}},
       false},
      {QStringLiteral("Users/Anna/Documents/Thumbs.db"), QByteArray(700, 'T'),
       {{QStringLiteral("thumbtag"), QByteArray("t")}}, false},
      {QStringLiteral("Users/Anna/Documents/old.txt"), QByteArray(2000, 'O'),
       {{QStringLiteral("Zone.Identifier"), kZoneId}}, true},
      {QStringLiteral("$Recycle.Bin/"), {}, {}, false},
      {QStringLiteral("$Recycle.Bin/S-1-5-21-1000/"), {}, {}, false},
      {QStringLiteral("$Recycle.Bin/S-1-5-21-1000/$RAB12CD.txt"), QByteArray(900, 'R'),
       {{QStringLiteral("Zone.Identifier"), kZoneId}}, false},
      {QStringLiteral("Directory Opus/"), {}, {}, false},
      {QStringLiteral("Directory Opus/dopus.ini"), QByteArray("[x]"), {{QStringLiteral("cfg"), QByteArray("c")}}, false},
  };
}

QList<StreamFixtureRow> StreamFixtureListed() {
  return {
      {QStringLiteral("Users\\Anna\\Downloads\\setup.exe"), QStringLiteral("Zone.Identifier"), kZoneId},
      {QStringLiteral("Users\\Anna\\Downloads\\setup.exe"), QStringLiteral("foo"), QByteArray("unknown tag data")},
      {QStringLiteral("Users\\Anna\\Downloads\\setup.exe"), QStringLiteral("empty"), QByteArray()},
      {QStringLiteral("Users\\Anna\\Documents\\report.doc"), kSummaryName, kSummary},
      {QStringLiteral("Users\\Anna\\Documents\\report.doc"), kGuidName, kGuid},
      {QStringLiteral("Users\\Anna\\Documents\\notes"), QStringLiteral("tag"), QByteArray("a")},
      {QStringLiteral("Users\\Anna\\Documents\\notes "), QStringLiteral("x"), QByteArray("no blank")},
      {QStringLiteral("Users\\Anna\\Documents\\notes "), QStringLiteral("x "), QByteArray("with blank")},
  };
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
