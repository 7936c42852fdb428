#include "platform/win/paths.h"

#include "platform/win/machine.h"

#include <QDir>
#include <QFileInfo>

namespace win {

QString ResolveHostPath(const QString& base, const QString& relative) {
  QString current = base;
  while (current.size() > 1 && current.endsWith(QLatin1Char('/')))
    current.chop(1);
  QString rel = relative;
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  bool exists = QFileInfo(current).isDir();
  for (const QString& part : parts) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      // Never climb above the base folder.
      if (current.size() > base.size())
        current = current.left(current.lastIndexOf(QLatin1Char('/')));
      exists = QFileInfo(current).isDir();
      continue;
    }
    QString next = current + QLatin1Char('/') + part;
    if (exists && !QFileInfo::exists(next) && !QFileInfo(next).isSymLink()) {
      const QStringList entries =
          QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
      bool found = false;
      for (const QString& e : entries) {
        if (e.compare(part, Qt::CaseInsensitive) == 0) {
          next = current + QLatin1Char('/') + e;
          found = true;
          break;
        }
      }
      if (!found)
        exists = false;
    }
    current = next;
  }
  return current;
}

QString HostPathFromWindows(const QString& windowsPath) {
  QString p = windowsPath;
  if (p.startsWith(QLatin1String("\\\\?\\")))
    p = p.mid(4);
  if (p.size() < 2 || p.at(1) != QLatin1Char(':') || !p.at(0).isLetter())
    return {};
  const DriveMapping* d = Machine().drive(p.at(0));
  if (!d || d->hostRoot.isEmpty())
    return {};
  return ResolveHostPath(d->hostRoot, p.mid(2));
}

QString WindowsPathFromHost(const QString& hostPath) {
  const QString clean = QDir::cleanPath(hostPath);
  for (const DriveMapping& d : Machine().drives) {
    if (d.hostRoot.isEmpty())
      continue;
    if (clean == d.hostRoot)
      return QString(d.letter) + QStringLiteral(":\\");
    if (clean.startsWith(d.hostRoot + QLatin1Char('/'))) {
      QString rest = clean.mid(d.hostRoot.size() + 1);
      rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
      return QString(d.letter) + QStringLiteral(":\\") + rest;
    }
  }
  return {};
}

void InvalidatePathCache() {}

}  // namespace win
