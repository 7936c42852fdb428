/*
 * Tests BuildUserList, which refills the global MultiUser_List from the Users folder of a test
 * drive. The first test adds the system's own folders in other letter cases, a dot folder, a link
 * and a plain file. Only the real accounts plus defaultuser0, Linked and zed must come back, in
 * case-insensitive order. The second test shows that a stale list is emptied when the drive has no
 * Users folder.
 */
#include "frame/lib/nogui_MultiUser.h"
#include "testkit/demo_system.h"
#include "testkit/drive_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(MultiUser, ProfilesWithoutTheSystemFolders) {
  testkit::TempDrive drive;
  QString error;
  ASSERT_TRUE(testkit::BuildDemoSystem(drive.root(), {}, &error)) << error.toStdString();
  QDir users(drive.host(QStringLiteral("Users")));
  // The system's own folders in other letter cases, a folder that is no profile, a dot folder,
  // a junction-like link and a plain file.
  for (const char* name : {"DEFAULT USER", "all users", "defaultuser0", ".hidden", "zed"})
    ASSERT_TRUE(users.mkpath(QString::fromLatin1(name)));
  ASSERT_TRUE(QFile::link(users.filePath(QStringLiteral("zed")), users.filePath(QStringLiteral("Linked"))));
  QFile f(users.filePath(QStringLiteral("desktop.ini")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  BuildUserList();
  QStringList want;
  for (const testkit::DemoAccount& a : testkit::DemoAccounts())
    want << a.name;
  // Besides the demo accounts, only defaultuser0, the link Linked and the folder zed count as
  // profiles. .hidden, desktop.ini and the system folders are dropped whatever their letter case.
  want << QStringLiteral("defaultuser0") << QStringLiteral("Linked") << QStringLiteral("zed");
  // MultiUser_List is expected in order of the upper-cased names, so the expected list is sorted
  // the same way.
  std::sort(want.begin(), want.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
  EXPECT_EQ(MultiUser_List, want);
  for (const QString& n : MultiUser_List)
    for (const char* gone : {"DEFAULT", "DEFAULT USER", "PUBLIC", "ALL USERS"})
      EXPECT_NE(n.toUpper(), QLatin1String(gone));
}

TEST(MultiUser, EmptyWhenThereIsNoUsersFolder) {
  testkit::TempDrive drive;
  // The stale entry shows that BuildUserList clears the list first, rather than keeping old names
  // when it finds no folder.
  MultiUser_List = QStringList{QStringLiteral("stale")};
  BuildUserList();
  EXPECT_TRUE(MultiUser_List.isEmpty());
}

}  // namespace
