// The search-terms engine on the demo system: Chromium terms and their merges, Firefox's
// search bar and input history, the console user's Explorer terms, and the delete per source.
#include "browsers/nogui_WebSearch.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/browser_db.h"
#include "testkit/browser_data.h"
#include "testkit/registry_fixture.h"
#include "tests/browsers/webdata_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using webtest::Db;

// Explorer's search-box terms sit under this key of a user hive; the Explorer tests list and write
// its values.
const QString kWordWheel = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery");

TEST(WebSearchHost, DropsTheSchemeAndCutsAtTheFirstSlash) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://h/search?q=x", "h"},
      {"http://h?q=1", "h"},
      {"HTTPS://H.example/s", "H.example"},
      {"h", "h"},
      {"https://h?q=a/b", "h?q=a"},
      {"", ""},
  };
  // The streamed URL names the failing case in the report.
  for (const auto& c : cases)
    EXPECT_EQ(TWebSearch::ExtractHost(QLatin1String(c.url)), QLatin1String(c.host)) << c.url;
}

// Runs against the demo system of the WebDataMachine fixture, which supplies profiles_, the
// browser files and the user hives.
class WebSearch : public webtest::WebDataMachine {
 protected:
  // "term|url|count|source" of the rows of one browser and profile.
  static QStringList Rows(const VTreeStore& tree, TBrowser browser, const QString& profile) {
    // Only top-level siblings are walked, so the rows must lie flat in the tree. Chromium rows
    // leave SourceTable empty, so their strings end in "|".
    QStringList out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TWebSearchNodeData>(n);
      if (d->Browser == browser && d->ProfileName == profile)
        out << QStringLiteral("%1|%2|%3|%4").arg(d->Term, d->URL).arg(d->UseCount).arg(d->SourceTable);
    }
    return out;
  }
};

