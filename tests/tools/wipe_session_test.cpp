#include "tools/nogui_WipeSession.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "testkit/drive_fixture.h"
#include "testkit/registry_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QString kOther = QStringLiteral("S-1-5-21-9-9-9-1077");   // an account without a profile

struct Case {
  const char* name;
  QStringList rows;          // "f:rel" file, "d:rel" folder, "bin", "free:C"
  QStringList binFiles;      // "/"-separated below $Recycle.Bin
  QString cowDrive;          // the drive a replaced check calls copy-on-write
  QStringList accounts;      // named in the method question
  QStringList cow;           // drives told in the question and the protocol
  int rowsLeft;
  int files, folders, others;
  std::uint32_t deleted, errors;
};

class WipeSessionTest : public ::testing::Test {
 protected:
  testkit::DemoMachine machine;
  VTreeStore list;
  TFileWiper shown{&list};

  QString Host(const QString& rel) const { return machine.root() + QLatin1Char('/') + rel; }
  void Put(const QString& rel) { ASSERT_TRUE(testkit::PutFile(Host(rel), "old content")); }
  static QString Win(const QString& rel) { return QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\')); }
};

// One wipe per case on the demo system: what the question names, the run's protocol, the
// rows left and the counts of the result box.
TEST_F(WipeSessionTest, Table) {
  ASSERT_TRUE(machine.ok());
  const QString alex = machine.sid(QStringLiteral("Alex")), sam = machine.sid(QStringLiteral("Sam"));
  const Case cases[] = {
      {"one file", {"f:Users/Alex/a.txt"}, {}, {}, {}, {}, 0, 1, 0, 0, 1, 0},
      {"file and folder", {"f:Users/Alex/a.txt", "d:Users/Alex/old"}, {}, {}, {}, {}, 0, 3, 1, 0, 3, 0},
      {"a missing file stays", {"f:Users/Alex/a.txt", "f:Users/Alex/gone.txt"}, {}, {}, {}, {}, 1, 1, 0, 0, 1, 1},
      {"every account's bin",
       {"bin"},
       {alex + "/$RAB.txt", alex + "/$IAB.txt", sam + "/$RCD.dir/x.txt", kOther + "/$REF.txt", sam + "/desktop.ini"},
       {},
       {"Alex", "S-1-5-21-9-9-9-1077", "Sam"},
       {},
       0, 0, 0, 1, 4, 0},
      {"copy-on-write drive told", {"f:Users/Alex/a.txt"}, {}, "C", {}, {"C:"}, 0, 1, 0, 0, 1, 0},
      {"other drive is not", {"f:Users/Alex/a.txt"}, {}, "D", {}, {}, 0, 1, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    QDir(Host(QStringLiteral("$Recycle.Bin"))).removeRecursively();
    Put(QStringLiteral("Users/Alex/a.txt"));
    Put(QStringLiteral("Users/Alex/old/b.txt"));
    Put(QStringLiteral("Users/Alex/old/deeper/c.txt"));
    for (const QString& f : c.binFiles)
      Put(QStringLiteral("$Recycle.Bin/") + f);
    for (const QString& r : c.rows) {
      if (r == QLatin1String("bin"))
        shown.Add_RecycleBin(QStringLiteral("Recycle Bin"));
      else if (r.startsWith(QLatin1String("f:")))
        shown.Add_File(Win(r.mid(2)));
      else
        shown.Add_Folder(Win(r.mid(2)));
    }
    TWipeSession session(list);
    session.IsCopyOnWrite = [&c](QChar d) { return !c.cowDrive.isEmpty() && d == c.cowDrive.at(0); };
    EXPECT_EQ(session.BinAccounts(), c.accounts);
    EXPECT_EQ(session.CopyOnWriteDrives(), c.cow);
    TWipeProgress bar;
    bool prepared = false;
    session.Run(0, bar, [&] { prepared = true; });
    EXPECT_TRUE(prepared);
    EXPECT_EQ(session.Deleted(), c.deleted);
    EXPECT_EQ(session.Errors(), c.errors);
    const TWipeProtocol p = session.Protocol(QStringLiteral("Quick"), 5, 1500);
    EXPECT_EQ(p.Methode, QStringLiteral("Quick"));
    EXPECT_EQ(p.Duration_ms, 1500);
    EXPECT_EQ(p.Files.size(), c.files);
    EXPECT_EQ(p.Folders.size(), c.folders);
    EXPECT_EQ(p.Others.size(), c.others);
    EXPECT_EQ(p.Errors.size(), qsizetype(c.errors));
    EXPECT_EQ(p.Notes.size(), c.cow.isEmpty() ? 0 : 1);
    // The shown list was not touched by the run; it is brought in line afterwards.
    EXPECT_EQ(list.RootNodeCount(), c.rows.size());
    EXPECT_EQ(session.Reconcile(list), int(c.rows.size()) - c.rowsLeft);
    EXPECT_EQ(list.RootNodeCount(), c.rowsLeft);
    if (!c.binFiles.isEmpty()) {
      // Every bin is empty; the bins' account folders and desktop.ini stay.
      QStringList files;
      shown.RecycleBin_GetFiles(files);
      EXPECT_EQ(files, QStringList());
      EXPECT_FALSE(QDir(Host(QStringLiteral("$Recycle.Bin/") + sam + QStringLiteral("/$RCD.dir"))).exists());
      EXPECT_TRUE(QFile::exists(Host(QStringLiteral("$Recycle.Bin/") + sam + QStringLiteral("/desktop.ini"))));
    }
  }
  STOP_NOW = false;
}

// A list without a bin row names no account, though the bins hold files.
TEST_F(WipeSessionTest, NoBinRowNamesNoAccount) {
  ASSERT_TRUE(machine.ok());
  Put(QStringLiteral("$Recycle.Bin/") + machine.sid(QStringLiteral("Sam")) + QStringLiteral("/$RZZ.txt"));
  Put(QStringLiteral("Users/Alex/a.txt"));
  shown.Add_File(Win(QStringLiteral("Users/Alex/a.txt")));
  const TWipeSession session(list);
  EXPECT_EQ(session.BinAccounts(), QStringList());
}

}  // namespace
