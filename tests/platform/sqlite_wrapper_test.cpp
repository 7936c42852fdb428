/*
 * Exercises the TSQLiteDatabase and TSQLiteTable wrappers against real SQLite files in a temporary
 * folder. The fixture builds a fresh cookies.sqlite before each test, and the looped tests wipe
 * the folder and call SetUp again for every case. The tests cover open modes, cursor reads, bound
 * parameters, transactions and lock errors, and Windows paths mapped through the machine settings.
 * Read-only opens are checked to see committed data while changing no file, even with a log, a hot
 * journal or a super-journal record beside the database. Crafted schemas, value bounds and the
 * size limit on private copies are tested last.
 */
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/machine.h"
#include "testkit/browser_db.h"
#include "testkit/crafted_db.h"
#include "testkit/drive_fixture.h"
#include "testkit/sqlite_crash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

class SQLiteWrapper : public ::testing::Test {
 protected:
  // Builds three cookies with creation_utc 13300000000000000 to 13300000000000002 and names n0 to
  // n2. It also stores two keyed rows whose keys differ only by a quote, so deleting "it's" must
  // not touch "its". The looped tests call this again after wiping the folder.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("cookies.sqlite"));
    TSQLiteDatabase db(path_, TSQLiteOpenMode::Create);
    db.ExecSQL(QStringLiteral(
        "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, name TEXT NOT NULL,"
        " value TEXT NOT NULL, UNIQUE (host_key, name));"
        "CREATE TABLE keyed(k TEXT PRIMARY KEY, v TEXT);"));
    for (int i = 0; i < 3; ++i)
      db.ExecSQL(QStringLiteral("INSERT INTO cookies VALUES (?, ?, ?, ?)"),
                 {QVariant::fromValue<qint64>(13300000000000000LL + i), QStringLiteral(".example.com"),
                  QStringLiteral("n%1").arg(i), QStringLiteral("v")});
    db.ExecSQL(QStringLiteral("INSERT INTO keyed VALUES (?, ?), (?, ?)"),
               {QStringLiteral("it's"), QStringLiteral("quoted"), QStringLiteral("its"), QStringLiteral("plain")});
  }
  // Opens its own read-only connection, so the count reflects only what is committed on disk. The
  // table name goes through QuoteIdentifier rather than being pasted in raw.
  std::int64_t Count(const QString& table) {
    TSQLiteDatabase db(path_, TSQLiteOpenMode::ReadOnly);
    return db.CountRows(QStringLiteral("SELECT * FROM ") + TSQLiteDatabase::QuoteIdentifier(table));
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_F(SQLiteWrapper, OpenModes) {
  const QString missing = dir_.filePath(QStringLiteral("missing.sqlite"));
  // Opening a missing file for reading or writing must throw, and the file must not be created.
  EXPECT_THROW(TSQLiteDatabase(missing, TSQLiteOpenMode::ReadWrite), ESQLiteException);
  EXPECT_THROW(TSQLiteDatabase(missing, TSQLiteOpenMode::ReadOnly), ESQLiteException);
  EXPECT_FALSE(QFile::exists(missing));

  TSQLiteDatabase ro(path_, TSQLiteOpenMode::ReadOnly);
  EXPECT_THROW(ro.ExecSQL(QStringLiteral("DELETE FROM cookies")), ESQLiteException);
  EXPECT_EQ(ro.IntegrityCheck(), QStringLiteral("ok"));
}

// Every file of a folder with its size, time and content.
QMap<QString, QString> Listing(const QString& folder) {
  QMap<QString, QString> out;
  // QDir::Hidden lists hidden files as well, so any file a connection creates or changes in the
  // folder shows up. Each entry records size, modification time and SHA-1 of the content.
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
    QFile file(f.filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    out[f.fileName()] = QStringLiteral("%1 %2 %3")
                            .arg(f.size())
                            .arg(f.lastModified().toMSecsSinceEpoch())
                            .arg(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex()));
  }
  return out;
}

