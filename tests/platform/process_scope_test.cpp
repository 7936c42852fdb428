// Snapshots limited to this process's own tree: what the browser tests rely on when other
// test programs on the same machine start processes named like browsers.
#include "platform/win/kernel.h"
#include "platform/win/tlhelp32.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

TEST(SysProcessSnapshot, OwnTreeOnlySeesWhatThisProcessStarted) {
  QTemporaryDir dir;
  const QString program = dir.path() + QStringLiteral("/Tree-Probe");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
  QProcess child;   // below this process (a grandchild through sh is below it too)
  child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), program + QStringLiteral(" 10; :")});
  ASSERT_TRUE(child.waitForStarted(5000));
  // Started and left by a shell that ends at once: its parent is no longer this process.
  qint64 strayPid = 0;
  ASSERT_TRUE(QProcess::startDetached(program, {QStringLiteral("10")}, QString(), &strayPid));
  QThread::msleep(100);

  struct Case {
    bool ownTreeOnly;
    int expected;   // processes named Tree-Probe
  };
  for (const Case c : {Case{false, 2}, Case{true, 1}}) {
    win::SetProcessSnapshotsOwnTreeOnly(c.ownTreeOnly);
    const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W e;
    int probes = 0;
    bool self = false;
    for (BOOL ok = Process32FirstW(h, &e); ok; ok = Process32NextW(h, &e)) {
      probes += QString::fromUtf16(e.szExeFile) == QLatin1String("Tree-Probe");
      self |= e.th32ProcessID == GetCurrentProcessId();
    }
    CloseHandle(h);
    EXPECT_EQ(probes, c.expected) << c.ownTreeOnly;
    EXPECT_TRUE(self);
  }
  win::SetProcessSnapshotsOwnTreeOnly(false);
  ::kill(pid_t(strayPid), SIGKILL);
  child.kill();
  child.waitForFinished(5000);
}

}  // namespace
