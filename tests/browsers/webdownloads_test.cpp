// The downloads engine on the demo system: Chromium downloads, Firefox's download annotations
// merged per place, the duration and target texts, and the delete.
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_WebDownloads.h"
#include "browsers/nogui_WebFormData.h"
#include "browsers/nogui_WebLogIns.h"
#include "browsers/nogui_WebSearch.h"
#include "browsers/nogui_WebVisits.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "testkit/browser_db.h"
#include "testkit/browser_downloads.h"
#include "tests/browsers/webdata_fixture.h"

#include <gtest/gtest.h>

namespace {

using webtest::Db;

TEST(WebDownloadsText, DurationInSecondsOrMinutesWithTheLocalesDecimalSign) {
  const TDateTime start = 45000.5;
  const struct {
    double seconds;
    const char* english;
    const char* german;
  } cases[] = {
      {0, "0.01 s", "0,01 s"},        {300, "300.00 s", "300,00 s"}, {301, "5.02 min", "5,02 min"},
      {-5, "", ""},                  // ends before it starts
      // Whole seconds count.
      {0.5, "0.01 s", "0,01 s"},      {12.5, "12.00 s", "12,00 s"},  {300.5, "300.00 s", "300,00 s"},
      {330.9, "5.50 min", "5,50 min"},
  };
  for (const auto& c : cases) {
    // TDateTime counts days, so seconds become a fraction of a day: 300 s is 300 / 86400 ≈
    // 0.003472 days added to the start.
    const TDateTime end = start + c.seconds / 86400.0;
    EXPECT_EQ(TWebDownloads::DurationText(start, end, QStringLiteral("s"), QStringLiteral("min"), QLocale(QLocale::English)),
              QLatin1String(c.english)) << c.seconds;
    EXPECT_EQ(TWebDownloads::DurationText(start, end, QStringLiteral("s"), QStringLiteral("min"), QLocale(QLocale::German)),
              QLatin1String(c.german)) << c.seconds;
  }
  // An end of zero stands for no end time and gives an empty text. This call leaves out the locale
  // argument, so the default form is checked as well.
  EXPECT_EQ(TWebDownloads::DurationText(start, 0, QStringLiteral("s"), QStringLiteral("min")), QString());
}

// EndTimeOf takes a stamp in either unit. 1600000000123 read as milliseconds and the same value
// times 1000 read as microseconds must give the same TDateTime. That TDateTime must map back to
// the exact millisecond, and a zero stamp must stay zero.
TEST(WebDownloadsText, EndTimesInMillisecondsAndMicrosecondsAgree) {
  EXPECT_EQ(TWebDownloads::EndTimeOf(1600000000123), TWebDownloads::EndTimeOf(1600000000123000));
  EXPECT_EQ(QDateTimeFromDateTime(TWebDownloads::EndTimeOf(1600000000123)).toMSecsSinceEpoch(), 1600000000123);
  EXPECT_EQ(TWebDownloads::EndTimeOf(0), 0);
}

// The expected texts show how a target URL becomes a path. It is percent-decoded (%20 to a blank,
// %2B to +, %C3%A4 to ä as UTF-8), and its slashes become backslashes. Its folder is everything
// before the last backslash, but a bare drive keeps its backslash (D:\). A host part, a non-file
// scheme, a path without a drive letter or an empty text gives an empty path and an empty folder.
TEST(WebDownloadsText, TargetsAndTheirFolders) {
  const struct {
    const char* url;
    const char* path;
    const char* folder;
  } cases[] = {
      {"file:///C:/My%20Dir/a.zip", "C:\\My Dir\\a.zip", "C:\\My Dir"},   // case kept, blanks restored
      {"file:///C:/a%2Bb/%C3%A4.txt", "C:\\a+b\\ä.txt", "C:\\a+b"},
      {"file:///D:/x.bin", "D:\\x.bin", "D:\\"},
      {"file://server/share/x.zip", "", ""},   // another machine's file
      {"https://example.com/x.zip", "", ""},
      {"file:///x.zip", "", ""},               // no drive
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const QString path = TWebDownloads::TargetPathOf(QString::fromUtf8(c.url));
    EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.url;
    EXPECT_EQ(TWebDownloads::TargetFolderOf(path), QString::fromUtf8(c.folder)) << c.url;
  }
  // A Firefox row keeps the address as stored: its folder is found from it.
  for (const auto& c : cases)
    EXPECT_EQ(TWebDownloads::TargetFolderOf(QString::fromUtf8(c.url)),
              QString::fromUtf8(c.url).startsWith(QLatin1String("file:")) ? QString::fromUtf8(c.folder) : QString())
        << c.url;
  // TargetFolderOf also accepts a stored file URL directly, as the loop above checks against the
  // same folders. A five-slash server URL, a bare file name and a backslash server path all give
  // no folder.
  EXPECT_EQ(TWebDownloads::TargetFolderOf(QStringLiteral("file://///server/share/x.zip")), QString());
  EXPECT_EQ(TWebDownloads::TargetFolderOf(QStringLiteral("setup.exe")), QString());
  EXPECT_EQ(TWebDownloads::TargetFolderOf(QStringLiteral("\\\\server\\share\\x")), QString());
}

// Before each test the fixture starts from a fresh demo machine. It adds the Chromium download
// cases to Chrome's History and the Firefox ones to places.sqlite. A failed add stops the test and
// prints the helper's error text.
class WebDownloads : public webtest::WebDataMachine {
 protected:
  void SetUp() override {
    Fresh();
    QString error;
    ASSERT_TRUE(testkit::AddChromiumDownloadCases(ChromeHistory(), &error)) << error.toStdString();
    ASSERT_TRUE(testkit::AddFirefoxDownloadCases(FirefoxFile(QStringLiteral("places.sqlite")), &error)) << error.toStdString();
  }
  // "target|url|size|duration" of one browser's rows of Alex's first profile.
  static QStringList Rows(const std::vector<TWebDownloadsNodeData>& rows, TBrowser b, const QString& profile) {
    // Rows of other browsers, profiles or users are skipped. The size is printed in full with
    // QString::number. The duration is formatted in English so its decimal sign is a point, as in
    // the expected strings.
    QStringList out;
    for (const TWebDownloadsNodeData& d : rows)
      if (d.Browser == b && d.ProfileName == profile && d.UserName == QStringLiteral("Alex"))
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(d.TargetPath, d.URL, QString::number(d.TotalBytes),
                        TWebDownloads::DurationText(d.StartTime, d.EndTime, QStringLiteral("s"), QStringLiteral("min"),
                                                    QLocale(QLocale::English)));
    return out;
  }
};

// The same read is checked with FLAG_HIDE_LOCAL off and then on. Both times it must list the five
// Chromium downloads from web pages; only when local pages are not hidden must it also list the
// one whose source is a file URL. Firefox rows keep the target as a file URL. A row with no end
// time shows an empty duration, and d.txt has no source URL at all.
TEST_F(WebDownloads, ListsChromiumDownloadsAndFirefoxPlacesOnce) {
  VTreeStore tree;
  TWebDownloads engine(&tree, profiles_.get());
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    engine.FLAG_HIDE_LOCAL = hide;
    // Read takes a list of user names. Its notes collect files that could not be read, and none
    // may be unreadable here.
    const TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
    EXPECT_TRUE(read.Notes.Unreadable.isEmpty());
    // The disk.iso size 3221225472 is 3 × 2^30, and the Firefox size 4294967296 below is 2^32.
    // Both are past any 32-bit count, so they print as expected only if sizes are carried in 64
    // bits.
    QStringList chrome = {QStringLiteral("C:\\Users\\Alex\\Downloads\\report.pdf|https://www.example.com/downloads|48213|2.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\setup.exe|https://www.example.com/downloads|1048213|2.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\disk.iso|https://www.example.com/|3221225472|0.01 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\five.txt|https://www.example.com/|1000|300.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\longer.txt|https://www.example.com/|2000|5.02 min")};
    if (!hide)
      chrome << QStringLiteral("C:\\Users\\Alex\\Downloads\\local.txt|file:///C:/Users/page.html|10|5.00 s");
    EXPECT_EQ(webtest::Lines(Rows(read.Rows, browser_Chrome, QStringLiteral("Alex"))), webtest::Lines(chrome));
    EXPECT_EQ(webtest::Lines(Rows(read.Rows, browser_FireFox, QStringLiteral("default-release"))),
              webtest::Lines({QStringLiteral("file:///C:/Users/Alex/Downloads/report.pdf|https://example.com/page/0|48213|12.00 s"),
                              QStringLiteral("file:///C:/Users/Alex/My%20Dir/a%2Bb.zip|https://dl.example.com/f901|4294967296|300.00 s"),
                              QStringLiteral("file:///C:/Users/Alex/Downloads/b.txt|https://dl.example.com/f902|12|5.02 min"),
                              QStringLiteral("file:///C:/Users/Alex/Downloads/c.txt|https://dl.example.com/f903|0|"),
                              QStringLiteral("file:///C:/Users/Alex/Downloads/d.txt||0|")}));
  }
}