// With FLAG_SHOW_ALL_PARAMS on, each term and address pair keeps its own row and visit count. With
// it off, rows with the same term but different query parameters are folded into one row. "
// Weather", which has a leading space and a capital, folds into "weather" too, so the term match
// is looser than exact text. "old search" has no address, so it keeps an empty URL and a count of
// 0.
TEST_F(WebSearch, ChromiumTermsMergeByTermAndAddressThenByTerm) {
  VTreeStore tree;
  TWebSearch search(&tree, profiles_.get());
  const QString page1 = QStringLiteral("https://example.com/page/0");
  const QString page2 = QStringLiteral("https://search.example.net/search?q=weather&page=2");
  const QString page3 = QStringLiteral("https://search.example.net/search?q=Weather");
  const QString train = QStringLiteral("Train Times|https://www.example.com/page/1|2|");
  const QString orphan = QStringLiteral("old search||0|");
  struct Case {
    bool showAll;
    QStringList rows;
  };
  const Case cases[] = {
      // The page of the first spelling; visits 2 + 3 + 1, the later spelling merged.
      {false, {QStringLiteral("weather|") + page1 + QStringLiteral("|6|"), train, orphan}},
      {true,
       {QStringLiteral("weather|") + page1 + QStringLiteral("|2|"), train, QStringLiteral("weather|") + page2 + QStringLiteral("|3|"),
        QStringLiteral(" Weather|") + page3 + QStringLiteral("|1|"), orphan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showAll);
    // Search_all adds to the tree it was given, so the tree is cleared to keep the rows of the
    // first pass out of the second.
    tree.Clear();
    search.FLAG_SHOW_ALL_PARAMS = c.showAll;
    search.Search_all(QStringLiteral("Alex"));
    EXPECT_EQ(webtest::Lines(Rows(tree, browser_Chrome, QStringLiteral("Alex"))), webtest::Lines(c.rows));
    // The other profiles of the user keep rows of their own.
    EXPECT_EQ(Rows(tree, browser_Chrome, QStringLiteral("Jürgen")).size(), c.rows.size());
    // The Edge profile is held to the same count.
    EXPECT_EQ(Rows(tree, browser_EdgeChrome, QStringLiteral("Shopping")).size(), c.rows.size());
  }
}

// The merged use count of a term sums visit counts of the file: it stops at the ends of the
// 64-bit range instead of wrapping.
TEST_F(WebSearch, MergedUseCountsSaturateInsteadOfWrapping) {
  // The clamp applies at each step of the sum, not to the final total. In the third case the
  // largest value plus 5 stays at 9223372036854775807, and minus 7 then gives 9223372036854775800.
  // An unclamped total would instead be 9223372036854775805.
  const struct {
    const char* name;
    QList<qint64> visits;   // of the result pages of one term
    qint64 merged;
  } cases[] = {
      {"past the largest count", {9223372036854775807LL, 5}, 9223372036854775807LL},
      {"past the smallest count", {-9223372036854775807LL - 1, -5}, -9223372036854775807LL - 1},
      {"back from the largest", {9223372036854775807LL, 5, -7}, 9223372036854775800LL},
      {"plain sum", {2, 3}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    {
      testkit::BrowserDb db(ChromeHistory());
      // The demo terms are removed, so only the rows inserted below feed the merge.
      ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM keyword_search_terms")));
      for (int i = 0; i < c.visits.size(); ++i) {
        // The p parameter makes each address distinct while the term stays "big". The rising
        // last_visit_time orders the pages, and the merged row keeps the address of p=0.
        const qint64 url = db.insert(QStringLiteral("urls"), {{QStringLiteral("url"), QStringLiteral("https://find.example/?q=big&p=%1").arg(i)},
                                                             {QStringLiteral("title"), QStringLiteral("big")},
                                                             {QStringLiteral("visit_count"), c.visits[i]},
                                                             {QStringLiteral("last_visit_time"), 13350000000000000LL + i}});
        ASSERT_GT(url, 0);
        ASSERT_GE(db.insert(QStringLiteral("keyword_search_terms"), {{QStringLiteral("keyword_id"), 7},
                                                                    {QStringLiteral("url_id"), url},
                                                                    {QStringLiteral("term"), QStringLiteral("big")},
                                                                    {QStringLiteral("normalized_term"), QStringLiteral("big")}}),
                  0);
      }
    }
    // The database handle above is gone once its scope closes, and only then is the file read.
    VTreeStore tree;
    TWebSearch search(&tree, profiles_.get());
    // Only the merged mode sums the visit counts into one row.
    search.FLAG_SHOW_ALL_PARAMS = false;
    search.Search_all(QStringLiteral("Alex"));
    EXPECT_EQ(Rows(tree, browser_Chrome, QStringLiteral("Alex")),
              QStringList{QStringLiteral("big|https://find.example/?q=big&p=0|%1|").arg(c.merged)});
  }
}

// The inserted search-bar row uses the spelling "SearchBar-History" and is linked to one source.
// Its address is shown as the address-bar message followed by " - " and the source's name, with
// timesUsed as its count.
TEST_F(WebSearch, FirefoxSearchBarAndInputHistory) {
  const QString forms = FirefoxFile(QStringLiteral("formhistory.sqlite"));
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  {
    testkit::BrowserDb db(forms);
    const qint64 other = db.insert(QStringLiteral("moz_formhistory"), {{QStringLiteral("fieldname"), QStringLiteral("SearchBar-History")},
                                                                       {QStringLiteral("value"), QStringLiteral("bus to the lake")},
                                                                       {QStringLiteral("timesUsed"), 4},
                                                                       {QStringLiteral("lastUsed"), 1705900000000000LL}});
    ASSERT_GT(other, 0);
    ASSERT_GE(db.insert(QStringLiteral("moz_sources"), {{QStringLiteral("id"), 1}, {QStringLiteral("source"), QStringLiteral("Example Search")}}), 0);
    ASSERT_GE(db.insert(QStringLiteral("moz_history_to_sources"), {{QStringLiteral("history_id"), other}, {QStringLiteral("source_id"), 1}}), 0);
    // Input typed for a place that is gone.
    testkit::BrowserDb p(places);
    // Input whose place_id has no place still gives a row, with an empty address and a count of 0.
    ASSERT_GE(p.insert(QStringLiteral("moz_inputhistory"), {{QStringLiteral("place_id"), 424242}, {QStringLiteral("input"), QStringLiteral("gon")}}), 0);
  }
  VTreeStore tree;
  TWebSearch search(&tree, profiles_.get());
  search.Search_all(QStringLiteral("Alex"));
  // The form-history rows come before the input-history rows, and each row names its table in the
  // source column.
  EXPECT_EQ(Rows(tree, browser_FireFox, QStringLiteral("default-release")),
            (QStringList{QStringLiteral("weather tomorrow||1|moz_formhistory"),
                         QStringLiteral("bus to the lake|") + MESSAGE_WEBSEARCH_ADRESSBAR +
                             QStringLiteral(" - Example Search|4|moz_formhistory"),
                         QStringLiteral("exa|https://example.com/page/0|2|moz_inputhistory"),
                         QStringLiteral("mai|https://www.example.com/page/1|2|moz_inputhistory"),
                         QStringLiteral("gon||0|moz_inputhistory")}));

  // The delete takes both spellings of the search bar, its sources and the input history;
  // other form fields and every place stay.
  const QString recovered = Recovered();
  // The "recovered" root holds the files as they were before the delete, at the same paths below
  // root_.
  const TWebDeleteOutcome out = search.Delete_all(QStringLiteral("Alex"));
  EXPECT_TRUE(out.Clean());
  for (const QString& file : {forms, places})
    webtest::ExpectSound(file);
  Db f(forms);
  // Only the search-bar fields go; the other fields stay in their id order.
  EXPECT_EQ(f.Column(QStringLiteral("SELECT fieldname FROM moz_formhistory ORDER BY id")),
            (QStringList{QStringLiteral("email"), QStringLiteral("city"), QStringLiteral("q")}));
  EXPECT_EQ(f.One(QStringLiteral("SELECT count(*) FROM moz_history_to_sources")), QStringLiteral("0"));
  Db p(places);
  // The path below root_ is put onto the recovered root to open the untouched copy of
  // places.sqlite.
  Db was(recovered + places.mid(root_.size()));
  EXPECT_EQ(p.One(QStringLiteral("SELECT count(*) FROM moz_inputhistory")), QStringLiteral("0"));
  EXPECT_EQ(p.Column(QStringLiteral("SELECT * FROM moz_places")), was.Column(QStringLiteral("SELECT * FROM moz_places")));
  // The "-QX" file beside the form history matches the recovered copy, so it holds the content
  // from before the delete.
  EXPECT_EQ(Db(FirefoxFile(QStringLiteral("formhistory-QX.sqlite"))).Content(),
            Db(recovered + forms.mid(root_.size())).Content());
}

// The delete empties keyword_search_terms and leaves urls as it was. The "-QX" copy keeps the 5
// demo terms, and the history of another user is left alone.
TEST_F(WebSearch, ChromiumDeleteEmptiesTheTermsOnly) {
  VTreeStore tree;
  TWebSearch search(&tree, profiles_.get());
  search.Search_all(QStringLiteral("Alex"));
  const QString history = ChromeHistory();
  const QStringList urls = Db(history).Column(QStringLiteral("SELECT * FROM urls"));
  EXPECT_TRUE(search.Delete_all(QStringLiteral("Alex")).Clean());
  webtest::ExpectSound(history);
  Db db(history);
  EXPECT_EQ(db.One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")), QStringLiteral("0"));
  EXPECT_EQ(db.Column(QStringLiteral("SELECT * FROM urls")), urls);
  EXPECT_EQ(Db(history + QStringLiteral("-QX")).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")),
            QString::number(5));
  // Delete_all was given "Alex", so the terms in Sam's history remain.
  EXPECT_GT(Db(ChromeHistory(QStringLiteral("Sam"))).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")).toInt(), 0);
}

// Every Explorer row is marked as an Explorer kind under the ie browser and carries the console
// user's name with no profile. The rows come in the order that the test kit lists the terms.
TEST_F(WebSearch, ExplorerTermsAreTheConsoleUsersNumberedValues) {
  const std::vector<TWebSearchNodeData> rows = TWebSearch::Read_ExplorerSearch();
  QStringList terms;
  for (const TWebSearchNodeData& d : rows) {
    terms << d.Term;
    EXPECT_EQ(d.Kind, kind_Explorer);
    EXPECT_EQ(d.Browser, browser_ie);
    EXPECT_EQ(d.UserName, QStringLiteral("Alex"));
    EXPECT_TRUE(d.ProfileName.isEmpty());
  }
  EXPECT_EQ(terms, testkit::ExplorerSearchTerms());

  // The program run by another account still reads and clears the console user's terms.
  win::RegCloseAll();
  // In this machine, "Alex" stays the console user while the program runs under "Sam"; the count
  // of terms read must not change.
  win::SetMachine(win::MachineForFolder(root_, QStringLiteral("Alex"), QStringLiteral("Sam")));
  EXPECT_EQ(TWebSearch::Read_ExplorerSearch().size(), rows.size());
  EXPECT_TRUE(TWebSearch::Delete_ExplorerSearch_Registry());
  // The changes are flushed so that the hive file read directly below holds the deletes.
  win::RegFlushAll();
  const QString hive = testkit::UserHive(root_, QStringLiteral("Alex"));
  // The key is left with no values at all.
  EXPECT_EQ(testkit::HiveValueNames(hive, kWordWheel), QStringList());
  EXPECT_TRUE(TWebSearch::Read_ExplorerSearch().empty());
  EXPECT_TRUE(TWebSearch::Delete_ExplorerSearch_Registry());   // nothing left is no failure
}

// A value is listed only when its whole name is a decimal number other than -1. "-2" is listed,
// while "-1", "MRUListEx", "1a" and the empty name are not. In this case the listed order follows
// the order of writing, with "-2" last.
TEST_F(WebSearch, ExplorerValueNames) {
  const struct {
    const char* name;
    bool listed;
  } cases[] = {{"0", true}, {"17", true}, {"-1", false}, {"MRUListEx", false}, {"1a", false}, {"", false}, {"-2", true}};
  HKEY root = HKEY_CURRENT_USER;
  QString k = kWordWheel;
  // The root and key are changed in place, so they point at the console user's hive.
  MapCurrentUserRoot(root, k);
  QStringList names;
  // The existing values are removed first, so only the values written below are read.
  ASSERT_TRUE(Reg_ListValueNames(root, k, names));
  for (const QString& n : std::as_const(names))
    Reg_DeleteValue(root, k, n);
  for (const auto& c : cases) {
    const QString text = QStringLiteral("term %1").arg(QLatin1String(c.name));
    // Each value holds the term as UTF-16 text followed by two zero bytes, stored as REG_BINARY.
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    data.append(2, '\0');
    ASSERT_TRUE(Reg_WriteValue(root, k, QLatin1String(c.name), data.constData(), DWORD(data.size()), REG_BINARY)) << c.name;
  }
  QStringList listed;
  for (const TWebSearchNodeData& d : TWebSearch::Read_ExplorerSearch())
    listed << d.Term;
  QStringList expected;
  for (const auto& c : cases)
    if (c.listed)
      expected << QStringLiteral("term %1").arg(QLatin1String(c.name));
  EXPECT_EQ(listed, expected);
}

// While another process holds formhistory.sqlite, reading adds no file to the profile folder. The
// delete reports Firefox as running without listing a failure, and it creates or leaves behind no
// files.
TEST_F(WebSearch, RunningFirefoxKeepsItsFilesAndIsReported) {
  const QString forms = FirefoxFile(QStringLiteral("formhistory.sqlite"));
  // The lowercase spelling is the one counted before and after the delete.
  const QString searchBar = QStringLiteral("SELECT count(*) FROM moz_formhistory WHERE fieldname = 'searchbar-history'");
  const QString terms = Db(forms).One(searchBar);
  const QString input = Db(FirefoxFile(QStringLiteral("places.sqlite"))).One(QStringLiteral("SELECT count(*) FROM moz_inputhistory"));
  {
    ictest::FileLockHolder firefox(forms);
    ASSERT_TRUE(firefox.ok());
    const QStringList before = webtest::Listing(FirefoxFile(QString()));
    VTreeStore tree;
    TWebSearch search(&tree, profiles_.get());
    search.Search_all(QStringLiteral("Alex"));
    EXPECT_FALSE(Rows(tree, browser_FireFox, QStringLiteral("default-release")).isEmpty());
    // The folder listing is compared whole, so any file left next to the databases would fail this
    // check.
    EXPECT_EQ(webtest::Listing(FirefoxFile(QString())), before);   // read without a trace
    const TWebDeleteOutcome out = search.Delete_all(QStringLiteral("Alex"));
    EXPECT_TRUE(out.Running.Contains(browser_FireFox));
    EXPECT_TRUE(out.Failed.isEmpty());
    EXPECT_EQ(webtest::Listing(FirefoxFile(QString())), before);
  }
  // Neither of its files changed, the one no process held included.
  EXPECT_EQ(Db(forms).One(searchBar), terms);
  EXPECT_EQ(Db(FirefoxFile(QStringLiteral("places.sqlite"))).One(QStringLiteral("SELECT count(*) FROM moz_inputhistory")), input);
}

}  // namespace
