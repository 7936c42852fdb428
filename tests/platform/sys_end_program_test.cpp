// Ending a program's processes: only those run from the program's folder, asked first, forced
// after the grace period. The stand-ins are copies of sleep named like browsers, so these
// tests run alone.
#include "platform/win/tlhelp32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// A copy of sleep at folder/name, started; with ignoreTerm it ignores SIGTERM (the ignored
// disposition survives the exec).
class StandIn final {
 public:
  StandIn(const QString& folder, const QString& name, bool ignoreTerm) {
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
  ~StandIn() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Running() const { return process_.state() == QProcess::Running; }
  // The signal that ended it (0 while running or after a normal exit).
  int EndedBy() {
    if (!process_.waitForFinished(3000) || process_.exitStatus() != QProcess::CrashExit)
      return 0;
    return process_.exitCode();
  }

 private:
  QProcess process_;
};

class EndProgramAlone : public ::testing::Test {
 protected:
  QString Folder(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QTemporaryDir dir_;
};

TEST_F(EndProgramAlone, AsksFirstForcesAfterGraceAndSparesOtherFolders) {
  StandIn firefox(Folder("firefox"), "firefox", false);
  StandIn stubborn(Folder("firefox"), "firefox", true);
  StandIn elsewhere(Folder("downloads"), "firefox", false);
  StandIn other(Folder("firefox"), "thunderbird", false);
  ASSERT_TRUE(firefox.Running() && stubborn.Running() && elsewhere.Running() && other.Running());

  QElapsedTimer took;
  took.start();
  EXPECT_EQ(win::EndProgramProcesses(QStringLiteral("FIREFOX.exe"), {Folder("firefox")}, 300), 2);
  EXPECT_GE(took.elapsed(), 300);   // the stubborn one had its grace period

  EXPECT_EQ(firefox.EndedBy(), SIGTERM);
  EXPECT_EQ(stubborn.EndedBy(), SIGKILL);
  EXPECT_TRUE(elsewhere.Running());   // same name, another folder
  EXPECT_TRUE(other.Running());       // right folder, another program
}

TEST_F(EndProgramAlone, FoldersThatHoldNothingEndNothing) {
  StandIn chrome(Folder("google/chrome"), "chrome", false);
  ASSERT_TRUE(chrome.Running());
  const QStringList cases[] = {
      {},                                    // no install folder known
      {Folder("google/chr")},                // a name prefix of the folder is not the folder
      {Folder("missing")},                   // a folder that does not exist
      {QStringLiteral("/")},                 // the root would hold every program
  };
  for (const QStringList& folders : cases)
    EXPECT_EQ(win::EndProgramProcesses(QStringLiteral("chrome.exe"), folders, 100), 0) << folders.join(',').toStdString();
  EXPECT_TRUE(chrome.Running());
  // Its parent folder holds it.
  EXPECT_EQ(win::EndProgramProcesses(QStringLiteral("chrome"), {Folder("google")}, 1000), 1);
  EXPECT_EQ(chrome.EndedBy(), SIGTERM);
}

TEST(EndProgram, FoldersOfAProgramCanBeSetAndReset) {
  win::SetProgramFolders(QStringLiteral("msedge.exe"), {QStringLiteral("/x/edge")});
  EXPECT_EQ(win::ProgramFoldersOf(QStringLiteral("MSEDGE")), QStringList{"/x/edge"});
  win::ResetProgramFolders();
  EXPECT_TRUE(win::ProgramFoldersOf(QStringLiteral("msedge.exe")).contains(QStringLiteral("/opt/microsoft/msedge")));
}

}  // namespace
