#include "platform/win/shellapi.h"
#include "testkit/drive_fixture.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Emptying the bin removes every entry of the process account's bin folder but desktop.ini; other
// accounts' bins (Sam's, filled by the demo system) and a link's target stay.
TEST(RecycleBinEmpty, EmptiesOnlyTheProcessAccountsBin) {
  testkit::DemoMachine demo;
  const QString bin = demo.root() + QStringLiteral("/$Recycle.Bin/") + testkit::DemoMachine::sid();
  const QString other = demo.root() + QStringLiteral("/$Recycle.Bin/S-1-5-21-7-7-7-1999");
  ASSERT_TRUE(testkit::PutFile(bin + QStringLiteral("/$RAB12CD.txt"), "deleted"));
  ASSERT_TRUE(testkit::PutFile(bin + QStringLiteral("/$IAB12CD.txt"), "info"));
  ASSERT_TRUE(testkit::PutFile(bin + QStringLiteral("/$RXY/inner.txt"), "inner"));
  ASSERT_TRUE(testkit::PutFile(bin + QStringLiteral("/desktop.ini"), "[.ShellClassInfo]"));
  ASSERT_TRUE(testkit::PutFile(other + QStringLiteral("/$RZZ.txt"), "someone else's"));
  const QString sam = demo.root() + QStringLiteral("/$Recycle.Bin/") + testkit::DemoMachine::sid(QStringLiteral("Sam"));
  const QStringList samFiles = QDir(sam).entryList(QDir::Files | QDir::Hidden | QDir::System);
  ASSERT_EQ(samFiles.size(), 4) << samFiles.join(u' ').toStdString();   // two $R files and their $I
  ASSERT_TRUE(testkit::PutFile(demo.root() + QStringLiteral("/keep/target.txt"), "target"));
  ASSERT_EQ(::symlink(QFile::encodeName(demo.root() + QStringLiteral("/keep")).constData(),
                      QFile::encodeName(bin + QStringLiteral("/$RLINK")).constData()),
            0);
  EXPECT_EQ(SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND), S_OK);
  EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("desktop.ini")});
  EXPECT_TRUE(QFile::exists(other + QStringLiteral("/$RZZ.txt")));
  EXPECT_EQ(QDir(sam).entryList(QDir::Files | QDir::Hidden | QDir::System), samFiles);
  EXPECT_TRUE(QFile::exists(demo.root() + QStringLiteral("/keep/target.txt")));
}

}  // namespace