TEST_F(SQLiteWrapper, AReadOnlyOpenSeesWhatIsCommittedAndLeavesEveryFileAsItWas) {
  struct Case {
    const char* name;
    bool wal;             // the database is switched to WAL mode first
    const char* crash;    // a writer killed after (WAL) or inside (journal) this SQL
    std::int64_t rows;    // cookies a reader must see
    bool walOnlyRow;      // the row written into the log is among them
  };
  // The third case leaves a log whose extra committed row a reader must see, giving 4 rows. The
  // fourth kills a writer inside a statement that creates junk with 60 blobs of 2000 bytes and
  // empties cookies. A reader must then see the 3 original rows and no junk table.
  const Case cases[] = {
      {"rollback journal, nothing beside", false, nullptr, 3, false},
      {"WAL mode, no log", true, nullptr, 3, false},
      {"committed rows only in the log", true, "INSERT INTO cookies VALUES (13300000000000009, '.wal.example', 'w', 'v')", 4, true},
      {"hot journal of a killed writer", false,
       "CREATE TABLE junk(x); INSERT INTO junk SELECT randomblob(2000) FROM (WITH RECURSIVE c(i) AS (SELECT 1 "
       "UNION ALL SELECT i + 1 FROM c WHERE i < 60) SELECT i FROM c); DELETE FROM cookies",
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh database, so the folder is rebuilt and SetUp is called by hand. An
    // ASSERT inside SetUp would only return from SetUp, not end this case.
    ASSERT_TRUE(QDir(dir_.path()).removeRecursively() && QDir().mkpath(dir_.path()));
    SetUp();
    if (c.wal) {
      TSQLiteDatabase db(path_);
      db.ExecSQL(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    if (c.crash) {
      QString error;
      const bool left = c.wal ? testkit::LeaveCommittedWal(path_, QLatin1String(c.crash), &error)
                              : testkit::LeaveHotJournal(path_, QLatin1String(c.crash), &error);
      ASSERT_TRUE(left) << error.toStdString();
    }
    const auto before = Listing(dir_.path());
    {
      TSQLiteDatabase db(path_, TSQLiteOpenMode::ReadOnly);
      EXPECT_EQ(db.CountRows(QStringLiteral("SELECT * FROM cookies")), c.rows);
      EXPECT_EQ(db.CountRows(QStringLiteral("SELECT * FROM cookies WHERE host_key = '.wal.example'")), c.walOnlyRow ? 1 : 0);
      EXPECT_FALSE(db.TableExists(QStringLiteral("junk")));
      EXPECT_EQ(db.IntegrityCheck(), QStringLiteral("ok"));
      EXPECT_THROW(db.ExecSQL(QStringLiteral("DELETE FROM cookies")), ESQLiteException);
      // Checked inside the scope as well as after it, so a read-only connection may not even
      // create side files such as -shm or -wal while it is open.
      EXPECT_EQ(Listing(dir_.path()), before);   // while open, too
    }
    EXPECT_EQ(Listing(dir_.path()), before);
  }
}

// The immutable open names the file in a URI: characters that mean something there stay part of the name.
TEST_F(SQLiteWrapper, AReadOnlyOpenOfAWalDatabaseFindsNamesWithUriCharacters) {
  // The name holds a space, '#', a percent sequence, '&' and '='. The open must find this exact
  // file, with the percent sequence taken literally.
  const QString odd = dir_.filePath(QStringLiteral("my places #1 %41&x=y.sqlite"));
  ASSERT_TRUE(QFile::rename(path_, odd));
  {
    TSQLiteDatabase db(odd);
    db.ExecSQL(QStringLiteral("PRAGMA journal_mode=WAL"));
  }
  const auto before = Listing(dir_.path());
  // After switching to WAL and closing the connection, exactly one file must remain, so the later
  // comparison shows any side file the read-only open leaves.
  ASSERT_EQ(before.size(), 1);
  {
    TSQLiteDatabase db(odd, TSQLiteOpenMode::ReadOnly);
    EXPECT_EQ(db.CountRows(QStringLiteral("SELECT * FROM cookies")), 3);
  }
  EXPECT_EQ(Listing(dir_.path()), before);
}

TEST_F(SQLiteWrapper, CursorReadsRowsInOrderWithTypes) {
  TSQLiteDatabase db(path_, TSQLiteOpenMode::ReadOnly);
  TSQLiteTable t = db.GetTable(QStringLiteral("SELECT HOST_KEY, CREATION_UTC, NAME FROM cookies ORDER BY creation_utc"));
  // Columns reports the declared lower-case names although the query spells them in upper case.
  EXPECT_EQ(t.Columns(), (QStringList{"host_key", "creation_utc", "name"}));   // declared names
  EXPECT_EQ(t.FieldIndex(QStringLiteral("name")), 2);
  EXPECT_EQ(t.FieldIndex(QStringLiteral("value")), -1);
  QStringList keys;
  // FieldAsString(1) returns the INTEGER column as its decimal text, and the ORDER BY fixes the
  // order that is compared below.
  for (; !t.Eof(); t.Next()) {
    EXPECT_EQ(t.FieldAsString(0), QStringLiteral(".example.com"));
    keys.append(t.FieldAsString(1));
  }
  EXPECT_EQ(keys, (QStringList{"13300000000000000", "13300000000000001", "13300000000000002"}));
  EXPECT_TRUE(t.FieldAsString(0).isEmpty());   // past the end reads neutral values
  EXPECT_TRUE(db.TableExists(QStringLiteral("COOKIES")));
  // The quote-laden name must count as a plain name and match nothing.
  EXPECT_FALSE(db.TableExists(QStringLiteral("cookies' OR '1'='1")));
}

TEST_F(SQLiteWrapper, BoundTextKeysDeleteExactlyTheirRow) {
  TSQLiteDatabase db(path_);
  // Text bound against an INTEGER column matches through the column's numeric affinity.
  EXPECT_EQ(db.ExecSQL(QStringLiteral("DELETE FROM cookies WHERE CREATION_UTC = ?"),
                       {QStringLiteral("13300000000000001")}),
            1);
  EXPECT_EQ(db.ExecSQL(QStringLiteral("DELETE FROM keyed WHERE k = ?"), {QStringLiteral("it's")}), 1);
  // A bound value is never parsed as SQL, so this injection-like key deletes nothing. Leaving the
  // placeholder unbound must throw.
  EXPECT_EQ(db.ExecSQL(QStringLiteral("DELETE FROM keyed WHERE k = ?"), {QStringLiteral("x' OR '1'='1")}), 0);
  EXPECT_THROW(db.ExecSQL(QStringLiteral("DELETE FROM keyed WHERE k = ?"), {}), ESQLiteException);
  EXPECT_EQ(Count(QStringLiteral("cookies")), 2);
  EXPECT_EQ(db.CountRows(QStringLiteral("SELECT v FROM keyed WHERE k = ?"), {QStringLiteral("its")}), 1);
}

TEST_F(SQLiteWrapper, TransactionsCommitOrRollBackOnClose) {
  {
    TSQLiteDatabase db(path_);
    db.BeginTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.ExecSQL(QStringLiteral("DELETE FROM cookies"));
  }   // closed without commit
  EXPECT_EQ(Count(QStringLiteral("cookies")), 3);
  {
    TSQLiteDatabase db(path_);
    db.BeginTransaction();
    db.ExecSQL(QStringLiteral("DELETE FROM keyed"));
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
  }
  EXPECT_EQ(Count(QStringLiteral("keyed")), 0);
}

TEST_F(SQLiteWrapper, WriterBlockedByAnotherConnectionRaisesBusy) {
  TSQLiteDatabase holder(path_);
  // The holder keeps an exclusive lock while the second connection tries to write. The second
  // write must throw an exception whose IsBusy is true, and the holder rolls back at the end to
  // release the lock.
  holder.ExecSQL(QStringLiteral("BEGIN EXCLUSIVE"));
  TSQLiteDatabase db(path_);
  try {
    db.ExecSQL(QStringLiteral("DELETE FROM cookies"));
    FAIL() << "expected a busy failure";
  } catch (const ESQLiteException& e) {
    EXPECT_TRUE(e.IsBusy()) << e.what();
  }
  holder.Rollback();
}

TEST_F(SQLiteWrapper, WindowsPathsResolveOverTheMachine) {
  const win::MachineSettings saved = win::Machine();
  // The temporary folder is mounted as drive C:, so the upper-case Windows path must resolve to
  // path_. A drive letter with no mapping must throw, and the saved settings are put back at the
  // end.
  win::SetMachine(win::MachineForFolder(dir_.path()));
  {
    TSQLiteDatabase db(QStringLiteral("C:\\COOKIES.SQLITE"), TSQLiteOpenMode::ReadOnly);
    EXPECT_EQ(db.HostFileName(), path_);
    EXPECT_EQ(db.CountRows(QStringLiteral("SELECT * FROM cookies")), 3);
  }
  EXPECT_THROW(TSQLiteDatabase(QStringLiteral("Q:\\x.sqlite")), ESQLiteException);
  win::SetMachine(saved);
}

// A journal beside a database names a super-journal, which SQLite would delete after a
// rollback wherever it lies: no open of any mode touches it, and a read still sees the
// committed rows.
TEST_F(SQLiteWrapper, ASuperJournalThatAJournalNamesIsNeverTouched) {
  QTemporaryDir outside;
  const QString victim = outside.filePath(QStringLiteral("victim.txt"));
  const QString sibling = dir_.filePath(QStringLiteral("sibling.sqlite"));
  const win::MachineSettings saved = win::Machine();
  win::SetMachine(win::MachineForFolder(dir_.path()));   // the folder is drive C:
  const QByteArray garbage(512, '\x01');
  struct Case {
    const char* name;
    bool hot;           // a real hot journal of a killed writer, else 512 bytes of 0x01
    QByteArray super;   // the name the record gives
    TSQLiteOpenMode mode;
    bool rowsKnown;     // the read is the committed rows (no rollback is owed to a record naming nothing)
  };
  // Cases where rowsKnown is false only require that the named files survive, so an exception is
  // tolerated there. Every other case must read the 3 committed rows with no junk table.
  const Case cases[] = {
      {"junk naming a host file, read", false, QFile::encodeName(victim), TSQLiteOpenMode::ReadOnly, true},
      {"junk naming a host file, change", false, QFile::encodeName(victim), TSQLiteOpenMode::ReadWrite, true},
      {"junk naming a database beside it", false, QFile::encodeName(sibling), TSQLiteOpenMode::ReadWrite, true},
      {"a crash naming a file of the tree, read", true, "C:\\sibling.sqlite", TSQLiteOpenMode::ReadOnly, true},
      {"a crash naming a file of the tree, change", true, "C:\\sibling.sqlite", TSQLiteOpenMode::ReadWrite, true},
      {"a crash naming a host file, read", true, QFile::encodeName(victim), TSQLiteOpenMode::ReadOnly, false},
      {"a crash naming a host file, change", true, QFile::encodeName(victim), TSQLiteOpenMode::ReadWrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(dir_.path()).removeRecursively() && QDir().mkpath(dir_.path()));
    SetUp();
    ASSERT_TRUE(testkit::PutFile(victim, "victim"));
    { TSQLiteDatabase db(sibling, TSQLiteOpenMode::Create); db.ExecSQL(QStringLiteral("CREATE TABLE s(x)")); }
    const QString journal = path_ + QStringLiteral("-journal");
    if (c.hot) {
      QString error;
      ASSERT_TRUE(testkit::LeaveHotJournal(path_,
                                           QStringLiteral("CREATE TABLE junk(x); INSERT INTO junk SELECT randomblob(2000) FROM "
                                                          "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE "
                                                          "i < 60) SELECT i FROM c); DELETE FROM cookies"),
                                           &error))
          << error.toStdString();
      // Records c.super as the super-journal named by the real hot journal; the other branch
      // writes the same record into 512 bytes of filler.
      ASSERT_TRUE(testkit::WriteSuperJournal(journal, c.super));
    } else {
      ASSERT_TRUE(testkit::WriteSuperJournal(journal, c.super, garbage));
    }
    try {
      TSQLiteDatabase db(path_, c.mode);
      const std::int64_t rows = db.CountRows(QStringLiteral("SELECT * FROM cookies"));
      if (c.rowsKnown) {
        EXPECT_EQ(rows, 3);
        EXPECT_FALSE(db.TableExists(QStringLiteral("junk")));
      }
    } catch (const ESQLiteException& e) {
      if (c.rowsKnown)
        ADD_FAILURE() << e.what();
    }
    // Whatever the mode and the outcome, the outside file keeps its content, and the sibling and
    // the database itself still exist.
    EXPECT_EQ(testkit::FileBytes(victim), "victim");
    EXPECT_TRUE(QFile::exists(sibling));
    EXPECT_TRUE(QFile::exists(path_));
  }
  win::SetMachine(saved);
}

// A crafted schema never runs on its own: no trigger fires, no view is read or taken for a
// table, a computed column refuses the database, and no value grows past the bound.
TEST_F(SQLiteWrapper, TheSchemaOfADatabaseNeverRunsOnItsOwn) {
  auto count = [&](const char* table) { return Count(QLatin1String(table)); };
  struct Case {
    const char* name;
    const char* craft;   // run by the browser's own SQLite, as a crafted tree would hold it
    std::function<void()> check;
  };
  // Each craft is run through BrowserDb rather than the wrapper, and each check then uses the
  // wrapper to show the crafted object had no effect.
  const Case cases[] = {
      {"a trigger puts deleted rows back",
       "CREATE TRIGGER back AFTER DELETE ON cookies BEGIN INSERT INTO cookies VALUES (old.creation_utc, old.host_key, "
       "old.name, old.value); END",
       [&] {
         TSQLiteDatabase(path_).ExecSQL(QStringLiteral("DELETE FROM cookies"));
         EXPECT_EQ(count("cookies"), 0);
       }},
      {"a trigger empties another table",
       "CREATE TRIGGER other AFTER DELETE ON cookies BEGIN DELETE FROM keyed; INSERT INTO keyed SELECT randomblob(16), "
       "randomblob(100000) FROM keyed; END",
       [&] {
         TSQLiteDatabase(path_).ExecSQL(QStringLiteral("DELETE FROM cookies"));
         // If the trigger had fired, keyed would have been emptied and refilled with blobs;
         // exactly 2 rows show it never ran.
         EXPECT_EQ(count("keyed"), 2);
       }},
      {"a view in a table's place", "DROP TABLE keyed; CREATE VIEW keyed AS SELECT * FROM cookies",
       [&] {
         TSQLiteDatabase db(path_);
         try {
           db.TableExists(QStringLiteral("keyed"));
           ADD_FAILURE() << "a view passed for a table";
         } catch (const ESQLiteException& e) {
           // TableExists must refuse the view with an exception that names "keyed" in quotes, and
           // selecting from it must throw too.
           EXPECT_TRUE(e.Message().contains(QStringLiteral("\"keyed\""))) << e.what();
         }
         EXPECT_THROW(db.CountRows(QStringLiteral("SELECT * FROM keyed")), ESQLiteException);
       }},
      {"a column computed from the schema",
       "CREATE TABLE big(x); INSERT INTO big VALUES (1); "
       "ALTER TABLE big ADD COLUMN y GENERATED ALWAYS AS (printf('%.*c', 1000000000, 'x'))",
       [&] {
         // Neither mode may open a database whose schema has the generated column, and the refusal
         // must name the table "big".
         for (TSQLiteOpenMode mode : {TSQLiteOpenMode::ReadOnly, TSQLiteOpenMode::ReadWrite}) {
           try {
             TSQLiteDatabase db(path_, mode);
             ADD_FAILURE() << "opened";
           } catch (const ESQLiteException& e) {
             EXPECT_TRUE(e.Message().contains(QStringLiteral("\"big\""))) << e.what();
           }
         }
       }},
      {"a value past the bound", "INSERT INTO keyed VALUES ('big', zeroblob(9000000))",
       [&] {
         TSQLiteDatabase db(path_, TSQLiteOpenMode::ReadOnly);
         // Reading the 9000000-byte value must throw, while selecting only the keys still counts 3
         // rows: the 2 from SetUp plus "big".
         EXPECT_THROW(db.CountRows(QStringLiteral("SELECT v FROM keyed WHERE k = 'big'")), ESQLiteException);
         EXPECT_EQ(db.CountRows(QStringLiteral("SELECT k FROM keyed")), 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(dir_.path()).removeRecursively() && QDir().mkpath(dir_.path()));
    SetUp();
    testkit::BrowserDb crafted(path_);
    ASSERT_TRUE(crafted.exec(QLatin1String(c.craft))) << crafted.error().toStdString();
    c.check();
  }
}

// Private copies take what the database holds, not what its size claims: a sparse file
// stays sparse, and a copy past the limit is refused with the file named.
TEST_F(SQLiteWrapper, APrivateCopyTakesOnlyWhatTheDatabaseHolds) {
  {
    TSQLiteDatabase db(path_);
    db.ExecSQL(QStringLiteral("PRAGMA journal_mode=WAL"));
  }
  QString error;
  ASSERT_TRUE(testkit::LeaveCommittedWal(path_, QStringLiteral("INSERT INTO cookies VALUES (1, 'w', 'w', 'w')"), &error))
      << error.toStdString();
  // The size is taken before MakeSparse stretches the file to 3 << 30 bytes, so the copy must
  // match the real size, not the size the file reports.
  const qint64 real = QFileInfo(path_).size();
  ASSERT_TRUE(testkit::MakeSparse(path_, qint64(3) << 30));   // 3 GB on paper
  QTemporaryDir to;
  ASSERT_TRUE(TSQLiteDatabase::CopyFiles(path_, to.path(), QStringLiteral("db"), &error)) << error.toStdString();
  EXPECT_EQ(QFileInfo(to.filePath(QStringLiteral("db"))).size(), real);
  {
    // The open must count 4 rows, 3 from SetUp plus the one left in the log.
    TSQLiteDatabase db(path_, TSQLiteOpenMode::ReadOnly);   // read from such a copy
    EXPECT_EQ(db.CountRows(QStringLiteral("SELECT * FROM cookies")), 4);
  }
  // A log that is only a hole still counts in full.
  ASSERT_TRUE(testkit::MakeSparse(path_ + QStringLiteral("-wal"), qint64(3) << 30));
  QTemporaryDir again;
  // With a 3 << 30 byte log, the copy must fail, name path_ in the error and leave the target
  // folder empty. A read-only open must throw for the same reason.
  EXPECT_FALSE(TSQLiteDatabase::CopyFiles(path_, again.path(), QStringLiteral("db"), &error));
  EXPECT_TRUE(error.contains(path_)) << error.toStdString();
  EXPECT_TRUE(QDir(again.path()).isEmpty());
  EXPECT_THROW(TSQLiteDatabase(path_, TSQLiteOpenMode::ReadOnly), ESQLiteException);
  // Below the limit a sparse log is copied with its hole.
  ASSERT_TRUE(testkit::MakeSparse(path_ + QStringLiteral("-wal"), qint64(64) << 20));
  QTemporaryDir sparse;
  ASSERT_TRUE(TSQLiteDatabase::CopyFiles(path_, sparse.path(), QStringLiteral("db"), &error)) << error.toStdString();
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(sparse.filePath(QStringLiteral("db-wal"))).constData(), &st), 0);
  EXPECT_EQ(st.st_size, qint64(64) << 20);
  // A 64 << 20 byte log must keep its size yet occupy under 1 << 20 bytes on disk, counted as
  // st_blocks times 512, so the hole survives the copy.
  EXPECT_LT(qint64(st.st_blocks) * 512, qint64(1) << 20);
  // The limit is the caller's.
  const std::int64_t old = TSQLiteDatabase::SetCopyLimit(real);
  QTemporaryDir small;
  EXPECT_FALSE(TSQLiteDatabase::CopyFiles(path_, small.path(), QStringLiteral("db"), &error));
  TSQLiteDatabase::SetCopyLimit(old);
}

}  // namespace
