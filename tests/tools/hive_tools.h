#pragma once
// The hivex tools' view of a hive, for tests that import a backup with hivexregedit.
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testtools {

// Merges a regedit-format text (UTF-8, LF) into the hive below `prefix`; the tool's error
// output, empty on success.
inline QString MergeReg(const QString& tool, const QString& hive, const QString& prefix, const QString& text,
                        const QString& scratchFile) {
  QFile out(scratchFile);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return QStringLiteral("cannot write ") + scratchFile;
  out.write(text.toUtf8());
  out.close();
  QProcess merge;
  merge.start(tool, {QStringLiteral("--merge"), QStringLiteral("--prefix"), prefix, hive, scratchFile});
  if (!merge.waitForFinished(60000))
    return QStringLiteral("hivexregedit did not end");
  return merge.exitCode() == 0 ? QString() : QStringLiteral("exit %1: ").arg(merge.exitCode()) +
                                                  QString::fromUtf8(merge.readAllStandardError());
}

// Each key's value lines as a sorted list: an import may put a value back at another place.
inline QMap<QString, QStringList> DumpKeys(const QString& tool, const QString& hive, const QString& key) {
  QProcess p;
  p.start(tool, {QStringLiteral("--export"), hive, key});
  p.waitForFinished(60000);
  QMap<QString, QStringList> keys;
  QString section;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(u'['))
      section = line;
    else
      keys[section] << line;
    keys[section].sort();
  }
  return keys;
}

}  // namespace testtools
