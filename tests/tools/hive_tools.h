#pragma once
// The hivex tools' view of a hive, for tests that merge a backup back with scripts/merge-backup.
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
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

// One hive and the root under which a backup names its keys.
struct HivePart {
  QString prefix;   // "HKEY_LOCAL_MACHINE\\SOFTWARE"
  QString hive;     // host path
};

// The control set a SYSTEM hive's Select\Current names ("ControlSet002"); empty when it names
// none (hivexget prints a DWORD in decimal).
inline QString CurrentControlSetOf(const QString& systemHive) {
  QProcess get;
  get.start(QStandardPaths::findExecutable(QStringLiteral("hivexget")),
            {systemHive, QStringLiteral("Select"), QStringLiteral("Current")});
  if (!get.waitForFinished(60000) || get.exitCode() != 0)
    return {};
  bool ok = false;
  const int set = QString::fromLatin1(get.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok && set >= 1 && set <= 999 ? QStringLiteral("ControlSet%1").arg(set, 3, 10, QLatin1Char('0')) : QString();
}

// Merges a privacy backup (.reg, UTF-16LE) into the hives it names with the project's merge
// command (scripts/merge-backup), each root into its hive; its error output, empty on success.
inline QString MergeBackup(const QString& regFile, const QList<HivePart>& parts) {
  QStringList args;
  for (const HivePart& part : parts)
    args << QStringLiteral("--hive") << part.prefix + u'=' + part.hive;
  args << regFile;
  QProcess merge;
  merge.start(QStringLiteral(QX_SOURCE_DIR "/scripts/merge-backup"), args);
  if (!merge.waitForFinished(60000))
    return QStringLiteral("merge-backup did not end");
  return merge.exitStatus() == QProcess::NormalExit && merge.exitCode() == 0
             ? QString()
             : QStringLiteral("exit %1: ").arg(merge.exitCode()) + QString::fromUtf8(merge.readAllStandardError());
}

// What differs between two hives as the hivex tools see them, the usage counters left out;
// empty when they hold the same keys and values.
inline QString HiveDifferences(const QString& tool, const QString& now, const QString& before) {
  const auto dump = [&](const QString& hive) {
    auto keys = DumpKeys(tool, hive, QStringLiteral("\\"));
    for (auto it = keys.begin(); it != keys.end();)
      it = it.key().contains(QLatin1String("Stats")) ? keys.erase(it) : std::next(it);
    return keys;
  };
  const auto a = dump(now), b = dump(before);
  QString out;
  for (auto it = a.begin(); it != a.end(); ++it)
    if (b.value(it.key()) != it.value())
      out += it.key() + QStringLiteral(": ") + it.value().join(u'|') + QStringLiteral(" / ") +
             b.value(it.key()).join(u'|') + u'\n';
  for (auto it = b.begin(); it != b.end(); ++it)
    if (!a.contains(it.key()))
      out += QStringLiteral("only before: ") + it.key() + u'\n';
  return out;
}

// Copies of a system's three hives the privacy page writes, and the check that merging a
// backup into the changed hives gives them back: what differs, empty when all are restored.
struct HiveCopies {
  QString software, system, user;   // the live hives
  QString folder;                   // where the copies are kept

  bool take() const {
    return QFile::copy(software, folder + QStringLiteral("/SOFTWARE")) &&
           QFile::copy(system, folder + QStringLiteral("/SYSTEM")) && QFile::copy(user, folder + QStringLiteral("/NTUSER"));
  }
  // The hives must be closed by the registry layer first.
  QString restoredBy(const QString& tool, const QString& regFile) const {
    const QString error = MergeBackup(regFile, {{QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"), software},
                                                {QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM"), system},
                                                // The program runs as the console user here: its HKCU is that user's hive.
                                                {QStringLiteral("HKEY_CURRENT_USER"), user}});
    if (!error.isEmpty())
      return error;
    return HiveDifferences(tool, software, folder + QStringLiteral("/SOFTWARE")) +
           HiveDifferences(tool, system, folder + QStringLiteral("/SYSTEM")) +
           HiveDifferences(tool, user, folder + QStringLiteral("/NTUSER"));
  }
};

}  // namespace testtools