// Fill puts the read rows into the tree before Delete_all. Each database's content outside the
// download tables is recorded first, so the test can show that only those tables changed.
TEST_F(WebDownloads, DeleteTakesTheDownloadsAndTheirAddressesOnly) {
  VTreeStore tree;
  TWebDownloads engine(&tree, profiles_.get());
  TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
  engine.Fill(read.Rows, 0, read.Rows.size());
  const QString history = ChromeHistory();
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  // others keeps every content row whose first '|' field, the table name, is not in the given
  // list.
  auto others = [](const QString& file, const QStringList& tables) {
    QStringList out;
    for (const QString& row : Db(file).Content())
      if (!tables.contains(row.section(QLatin1Char('|'), 0, 0)))
        out << row;
    return out;
  };
  const QStringList chromium = {QStringLiteral("downloads"), QStringLiteral("downloads_url_chains"), QStringLiteral("downloads_slices")};
  const QStringList historyOthers = others(history, chromium);
  const QStringList placesOthers = others(places, {QStringLiteral("moz_annos")});
  // The delete for one user must report no failure and no running browser. It must give exactly
  // one backup path for each file it changed.
  const TWebDeleteOutcome out = engine.Delete_all(QStringLiteral("Alex"));
  EXPECT_TRUE(out.Clean());
  // The result names where the one-time backup of each changed file lies.
  EXPECT_EQ(out.Backups.size(), out.Changed);
  // The backup name puts -QX before the extension of places.sqlite and after the extension-less
  // History. Names are matched without regard to case.
  for (const char* b : {"C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\k3m9x2qa.default-release\\places-QX.sqlite",
                        "C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\History-QX"})
    EXPECT_TRUE(out.Backups.contains(QLatin1String(b), Qt::CaseInsensitive)) << b << "\n" << webtest::Lines(out.Backups);
  for (const QString& b : out.Backups)
    EXPECT_TRUE(win::FileExists(b)) << b.toStdString();
  for (const QString& f : {history, places})
    webtest::ExpectSound(f);
  Db h(history);
  // Each of the three Chromium download tables must be empty, while the History file's other
  // tables keep their rows unchanged.
  for (const QString& t : chromium)
    EXPECT_EQ(h.One(QStringLiteral("SELECT count(*) FROM ") + t), QStringLiteral("0")) << t.toStdString();
  EXPECT_EQ(others(history, chromium), historyOthers);
  // Only the download annotations go: places, bookmarks and the other annotation stay.
  EXPECT_EQ(Db(places).Column(QStringLiteral("SELECT place_id, content FROM moz_annos")), QStringList{QStringLiteral("901|kept")});
  EXPECT_EQ(others(places, {QStringLiteral("moz_annos")}), placesOthers);
}

