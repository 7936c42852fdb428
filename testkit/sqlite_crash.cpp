#include "testkit/sqlite_crash.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace testkit {

namespace {

// Feeds `script` to sqlite3 on the database, waits for its "ready" line and kills it.
bool RunAndKill(const QString& hostDatabase, const QByteArray& script, QString* error) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), hostDatabase});
  if (!p.waitForStarted(5000)) {
    if (error)
      *error = QStringLiteral("sqlite3 did not start");
    return false;
  }
  p.write(script + "\nSELECT 'ready';\n");
  QByteArray out;
  QElapsedTimer t;
  t.start();
  while (!out.contains("ready") && t.elapsed() < 20000 && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    out += p.readAll();
  }
  const bool ready = out.contains("ready");
  p.kill();   // SIGKILL: no rollback, no checkpoint, no clean close
  p.waitForFinished(5000);
  if (!ready && error)
    *error = QStringLiteral("sqlite3 did not get ready: ") + QString::fromUtf8(out);
  return ready;
}

}  // namespace

namespace {

// Runs the writer and checks that it left a non-empty `suffix` file beside the database.
bool LeaveSideFile(const QString& hostDatabase, const QByteArray& script, const char* suffix, QString* error) {
  if (!RunAndKill(hostDatabase, script, error))
    return false;
  if (QFileInfo(hostDatabase + QLatin1String(suffix)).size() > 0)
    return true;
  if (error)
    *error = QStringLiteral("no %1 file was left beside %2").arg(QLatin1String(suffix), hostDatabase);
  return false;
}

}  // namespace

bool LeaveHotJournal(const QString& hostDatabase, const QString& sql, QString* error) {
  return LeaveSideFile(hostDatabase,
                       "PRAGMA journal_mode=DELETE;\nPRAGMA cache_size=1;\nPRAGMA cache_spill=1;\nBEGIN;\n" +
                           sql.toUtf8() + ";\n",
                       "-journal", error);
}

bool LeaveCommittedWal(const QString& hostDatabase, const QString& sql, QString* error) {
  return LeaveSideFile(hostDatabase, "PRAGMA journal_mode=WAL;\nPRAGMA wal_autocheckpoint=0;\n" + sql.toUtf8() + ";\n",
                       "-wal", error);
}

}  // namespace testkit
