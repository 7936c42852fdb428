#include "testkit/stand_in.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace testkit {

StandInProcess::StandInProcess(const QString& folder, const QString& name, bool ignoreTerm) {
  QDir().mkpath(folder);
  const QString program = folder + QLatin1Char('/') + name;
  QFile::remove(program);
  if (!QFile::copy(QStringLiteral("/bin/sleep"), program))
    return;
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
  if (ignoreTerm)
    process_.setChildProcessModifier([] { ::signal(SIGTERM, SIG_IGN); });
  process_.start(program, {QStringLiteral("60")});
  process_.waitForStarted(5000);
}

StandInProcess::~StandInProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

int StandInProcess::EndedBy() {
  if (!process_.waitForFinished(3000) || process_.exitStatus() != QProcess::CrashExit)
    return 0;
  return process_.exitCode();
}

}  // namespace testkit