// The targets as Firefox and Chromium store them, on a local drive, without drive letter and
// on a server (a Downloads folder redirected there): each row names its file and keeps the
// target as stored. The internet-trace History delete of the Firefox profile (visits, input
// history and download annotations in one run) then leaves no place that no bookmark, keyword
// or annotation needs, every bookmark as it was, and no origin without a place.
TEST_F(WebDownloads, EveryStoredTargetNamesItsFileAndItsPlaceGoesWithTheHistory) {
  struct Target {
    const char* target;
    const char* name;
  };
  const Target firefox[] = {
      {"file:///home/ann/Downloads/report-2024.csv", "report-2024.csv"},
      {"file://server/share/Downloads/plan.pdf", "plan.pdf"},
      {"file://///server/share/Downloads/notes%20one.txt", "notes one.txt"},
      {"file:///C:/Users/Alex/Downloads/tool%2Bkit.zip", "tool+kit.zip"},
      {"file:///C:/Users/Alex/Downloads/odd%0Aname.txt", "odd%0Aname.txt"},   // no line break into the list
  };
  const Target chromium[] = {
      {"\\\\server\\share\\Downloads\\w.zip", "w.zip"},
      {"C:\\Users\\Alex\\Downloads\\v.zip", "v.zip"},
      {"loose.bin", ""},   // no folder: no name
  };
  QStringList targets;
  for (const auto& c : firefox)
    targets << QString::fromUtf8(c.target);
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  QString error;
  // The five Firefox targets are written into places.sqlite as download rows, with 950 passed to
  // the helper.
  ASSERT_TRUE(testkit::AddFirefoxDownloadsAt(places, 950, targets, &error)) << error.toStdString();
  {
    testkit::BrowserDb h(ChromeHistory());
    // Each Chromium download gets its own id counting up from 120 and a guid built from it, e.g.
    // 9d0c120. Its current and target path are the same stored text. An insert result below zero
    // fails the test with the database error.
    qint64 id = 120;
    for (const auto& c : chromium) {
      ASSERT_GE(h.insert(QStringLiteral("downloads"), {{QStringLiteral("id"), id},
                                                       {QStringLiteral("guid"), QStringLiteral("9d0c%1").arg(id)},
                                                       {QStringLiteral("current_path"), QString::fromUtf8(c.target)},
                                                       {QStringLiteral("target_path"), QString::fromUtf8(c.target)},
                                                       {QStringLiteral("start_time"), 13350000000000000LL},
                                                       {QStringLiteral("tab_url"), QStringLiteral("https://www.example.com/")}}),
                0)
          << h.error().toStdString();
      ++id;
    }
  }

  VTreeStore tree;
  TWebDownloads engine(&tree, profiles_.get());
  const TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
  // listed maps each stored target to the file name the engine gives it. Firefox rows of other
  // profiles are left out; Chromium rows of every profile are kept. A missing target compares as
  // "(not listed)", so a lost row cannot pass as an empty name. The %0A in odd%0Aname.txt stays
  // escaped so no line break enters the list, and loose.bin, having no folder, must get an empty
  // name.
  QMap<QString, QString> listed;   // target → name
  for (const TWebDownloadsNodeData& d : read.Rows)
    if (d.ProfileName == QStringLiteral("default-release") || d.Browser != browser_FireFox)
      listed.insert(d.TargetPath, d.FileName);
  std::vector<Target> all(std::begin(firefox), std::end(firefox));
  all.insert(all.end(), std::begin(chromium), std::end(chromium));
  for (const Target& c : all)
    EXPECT_EQ(listed.value(QString::fromUtf8(c.target), QStringLiteral("(not listed)")), QString::fromUtf8(c.name)) << c.target;

  // The bookmarks are recorded before the cleaner runs and must come back row for row afterwards.
  const QStringList bookmarks = Db(places).Column(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id"));
  ASSERT_FALSE(bookmarks.isEmpty());
  VTreeStore found;
  ictest::BuildHeaders(found);
  {
    // The cleaner lives in this inner scope, so it is destroyed before places.sqlite is opened for
    // the checks below.
    TInternetCleaner2 ic(&found);
    ic.Get_LocalPaths_forUser({});
    // History and download history are both searched before one DeleteChecked. Visits, input
    // history and download annotations therefore go in one run, and Stat_NotDeleted must stay 0.
    ic.Search(bt_FireFox, bo_History);
    ic.Search(bt_FireFox, bo_DownloadHistory);
    ic.DeleteChecked(VNode{}, bt_Any, bo_Any);
    EXPECT_EQ(ic.Stat_NotDeleted, 0u);
  }
  webtest::ExpectSound(places);
  Db after(places);
  // No visit and no annotation may remain in places.sqlite.
  EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_historyvisits")), QStringLiteral("0"));
  EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_annos")), QStringLiteral("0"));
  // No place may be left that nothing needs. A place survives only through a foreign count, a
  // bookmark, a keyword or an annotation pointing at it.
  EXPECT_EQ(after.Column(QStringLiteral(
                "SELECT url FROM moz_places WHERE foreign_count = 0 AND id NOT IN (SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL) "
                "AND id NOT IN (SELECT place_id FROM moz_keywords WHERE place_id IS NOT NULL) "
                "AND id NOT IN (SELECT place_id FROM moz_annos)")),
            QStringList());
  EXPECT_EQ(after.Column(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id")), bookmarks);
  // No bookmark may point at a place that was removed.
  EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_bookmarks WHERE fk IS NOT NULL AND fk NOT IN (SELECT id FROM moz_places)")),
            QStringLiteral("0"));
  // Every origin must still have at least one place, and the next check asks that every place's
  // origin still exists.
  EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_origins WHERE id NOT IN (SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL)")),
            QStringLiteral("0"));
  EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_places WHERE origin_id IS NOT NULL AND origin_id NOT IN (SELECT id FROM moz_origins)")),
            QStringLiteral("0"));
}

