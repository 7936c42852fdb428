// Ending a program's processes: only those run from the program's folder, asked first, forced
// after the grace period. The stand-ins are copies of sleep named like browsers, so these
// tests run alone.
#include "platform/win/tlhelp32.h"
#include "testkit/stand_in.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using testkit::StandInProcess;

class EndProgramAlone : public ::testing::Test {
 protected:
  QString Folder(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QTemporaryDir dir_;
};

TEST_F(EndProgramAlone, AsksFirstForcesAfterGraceAndSparesOtherFolders) {
  StandInProcess firefox(Folder("firefox"), "firefox", false);
  StandInProcess stubborn(Folder("firefox"), "firefox", true);
  StandInProcess elsewhere(Folder("downloads"), "firefox", false);
  StandInProcess other(Folder("firefox"), "thunderbird", false);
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
  StandInProcess chrome(Folder("google/chrome"), "chrome", false);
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
