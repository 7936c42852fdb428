/*
 * Tests the browser helpers that stand apart from profile discovery. These convert browser
 * timestamps to local day numbers and text, back up database files, clear SQLite tables and
 * compact them, make private temporary copies of a live database, and draw browser icons from the
 * skin strip. The time tests fix the local zone with PinnedZone, so expected local times do not
 * depend on the machine. Files owns a temporary directory and offers helpers to write, read back
 * and query files in it. Its History helper builds a Chromium-schema database that has free pages
 * to reclaim.
 */
#include "browsers/nogui_CommonWebStuff.h"
#include "frame/lib/stripeskins.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"
#include "testkit/browser_db.h"
#include "testkit/file_lock.h"
#include "testkit/pinned_zone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <ctime>

#include <gtest/gtest.h>

namespace {

using testkit::PinnedZone;

// Builds a date-time in the local zone, which PinnedZone fixes in the tests that use it.
QDateTime Local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

TEST(BrowserTime, EveryBaseBecomesLocalTime) {
  PinnedZone zone;
  struct Case {
    const char* what;
    std::int64_t value;
    bool firefox;
    QDateTime local;
  };
  // The worked values show the pinned zone is UTC+1 in winter and UTC+2 in summer. -1 Unix second
  // is 1969-12-31 23:59:59 UTC, shown as 00:59:59. 13300000000000000 µs since 1601 is 13300000000
  // − 11644473600 = 1655526400 Unix seconds, i.e. 04:26:40 UTC, shown as 06:26:40. Values up to
  // 9999999999 are read as Unix seconds; from 10000000000 on, as microseconds since 1601.
  const Case cases[] = {
      {"largest Unix seconds", 9999999999LL, false, Local(2286, 11, 20, 18, 46, 39)},
      {"smallest 1601 microseconds", 10000000000LL, false, Local(1601, 1, 1, 3, 46, 40)},
      {"negative Unix seconds", -1, false, Local(1970, 1, 1, 0, 59, 59)},
      {"Chrome value in summer", 13300000000000000LL, false, Local(2022, 6, 18, 6, 26, 40)},
      {"Firefox microseconds", 1705900000000000LL, true, Local(2024, 1, 22, 6, 6, 40)},
  };
  for (const Case& c : cases) {
    const TDateTime t = c.firefox ? FireFoxTime_ToDateTime(c.value) : ChromiumTime_ToDateTime(c.value);
    EXPECT_EQ(QDateTimeFromDateTime(t), c.local) << c.what;
  }
  // Zero means "no time": it gives day 0.0 and an empty text.
  EXPECT_EQ(ChromiumTime_ToDateTime(0), 0.0);
  EXPECT_EQ(FireFoxTime_ToDateTime(0), 0.0);
  EXPECT_EQ(ChromiumTime_ToString(0), QString());
  // Day 0 is 1899-12-30, so any 1601 time gives a negative day number.
  EXPECT_LT(ChromiumTime_ToDateTime(10000000000LL), 0.0);   // 1601 lies before day 0
}

TEST(BrowserTime, DayNumbersCountTheTimeForwardBeforeDayZero) {
  // -1.25 is day -1 plus a quarter of a day. The fraction counts forward from midnight even though
  // the whole part is negative. 1900-01-01 12:00 is two days after day 0 plus half a day, which
  // gives 2.5.
  EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(Local(1899, 12, 29, 6, 0, 0)), -1.25);
  EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(Local(1900, 1, 1, 12, 0, 0)), 2.5);
  EXPECT_EQ(QDateTimeFromDateTime(-1.25), Local(1899, 12, 29, 6, 0, 0));
  // Day 0 is treated as "no time" and gives an invalid QDateTime.
  EXPECT_FALSE(QDateTimeFromDateTime(0).isValid());
}

TEST(BrowserTime, TextShowsTheTimeAlsoAtMidnight) {
  PinnedZone zone;
  const QLocale saved;
  // The German locale is the default only while the text is made, and is restored before the
  // assertion, so a failure does not leave it set for other tests.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // 2024-01-01 00:00:00 local = 2023-12-31 23:00:00 UTC, as µs since 1601.
  const std::int64_t midnight = (QDateTime(QDate(2023, 12, 31), QTime(23, 0), Qt::UTC).toSecsSinceEpoch() + 11644473600LL) * 1000000;
  // The UTC instant plus the 11644473600 seconds between 1601 and 1970, times one million, gives
  // microseconds since 1601.
  const QString text = ChromiumTime_ToString(midnight);
  QLocale::setDefault(saved);
  // The time part appears even at 00:00:00 and is not dropped.
  EXPECT_EQ(text, QStringLiteral("01.01.24 00:00:00"));
}

