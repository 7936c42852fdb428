/*
 * Maps product paths onto host files and reads them. SkinHostPath is the one conversion every
 * other function applies first. SkinIniString scans INI text line by line, decoding by its
 * byte-order mark.
 */
#include "frame/lib/skinfiles.h"

#include "platform/win/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

QString SkinHostPath(const QString& productPath) {
  // A second character ':' marks a drive path, such as "C:\...", which goes through the Windows
  // layer.
  if (productPath.size() >= 2 && productPath.at(1) == QLatin1Char(':')) return win::HostPathFromWindows(productPath);
  QString host = productPath;
  host.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // An empty, existing or relative path is returned unchanged. An absolute path that does not
  // exist is resolved again from "/".
  if (host.isEmpty() || QFileInfo::exists(host) || !host.startsWith(QLatin1Char('/'))) return host;
  return win::ResolveHostPath(QStringLiteral("/"), host.mid(1));
}

bool SkinFileExists(const QString& productPath) {
  const QFileInfo info(SkinHostPath(productPath));
  return info.exists() && info.isFile();
}

QStringList SkinSubfolders(const QString& productFolder) {
  return QDir(SkinHostPath(productFolder))
      .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

QString SkinIniString(const QString& productPath, const QString& section, const QString& key,
                      const QString& fallback) {
  QFile file(SkinHostPath(productPath));
  if (!file.open(QIODevice::ReadOnly)) return fallback;
  const QByteArray bytes = file.readAll();
  QString text;
  // FF FE marks UTF-16LE and EF BB BF marks UTF-8; both marks are stripped. Anything else is
  // decoded as Windows-1252.
  if (bytes.startsWith("\xFF\xFE")) {
    text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    text = QStringDecoder("windows-1252").decode(bytes);
  }
  bool inSection = false;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // A header without its closing ']' ends the current section. The first matching key wins,
      // lines before any header never match, and a line starting with '=' is ignored.
      inSection = line.endsWith(QLatin1Char(']')) &&
                  line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (inSection && eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1).trimmed();
  }
  return fallback;
}
