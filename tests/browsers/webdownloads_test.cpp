// The downloads engine on the demo system: Chromium downloads, Firefox's download annotations
// merged per place, the duration and target texts, and the delete.
#include "browsers/nogui_WebDownloads.h"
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
  };
  for (const auto& c : cases) {
    const TDateTime end = start + c.seconds / 86400.0;
    EXPECT_EQ(TWebDownloads::DurationText(start, end, QStringLiteral("s"), QStringLiteral("min"), QLocale(QLocale::English)),
              QLatin1String(c.english)) << c.seconds;
    EXPECT_EQ(TWebDownloads::DurationText(start, end, QStringLiteral("s"), QStringLiteral("min"), QLocale(QLocale::German)),
              QLatin1String(c.german)) << c.seconds;
  }
  EXPECT_EQ(TWebDownloads::DurationText(start, 0, QStringLiteral("s"), QStringLiteral("min")), QString());
}

TEST(WebDownloadsText, EndTimesInMillisecondsAndMicrosecondsAgree) {
  EXPECT_EQ(TWebDownloads::EndTimeOf(1600000000123), TWebDownloads::EndTimeOf(1600000000123000));
  EXPECT_EQ(QDateTimeFromDateTime(TWebDownloads::EndTimeOf(1600000000123)).toMSecsSinceEpoch(), 1600000000123);
  EXPECT_EQ(TWebDownloads::EndTimeOf(0), 0);
}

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
  EXPECT_EQ(TWebDownloads::TargetFolderOf(QStringLiteral("setup.exe")), QString());
  EXPECT_EQ(TWebDownloads::TargetFolderOf(QStringLiteral("\\\\server\\share\\x")), QString());
}

class WebDownloads : public webtest::WebDataMachine {
 protected:
  void SetUp() override {
    Fresh();
    QString error;
    ASSERT_TRUE(testkit::AddChromiumDownloadCases(ChromeHistory(), &error)) << error.toStdString();
    ASSERT_TRUE(testkit::AddFirefoxDownloadCases(FirefoxFile(QStringLiteral("places.sqlite")), &error)) << error.toStdString();
  }
  // "file|url|size|duration" of one browser's rows of Alex's first profile.
  static QStringList Rows(const std::vector<TWebDownloadsNodeData>& rows, TBrowser b, const QString& profile) {
    QStringList out;
    for (const TWebDownloadsNodeData& d : rows)
      if (d.Browser == b && d.ProfileName == profile && d.UserName == QStringLiteral("Alex"))
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(d.TargetPath, d.URL)
                   .arg(d.TotalBytes)
                   .arg(TWebDownloads::DurationText(d.StartTime, d.EndTime, QStringLiteral("s"), QStringLiteral("min"),
                                                    QLocale(QLocale::English)));
    return out;
  }
};

TEST_F(WebDownloads, ListsChromiumDownloadsAndFirefoxPlacesOnce) {
  VTreeStore tree;
  TWebDownloads engine(&tree, profiles_.get());
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    engine.FLAG_HIDE_LOCAL = hide;
    const TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
    EXPECT_TRUE(read.Notes.Unreadable.isEmpty());
    QStringList chrome = {QStringLiteral("C:\\Users\\Alex\\Downloads\\report.pdf|https://www.example.com/downloads|48213|2.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\setup.exe|https://www.example.com/downloads|1048213|2.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\disk.iso|https://www.example.com/|3221225472|0.01 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\five.txt|https://www.example.com/|1000|300.00 s"),
                          QStringLiteral("C:\\Users\\Alex\\Downloads\\longer.txt|https://www.example.com/|2000|5.02 min")};
    if (!hide)
      chrome << QStringLiteral("C:\\Users\\Alex\\Downloads\\local.txt|file:///C:/Users/page.html|10|5.00 s");
    EXPECT_EQ(webtest::Lines(Rows(read.Rows, browser_Chrome, QStringLiteral("Alex"))), webtest::Lines(chrome));
    EXPECT_EQ(webtest::Lines(Rows(read.Rows, browser_FireFox, QStringLiteral("default-release"))),
              webtest::Lines({QStringLiteral("C:\\Users\\Alex\\Downloads\\report.pdf|https://example.com/page/0|48213|12.00 s"),
                              QStringLiteral("C:\\Users\\Alex\\My Dir\\a+b.zip|https://dl.example.com/f901|4294967296|300.00 s"),
                              QStringLiteral("C:\\Users\\Alex\\Downloads\\b.txt|https://dl.example.com/f902|12|5.02 min"),
                              QStringLiteral("C:\\Users\\Alex\\Downloads\\c.txt|https://dl.example.com/f903|0|"),
                              QStringLiteral("C:\\Users\\Alex\\Downloads\\d.txt||0|")}));
  }
}

TEST_F(WebDownloads, DeleteTakesTheDownloadsAndTheirAddressesOnly) {
  VTreeStore tree;
  TWebDownloads engine(&tree, profiles_.get());
  TWebDownloadsRead read = engine.Read({QStringLiteral("Alex")});
  engine.Fill(read.Rows, 0, read.Rows.size());
  const QString history = ChromeHistory();
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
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
  const TWebDeleteOutcome out = engine.Delete_all(QStringLiteral("Alex"));
  EXPECT_TRUE(out.Clean());
  for (const QString& f : {history, places})
    webtest::ExpectSound(f);
  Db h(history);
  for (const QString& t : chromium)
    EXPECT_EQ(h.One(QStringLiteral("SELECT count(*) FROM ") + t), QStringLiteral("0")) << t.toStdString();
  EXPECT_EQ(others(history, chromium), historyOthers);
  // Only the download annotations go: places, bookmarks and the other annotation stay.
  EXPECT_EQ(Db(places).Column(QStringLiteral("SELECT place_id, content FROM moz_annos")), QStringList{QStringLiteral("901|kept")});
  EXPECT_EQ(others(places, {QStringLiteral("moz_annos")}), placesOthers);
}

}  // namespace