class Files : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Returns an empty array when the file cannot be opened.
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  // Opens read-only and returns column 0 of the first row, or -1 if opening, preparing or stepping
  // fails.
  static qint64 Query(const QString& db, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return v;
  }
  // A Chromium history with `rows` visits, and free pages left by a delete.
  QString History(const QString& name, int rows) {
    // The 300-character referrers fill pages, so deleting the even ids leaves free pages. With 10
    // rows, 5 rows remain.
    const QString path = Path(name);
    EXPECT_TRUE(testkit::CreateBrowserDatabase(path, testkit::SchemaFamily::Chromium, QStringLiteral("History")));
    testkit::BrowserDb db(path);
    db.begin();
    for (int i = 0; i < rows; ++i)
      db.insert(QStringLiteral("visits"), {{QStringLiteral("url"), 1}, {QStringLiteral("visit_time"), 13350000000000000LL + i},
                                           {QStringLiteral("external_referrer_url"), QString(300, QLatin1Char('r'))}});
    db.commit();
    db.exec(QStringLiteral("DELETE FROM visits WHERE id % 2 = 0"));
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(Files, BackupIsMadeOnceAndAFailedCopyIsReported) {
  const QString source = Path(QStringLiteral("History"));
  const QString backup = Path(QStringLiteral("History-QX"));
  Write(source, "first");
  // The second call returns true but leaves the first backup in place, so a backup is never
  // overwritten.
  EXPECT_TRUE(Copy_File_IfMissing(source, backup));
  Write(source, "second");
  EXPECT_TRUE(Copy_File_IfMissing(source, backup));
  EXPECT_EQ(Bytes(backup), QByteArray("first"));   // the first backup survives

  win::DebugCapture capture;
  // A copy that cannot be made returns false and logs a line marked "***".
  EXPECT_FALSE(Copy_File_IfMissing(source, Path(QStringLiteral("no/such/folder/History-QX"))));
  EXPECT_TRUE(capture.contains(QStringLiteral("***")));
  // A missing source counts as success: there is nothing to back up.
  EXPECT_TRUE(Copy_File_IfMissing(Path(QStringLiteral("missing")), Path(QStringLiteral("missing-QX"))));
  EXPECT_FALSE(Copy_File_IfMissing(QString(), backup));
  EXPECT_FALSE(Copy_File_IfMissing(source, QString()));
}

TEST_F(Files, ClearingATableEmptiesItAndCompactsTheFile) {
  const QString history = History(QStringLiteral("History"), 400);
  // Free pages are required first, so a freelist of 0 afterwards shows the file really was
  // compacted.
  ASSERT_GT(Query(history, "PRAGMA freelist_count"), 0);
  EXPECT_TRUE(Delete_TableRows_Vacuum(history, QStringLiteral("visits")));
  EXPECT_EQ(Query(history, "SELECT COUNT(*) FROM visits"), 0);
  EXPECT_EQ(Query(history, "PRAGMA freelist_count"), 0);
  // The downloads' source addresses and slices, and Edge's extended form data, are cleared too.
  for (const char* table : {"downloads_url_chains", "downloads_slices", "autofill_edge_extended"})
    EXPECT_TRUE(Delete_TableRows_Vacuum(history, QLatin1String(table))) << table;

  // Without the table: success, and not one byte changes.
  const QString cookies = Path(QStringLiteral("Cookies"));
  // This schema has no urls table.
  ASSERT_TRUE(testkit::CreateBrowserDatabase(cookies, testkit::SchemaFamily::Chromium, QStringLiteral("Cookies")));
  const QByteArray before = Bytes(cookies);
  // With the table absent, the call succeeds and leaves every byte of the file unchanged.
  EXPECT_TRUE(Delete_TableRows_Vacuum(cookies, QStringLiteral("urls")));
  EXPECT_EQ(Bytes(cookies), before);
}

TEST_F(Files, ClearingRefusesWhatItMustNotTouch) {
  const QString history = History(QStringLiteral("History"), 10);
  const QString corrupt = Path(QStringLiteral("Corrupt"));
  Write(corrupt, QByteArray(4096, 'x'));
  win::DebugCapture capture;
  EXPECT_FALSE(Delete_TableRows_Vacuum(Path(QStringLiteral("missing")), QStringLiteral("visits")));
  // A table outside the set the clearing accepts is refused even though it exists. So is a name
  // carrying extra SQL.
  EXPECT_FALSE(Delete_TableRows_Vacuum(history, QStringLiteral("meta")));   // not a table the pages clear
  EXPECT_FALSE(Delete_TableRows_Vacuum(history, QStringLiteral("visits; DROP TABLE urls")));
  // 5 rows remain, so none of the refused calls touched the file.
  EXPECT_EQ(Query(history, "SELECT COUNT(*) FROM visits"), 5);
  EXPECT_FALSE(Delete_TableRows_Vacuum(corrupt, QStringLiteral("visits")));   // reported, not raised
  EXPECT_TRUE(capture.contains(QStringLiteral("***Delete_TableRows_Vacuum: ") + corrupt));

  // Held open by another program: false, and the file is left alone.
  const QByteArray before = Bytes(history);
  {
    // The lock lives only inside this scope, so it is released before the bytes are compared.
    testkit::FileLockHolder holder(history, testkit::LockStyle::WholeFile);
    ASSERT_TRUE(holder.ok());
    EXPECT_FALSE(Delete_TableRows_Vacuum(history, QStringLiteral("visits")));
  }
  EXPECT_EQ(Bytes(history), before);
}

TEST_F(Files, TemporaryCopyIsPrivateHoldsTheLogAndIsRemoved) {
  // A database as a running browser holds it: committed rows still only in the log.
  const QString db = Path(QStringLiteral("History"));
  ASSERT_TRUE(testkit::CreateBrowserDatabase(db, testkit::SchemaFamily::Chromium, QStringLiteral("History")));
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
  // With WAL mode and automatic checkpoints off, the inserted row stays committed only in the -wal
  // file, which the next line checks.
  sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                  "INSERT INTO urls(url, last_visit_time) VALUES ('https://www.example.com/', 1)",
               nullptr, nullptr, nullptr);
  ASSERT_TRUE(QFileInfo(db + QStringLiteral("-wal")).size() > 0);

  QString folder;
  {
    auto copy = TTempDatabaseCopy::Create(db);
    ASSERT_TRUE(copy);
    folder = QFileInfo(copy->FileName()).absolutePath();
    // The copy's folder grants nothing to group or others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // A count of 1 shows the copy includes the row held only in the log.
    EXPECT_EQ(Query(copy->FileName(), "SELECT COUNT(*) FROM urls"), 1);
    EXPECT_NE(copy->FileName(), db);
  }
  // Destroying the copy at the end of the scope removes its whole folder.
  EXPECT_FALSE(QFileInfo::exists(folder));
  // The original stays open until here, so its log existed the whole time the copy was made.
  sqlite3_close(h);
  EXPECT_FALSE(TTempDatabaseCopy::Create(Path(QStringLiteral("missing"))));
}

