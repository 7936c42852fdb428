// Snapshots limited to this process's own tree: what the browser tests rely on when other
// test programs on the same machine start processes named like browsers.
#include "platform/win/kernel.h"
#include "platform/win/tlhelp32.h"
#include "testkit/stand_in.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

TEST(SysProcessSnapshot, OwnTreeOnlySeesWhatThisProcessStarted) {
  QTemporaryDir dir;
  const testkit::StandInProcess child(dir.path(), QStringLiteral("Tree-Probe"));
  ASSERT_TRUE(child.Running());
  // Started by a helper that ends at once: its parent is no longer this process.
  qint64 strayPid = 0;
  ASSERT_TRUE(QProcess::startDetached(dir.path() + QStringLiteral("/Tree-Probe"), {QStringLiteral("10")}, QString(),
                                      &strayPid));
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
}

}  // namespace
