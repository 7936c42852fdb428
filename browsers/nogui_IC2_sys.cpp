/*
 * Tells whether a program runs under the current user by scanning /proc: each numeric entry owned
 * by this user is a process, matched case-insensitively by its executable's file name or its comm
 * text against the given name, with or without ".exe".
 */
#include "browsers/nogui_IC2_sys.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ic_sys {

bool IsProcessRunning(const QString& exeName) {
  QString want = exeName;
  // "chrome.exe" becomes "chrome", since Linux program names carry no extension.
  if (want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    want.chop(4);
  const uid_t me = ::getuid();
  QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString dir = it.next();
    bool numeric = false;
    QFileInfo(dir).fileName().toInt(&numeric);
    struct stat st {};
    // Skips non-process entries, unreadable ones and other users' processes.
    if (!numeric || ::stat(dir.toLocal8Bit().constData(), &st) != 0 || st.st_uid != me)
      continue;
    const QString exe = QFileInfo(QFile::symLinkTarget(dir + QStringLiteral("/exe"))).fileName();
    QFile comm(dir + QStringLiteral("/comm"));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
      name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    // The full name is also tried against the executable, for a program whose file really ends in
    // ".exe".
    if (exe.compare(want, Qt::CaseInsensitive) == 0 || exe.compare(exeName, Qt::CaseInsensitive) == 0 ||
        name.compare(want, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

}  // namespace ic_sys