TEST(BrowserIcons, ListFromTheStripAndDrawnPerBrowser) {
  {
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QImage before = canvas;
    QPainter p(&canvas);
    // Before the image list exists, drawing leaves the canvas untouched.
    Draw_BrowserIcon(browser_Chrome, p, QRect(0, 0, 20, 20), 0, 0);   // no list yet: nothing drawn
    p.end();
    EXPECT_EQ(canvas, before);
  }
  TStripeSkinner strip;
  ASSERT_TRUE(strip.LoadFromStripeFile(QStringLiteral(QX_SOURCE_DIR "/skins/stripe.png")));
  StripeSkinner_Instance = &strip;
  // The destructor clears the global skinner and deletes the list on every exit path, including an
  // ASSERT that returns early.
  struct Reset {
    ~Reset() {
      StripeSkinner_Instance = nullptr;
      delete BrowserImageList;
      BrowserImageList = nullptr;
    }
  } reset;
  Create_BrowserImageList();
  ASSERT_TRUE(BrowserImageList);
  EXPECT_EQ(BrowserImageList->Count(), 6);
  TPngImageList* first = BrowserImageList;
  // A second call keeps the existing list and does not build a new one.
  Create_BrowserImageList();
  EXPECT_EQ(BrowserImageList, first);

  struct Case {
    TBrowser browser;
    int index;   // -1: nothing drawn
  };
  const Case cases[] = {{browser_Chrome, 1}, {browser_FireFox, 2}, {browser_EdgeChrome, 3}, {browser_Opera, 4},
                        {browser_Windows, 5}, {browser_ie, -1}, {browser_Edge, -1}};
  for (const Case& c : cases) {
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
      QPainter p(&canvas);
      Draw_BrowserIcon(c.browser, p, QRect(10, 8, 20, 20), 3, 2);
    }
    if (c.index < 0) {
      QImage empty(40, 40, QImage::Format_ARGB32_Premultiplied);
      empty.fill(Qt::transparent);
      EXPECT_EQ(canvas, empty) << c.browser;
      continue;
    }
    const QImage icon = BrowserImageList->Image(c.index).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The icon lands at the rectangle's origin plus the offsets: (10 + 3, 8 + 2) = (13, 10). The
    // 16×16 area there must equal the list image.
    EXPECT_EQ(canvas.copy(13, 10, 16, 16), icon) << c.browser;
  }
}

}  // namespace