// The debug channel names what each read takes and which held file a change refused.
TEST_F(WebDownloads, DebugLinesNameWhatIsReadAndWhatIsRefused) {
  // Debug lines name files by their Windows path, so this literal is expected rather than the host
  // path that ChromeHistory() returns.
  const QString history = QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\History");
  win::DebugCapture debug;
  {
    // While History is held by another opener, the read must still succeed; the debug line about a
    // deleted temporary file shows it read a copy. Delete_all must then report Chrome as running,
    // and some debug line must name the path together with "held".
    ictest::FileLockHolder chrome(ChromeHistory());
    ASSERT_TRUE(chrome.ok());
    VTreeStore tree;
    TWebDownloads engine(&tree, profiles_.get());
    const TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
    engine.Fill(read.Rows, 0, read.Rows.size());
    EXPECT_TRUE(debug.contains(QStringLiteral("Chrome-Downloads=") + history));
    EXPECT_TRUE(debug.contains(QStringLiteral("temporary DBFile deleted")));   // read from a copy
    EXPECT_TRUE(engine.Delete_all(QStringLiteral("Alex")).Running.Contains(browser_Chrome));
    EXPECT_FALSE(debug.lines().filter(history).filter(QStringLiteral("held")).isEmpty()) << webtest::Lines(debug.lines());
  }
  // The form-data and search engines each log a start line per browser and a done line. Edge is
  // named Edge in the BrowserData lines and EdgeChrome in the WebSearch lines.
  VTreeStore forms;
  TWebFormData formData(&forms, profiles_.get());
  formData.Read({QStringLiteral("Alex")});
  VTreeStore terms;
  TWebSearch search(&terms, profiles_.get());
  search.Read({QStringLiteral("Alex")});
  for (const char* line : {"BrowserData:Search:Chrome: Username=Alex", "BrowserData:Search:FireFox: Username=Alex",
                           "BrowserData:Search:Edge: Username=Alex", "BrowserData:Search done",
                           "WebSearch:Search:Chrome: Username=Alex", "WebSearch:Search:FireFox: Username=Alex",
                           "WebSearch:Search:EdgeChrome: Username=Alex", "WebSearch:Search done"})
    EXPECT_TRUE(debug.contains(QLatin1String(line))) << line;
  VTreeStore logins;
  TWebLogIns logIns(&logins, profiles_.get());
  logIns.Read({QStringLiteral("Alex")});
  const QString folder = QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\");
  EXPECT_TRUE(debug.contains(QStringLiteral("Chrome-LogIns=") + folder + QStringLiteral("Login Data")));
  EXPECT_TRUE(debug.contains(QStringLiteral("Chrome-Profiles=") + folder + QStringLiteral("Web Data")));
  VTreeStore visitsTree;
  // Begin_Placement with an empty profile followed by Reload_Done must log how long the reload
  // took.
  TWebVisit visits(&visitsTree, profiles_.get());
  visits.Begin_Placement(TBrowserProfile{}, false);
  visits.Reload_Done();
  EXPECT_FALSE(debug.lines().filter(QStringLiteral("WebVisits: Time for reload ms=")).isEmpty());
}

}  // namespace
