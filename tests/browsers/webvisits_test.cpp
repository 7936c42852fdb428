// The visited-pages engine on the demo system's browsers: every visit against the database,
// the referrer tree (chains, gaps, loops, openers, later referrers), the transition texts, the
// bad inputs a profile can hold, and the delete through the shared history clear.
#include "browsers/nogui_WebVisits.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "testkit/browser_db.h"
#include "testkit/browser_visits.h"
#include "testkit/sqlite_crash.h"
#include "tests/browsers/webdata_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>

#include <gtest/gtest.h>

namespace {

using testkit::SchemaFamily;
using webtest::Db;

// The transition words as their keys, so the composed texts read plainly.
struct NamedTransitions {
  // Swaps each of the fifteen transition message texts for its key name, keeping the old text
  // first. The expected strings in the table can then be written as "TYPED/REDIRECT" whatever
  // language the messages were set to.
  NamedTransitions() {
    for (auto [text, name] : std::initializer_list<std::pair<QString*, const char*>>{
             {&MESSAGE_WEBVISITS_TRANSITION_LINK, "LINK"}, {&MESSAGE_WEBVISITS_TRANSITION_TYPED, "TYPED"},
             {&MESSAGE_WEBVISITS_TRANSITION_BOOKMARK, "BOOKMARK"}, {&MESSAGE_WEBVISITS_TRANSITION_SUBFRAME, "SUBFRAME"},
             {&MESSAGE_WEBVISITS_TRANSITION_GENERATED, "GENERATED"}, {&MESSAGE_WEBVISITS_TRANSITION_STARTPAGE, "STARTPAGE"},
             {&MESSAGE_WEBVISITS_TRANSITION_FORMSUBMIT, "FORMSUBMIT"}, {&MESSAGE_WEBVISITS_TRANSITION_RELOAD, "RELOAD"},
             {&MESSAGE_WEBVISITS_TRANSITION_KEYWORD, "KEYWORD"}, {&MESSAGE_WEBVISITS_TRANSITION_REDIRECT, "REDIRECT"},
             {&MESSAGE_WEBVISITS_TRANSITION_FORWARD_BACK, "FORWARD_BACK"}, {&MESSAGE_WEBVISITS_TRANSITION_HOMEPAGE, "HOMEPAGE"},
             {&MESSAGE_WEBVISITS_TRANSITION_EMBED, "EMBED"}, {&MESSAGE_WEBVISITS_TRANSITION_DOWNLOAD, "DOWNLOAD"},
             {&MESSAGE_WEBVISITS_TRANSITION_FRAMEDLINK, "FRAMEDLINK"}}) {
      // The pointer and the current text are stored before the overwrite, so the destructor puts
      // back what was there rather than the key name.
      saved.push_back({text, *text});
      *text = QLatin1String(name);
    }
  }
  // Puts every saved text back when the object leaves scope, so the key names only last as long as
  // the test that made them.
  ~NamedTransitions() {
    for (auto& [text, was] : saved)
      *text = was;
  }
  // Each pair is a pointer to a global message text and its text before the swap; the pointers are
  // not owned.
  std::vector<std::pair<QString*, QString>> saved;
};

// Each case is a browser, a raw transition value, and the expected text in the flat list (third
// argument false) and in the tree (true). The views can differ: Chrome 0x02000000 reads "TYPED" in
// the list but "LINK/TYPED" in the tree. Chrome values 3 and 4 both read SUBFRAME, 9 and 10 both
// KEYWORD, and 11 or 0xFF give no text. With 0x0880000B there is no main word, yet the tree still
// gets both bracketed flags with their spaces. Firefox 0x40000001 gives no text at all.
TEST(WebVisitTransitions, TextsOfBothBrowsersAndViews) {
  // Must be built before the first TransitionText call and stay alive until the last one, or the
  // expected key names would not match.
  const NamedTransitions named;
  const struct {
    TBrowser browser;
    std::int64_t value;
    const char* list;
    const char* tree;
  } cases[] = {
      {browser_Chrome, 0, "LINK", "LINK"},
      {browser_Chrome, 1, "TYPED", "TYPED"},
      {browser_Chrome, 2, "BOOKMARK", "BOOKMARK"},
      {browser_Chrome, 3, "SUBFRAME", "SUBFRAME"},
      {browser_Chrome, 4, "SUBFRAME", "SUBFRAME"},
      {browser_Chrome, 5, "GENERATED", "GENERATED"},
      {browser_Chrome, 6, "STARTPAGE", "STARTPAGE"},
      {browser_Chrome, 7, "FORMSUBMIT", "FORMSUBMIT"},
      {browser_Chrome, 8, "RELOAD", "RELOAD"},
      {browser_Chrome, 9, "KEYWORD", "KEYWORD"},
      {browser_Chrome, 10, "KEYWORD", "KEYWORD"},
      {browser_Chrome, 11, "", ""},
      {browser_Chrome, 0xFF, "", ""},
      {browser_EdgeChrome, 0x40000001, "TYPED/REDIRECT", "TYPED/REDIRECT"},
      {browser_Chrome, 0x02000000, "TYPED", "LINK/TYPED"},
      {browser_Chrome, 0x02000001, "TYPED", "TYPED"},
      {browser_Chrome, -2147483647, "TYPED/REDIRECT", "TYPED/REDIRECT"},   // 0x80000001 stored negative
      {browser_Chrome, 0x80000001, "TYPED/REDIRECT", "TYPED/REDIRECT"},
      {browser_Chrome, std::int32_t(0xC0000000u), "LINK/REDIRECT/REDIRECT", "LINK/REDIRECT/REDIRECT"},
      {browser_Chrome, 0x01000008, "FORWARD_BACK", "RELOAD/FORWARD_BACK"},
      {browser_Chrome, 0x05000000, "HOMEPAGE", "LINK/FORWARD_BACK/HOMEPAGE"},
      {browser_Chrome, 0x43000000, "TYPED", "LINK/TYPED/REDIRECT/FORWARD_BACK"},
      {browser_Chrome, 0x00800000, "LINK", "LINK [PAGE_TRANSITION_BLOCKED] "},
      {browser_Chrome, 0x08000002, "BOOKMARK", "BOOKMARK [PAGE_TRANSITION_FROM_API] "},
      {browser_Chrome, 0x0880000B, "", " [PAGE_TRANSITION_BLOCKED]  [PAGE_TRANSITION_FROM_API] "},
      {browser_FireFox, 0, "", ""},
      {browser_FireFox, 1, "LINK", "LINK"},
      {browser_FireFox, 2, "TYPED", "TYPED"},
      {browser_FireFox, 3, "BOOKMARK", "BOOKMARK"},
      {browser_FireFox, 4, "EMBED", "EMBED"},
      {browser_FireFox, 5, "REDIRECT", "REDIRECT"},
      {browser_FireFox, 6, "REDIRECT", "REDIRECT"},
      {browser_FireFox, 7, "DOWNLOAD", "DOWNLOAD"},
      {browser_FireFox, 8, "FRAMEDLINK", "FRAMEDLINK"},
      {browser_FireFox, 9, "RELOAD", "RELOAD"},
      {browser_FireFox, 10, "", ""},
      {browser_FireFox, 0x40000001, "", ""},   // a whole value, no bits
  };
  // A row such as value 0 appears for both Chrome and Firefox, so the traced value alone does not
  // always tell which row failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TWebVisit::TransitionText(c.browser, c.value, false), QLatin1String(c.list));
    EXPECT_EQ(TWebVisit::TransitionText(c.browser, c.value, true), QLatin1String(c.tree));
  }
}

// Per-browser helpers shared by the tests: they find the profile and its database file, and turn
// visits from the database and from the tree into the same "id|url|title|transition|timed" strings
// so the two can be compared directly.
class WebVisits : public webtest::WebDataMachine {
 protected:
  struct Target {
    const char* name;
    TBrowser browser;
    SchemaFamily family;
  };
  // Each test that loops over these runs its checks once on the Chromium layout and once on the
  // Firefox one.
  static constexpr Target kTargets[] = {{"Chrome", browser_Chrome, SchemaFamily::Chromium},
                                        {"Firefox", browser_FireFox, SchemaFamily::Firefox}};

  // Picks the profile of this browser and user whose folder ends in the browser's default folder
  // name. If there is none, it records a failure and returns an empty profile so the caller still
  // gets a value.
  TBrowserProfile Profile(TBrowser browser, const QString& user = QStringLiteral("Alex")) const {
    const QString folder = browser == browser_FireFox ? QStringLiteral("\\k3m9x2qa.default-release") : QStringLiteral("\\Default");
    for (const TBrowserProfile& p : profiles_->Profiles)
      if (p.Browser == browser && p.UserName == user && p.FullFolder.endsWith(folder))
        return p;
    // ADD_FAILURE is used because ASSERT_* can only be used in functions that return void.
    ADD_FAILURE() << "no profile";
    return {};
  }
  QString File(TBrowser browser) const {
    return browser == browser_FireFox ? FirefoxFile(QStringLiteral("places.sqlite")) : ChromeHistory();
  }
  // The ASSERT here is a fatal failure inside a helper, so it ends only this function. The calling
  // test keeps running unless it checks for the failure itself.
  void AddCases(const Target& t) {
    QString error;
    ASSERT_TRUE(testkit::AddVisits(File(t.browser), t.family,
                                   t.family == SchemaFamily::Chromium ? testkit::ChromiumVisitCases() : testkit::FirefoxVisitCases(),
                                   &error))
        << error.toStdString();
  }
  // "id|url|title|transition|timed" of every visit in the database.
  QStringList DatabaseVisits(TBrowser browser) const {
    // The LEFT JOIN keeps visits whose address row is gone, and ifnull turns the missing URL and
    // title into '' to match the engine's empty texts. "> 0" gives 1 or 0 for the timed column.
    const Db db(File(browser));
    return browser == browser_FireFox
               ? db.Column(QStringLiteral("SELECT v.id, ifnull(p.url, ''), ifnull(p.title, ''), v.visit_type, v.visit_date > 0 "
                                          "FROM moz_historyvisits v LEFT JOIN moz_places p ON p.id = v.place_id"))
               : db.Column(QStringLiteral("SELECT v.id, ifnull(u.url, ''), ifnull(u.title, ''), v.transition, v.visit_time > 0 "
                                          "FROM visits v LEFT JOIN urls u ON u.id = v.url"));
  }
  // Builds the same string form as DatabaseVisits, so a direct list comparison checks both the
  // count of visits and their fields. The sort makes the tree's order and nesting irrelevant.
  static QStringList TreeVisits(const VTreeStore& tree) {
    QStringList out;
    tree.ForEach([&](VNode n) {
      const auto* d = tree.GetNodeData<TWebVisitNodeData>(n);
      // URL and title go in one multi-argument arg() call so a "%1" inside a URL or title is not
      // replaced by a later arg(). A visit time of 0 becomes 0 and any other value becomes 1.
      out << QStringLiteral("%1|%2|%3|%4|%5").arg(d->VisitID).arg(d->URL(), d->Title()).arg(d->Transition).arg(d->VisitTime() != 0 ? 1 : 0);
    });
    out.sort();
    return out;
  }
  // Each visit's parent visit in the tree (0 at the top).
  static QMap<qint64, qint64> Parents(const VTreeStore& tree) {
    QMap<qint64, qint64> out;
    tree.ForEach([&](VNode n) {
      const VNode p = tree.GetParent(n);
      out[tree.GetNodeData<TWebVisitNodeData>(n)->VisitID] = p ? tree.GetNodeData<TWebVisitNodeData>(p)->VisitID : 0;
    });
    return out;
  }
};

// A flat read must give exactly the database's visits, all at top level. So the root count equals
// the total count, and both the progress position and the progress maximum end at that count.
TEST_F(WebVisits, ListHoldsEveryVisitOfTheProfile) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    // Each target begins with Fresh() before its own cases are added, so the two browsers' runs do
    // not depend on each other.
    Fresh();
    AddCases(t);
    VTreeStore tree;
    TWebVisit visits(&tree, profiles_.get());
    // The second argument false asks for the flat list; the tree tests pass true.
    const TWebVisitRead read = visits.Search(Profile(t.browser), false);
    EXPECT_FALSE(read.Failed);
    QStringList expected = DatabaseVisits(t.browser);
    expected.sort();
    EXPECT_EQ(TreeVisits(tree), expected);
    EXPECT_EQ(tree.RootNodeCount(), tree.TotalCount());
    EXPECT_EQ(visits.GUI_CurrentProgressPosition.load(), tree.TotalCount());
    EXPECT_EQ(visits.GUI_ProgressMax.load(), tree.TotalCount());
    EXPECT_TRUE(visits.Has_Items_Of_Browser(t.browser));
    // Only the browser that was read is reported as having items; Edge was never read here.
    EXPECT_FALSE(visits.Has_Items_Of_Browser(browser_EdgeChrome));
  }
}

// Each visit hangs below the first visit its referrer names that was placed before it; one
// whose referrer is gone, comes later or loops back stays at the top, so no visit is lost.
TEST_F(WebVisits, TreePlacesVisitsBelowTheirReferrers) {
  // The expected parent of selected visits, with 0 for the top level. Visits not listed are not
  // checked. In the second Chromium case the opener_visit column is dropped: 1021 then moves to
  // the top while 1022 stays below 1020. This shows that 1021's place in the first case comes from
  // the opener column.
  const struct {
    Target target;
    bool withoutOpener;
    QList<QPair<qint64, qint64>> parents;   // visit, parent
  } cases[] = {
      {kTargets[0], false, {{1000, 0}, {1001, 1000}, {1002, 1001}, {1010, 0}, {1012, 0}, {1020, 0}, {1021, 1020},
                            {1022, 1020}, {1030, 0}, {1031, 1030}, {1035, 0}, {1040, 0}, {1041, 0}, {1100, 0}}},
      {kTargets[0], true, {{1001, 1000}, {1002, 1001}, {1021, 0}, {1022, 1020}, {1031, 1030}}},
      {kTargets[1], false, {{1000, 0}, {1001, 1000}, {1002, 1001}, {1012, 0}, {1050, 0}, {1051, 0}, {1060, 0}, {1061, 0},
                            {1062, 0}, {1040, 0}, {1041, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target.name) + (c.withoutOpener ? " without opener_visit" : ""));
    Fresh();
    AddCases(c.target);
    QString error;
    // The column is dropped before either read, so the flat and the nested read see the same file.
    if (c.withoutOpener) {
      ASSERT_TRUE(testkit::DropOpenerVisit(File(c.target.browser), &error)) << error.toStdString();
    }
    VTreeStore list;
    TWebVisit flat(&list, profiles_.get());
    ASSERT_FALSE(flat.Search(Profile(c.target.browser), false).Failed);
    VTreeStore tree;
    TWebVisit nested(&tree, profiles_.get());
    ASSERT_FALSE(nested.Search(Profile(c.target.browser), true).Failed);
    // Comparing the nested read with the flat read shows that nesting neither loses nor duplicates
    // a visit.
    EXPECT_EQ(TreeVisits(tree), TreeVisits(list));
    const QMap<qint64, qint64> parents = Parents(tree);
    // The default -1 tells a visit that is missing from the tree apart from one at the top level
    // (0).
    for (const auto& [visit, parent] : c.parents)
      EXPECT_EQ(parents.value(visit, -1), parent) << visit;
    // The demo's own visits have no referrer.
    for (auto p = parents.cbegin(); p != parents.cend(); ++p)
      if (p.key() < 1000) {
        EXPECT_EQ(p.value(), 0) << p.key();
      }
    // A chain's nesting: 1002 two levels down.
    for (VNode n = tree.GetFirst(); n; n = tree.GetNext(n))
      if (tree.GetNodeData<TWebVisitNodeData>(n)->VisitID == 1002) {
        // Levels count from 0 at the top, so level 2 is the chain 1000 → 1001 → 1002.
        EXPECT_EQ(tree.GetNodeLevel(n), 2);
      }
  }
}

// What the engine keeps of a visit: the address by its id (empty when gone), no time for 0, the
// duration, and the Chromium value as stored.
TEST_F(WebVisits, VisitFieldsComeFromTheirRows) {
  // Only the Chromium target is used here, and Fresh() is not called before the cases are added.
  AddCases(kTargets[0]);
  VTreeStore tree;
  TWebVisit visits(&tree, profiles_.get());
  ASSERT_FALSE(visits.Search(Profile(browser_Chrome), false).Failed);
  // The node data pointers belong to the tree and stay valid only while the tree is alive and
  // unchanged.
  QMap<qint64, const TWebVisitNodeData*> byId;
  QMap<qint64, VNode> nodes;
  tree.ForEach([&](VNode n) {
    byId[tree.GetNodeData<TWebVisitNodeData>(n)->VisitID] = tree.GetNodeData<TWebVisitNodeData>(n);
    nodes[tree.GetNodeData<TWebVisitNodeData>(n)->VisitID] = n;
  });
  // Checked first because byId[] on a missing key would insert a null pointer, and the lines below
  // would dereference it.
  ASSERT_TRUE(byId.contains(1000) && byId.contains(1040) && byId.contains(1041) && byId.contains(1102));
  EXPECT_EQ(byId[1000]->URL(), QStringLiteral("https://visits0.example/page?n=0"));
  EXPECT_EQ(byId[1000]->Title(), QStringLiteral("Visit page 0"));
  EXPECT_EQ(byId[1000]->Duration, 2500000);
  EXPECT_GT(byId[1000]->VisitTime(), 0);
  // Visit 1040's address row is gone, so both texts are empty and it has no address.
  EXPECT_TRUE(byId[1040]->URL().isEmpty() && byId[1040]->Title().isEmpty() && !byId[1040]->Address);
  // A stored time of 0 comes back as 0 rather than as a converted date.
  EXPECT_EQ(byId[1041]->VisitTime(), 0);
  EXPECT_EQ(byId[1102]->Transition, -2147483648LL);   // 0x80000000 as the browser stores it
  // Head() gives the profile the node was read from, here Alex's Chrome profile.
  EXPECT_EQ(visits.Head(nodes[1102])->UserName, QStringLiteral("Alex"));
  EXPECT_EQ(visits.Head(nodes[1102])->Browser, browser_Chrome);
}

// The addresses' texts as stored, also on a read over the memory of the one before: a title
// longer than a text block, texts outside ASCII, and addresses enough for several blocks.
TEST_F(WebVisits, AddressTextsSurviveAReadOverTheLastOnesMemory) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    Fresh();
    AddCases(t);
    QString error;
    // A large set of extra visits is added on top of the cases, enough to fill several blocks of
    // address texts.
    ASSERT_TRUE(testkit::AddVisits(File(t.browser), t.family, testkit::ManyVisits(t.family, 30000, 25000), &error))
        << error.toStdString();
    {
      // The block scope closes this connection before the expected rows and the engine's reads
      // open the file.
      const QString places = t.browser == browser_FireFox ? QStringLiteral("moz_places") : QStringLiteral("urls");
      TSQLiteDatabase db(File(t.browser));
      // The lowest address id gets a title of 1,500,000 copies of U+00E4 followed by "end". The
      // comparison only matches if the whole text was kept.
      db.ExecSQL(QStringLiteral("UPDATE %1 SET title = ?1 WHERE id = (SELECT min(id) FROM %1)").arg(places),
                 {QString(1500000, QChar(0xE4)) + QStringLiteral("end")});
      // The highest address id gets a URL with non-ASCII characters, given as UTF-8 bytes.
      db.ExecSQL(QStringLiteral("UPDATE %1 SET url = ?1 WHERE id = (SELECT max(id) FROM %1)").arg(places),
                 {QString::fromUtf8("https://ex\xc3\xa4mple.test/\xe6\x97\xa5\xe6\x9c\xac")});
    }
    QStringList expected = DatabaseVisits(t.browser);
    expected.sort();
    VTreeStore tree;
    TWebVisit visits(&tree, profiles_.get());
    // The same engine and tree are used for both reads, so the nested read runs over the memory
    // the flat read left behind. Both must give the same rows.
    for (const bool nested : {false, true}) {
      ASSERT_FALSE(visits.Search(Profile(t.browser), nested).Failed);
      // EXPECT_TRUE prints only the flag on failure, not both lists with their tens of thousands
      // of rows and the long title.
      EXPECT_TRUE(TreeVisits(tree) == expected) << "nested " << nested;
    }
  }
}

// A profile that cannot be read says so (not "nothing found"), and reading changes no file.
TEST_F(WebVisits, BadInputIsNamedAndChangesNothing) {
  // Each case's make lambda uses this variable by reference. The loop sets it to the case's file
  // before make runs.
  QString file;
  // failed is whether Search reports a failure; rows is whether any visit reaches the tree.
  const struct {
    const char* name;
    TBrowser browser;
    std::function<void()> make;
    bool failed;
    bool rows;
  } cases[] = {
      {"damaged", browser_Chrome, [&] {
         // Overwrites 8192 bytes from offset 100 with 0x5a, so the database can no longer be read
         // and Search must report a failure.
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         f.seek(100);
         f.write(QByteArray(8192, '\x5a'));
       },
       true, false},
      {"no visits table", browser_Chrome, [&] { ASSERT_TRUE(testkit::BrowserDb(file).exec(QStringLiteral("DROP TABLE visits"))); },
       true, false},
      {"no places table", browser_FireFox,
       [&] { ASSERT_TRUE(testkit::BrowserDb(file).exec(QStringLiteral("DROP TABLE moz_historyvisits"))); }, true, false},
      {"missing file", browser_Chrome, [&] { ASSERT_TRUE(QFile::remove(file)); }, false, false},
      {"hot journal", browser_Chrome, [&] {
         QString error;
         // Leaves a journal of a DELETE FROM visits that was never committed. The read still finds
         // rows, and the check below compares them with the committed ones.
         ASSERT_TRUE(testkit::LeaveHotJournal(file, QStringLiteral("DELETE FROM visits"), &error)) << error.toStdString();
       },
       false, true},
      {"log of places", browser_FireFox, [&] { QFile::remove(file + QStringLiteral("-shm")); }, false, true},
      // The first address row read has neither URL nor title: it takes no text room.
      {"address without texts first", browser_Chrome,
       [&] { ASSERT_TRUE(testkit::BrowserDb(file).exec(QStringLiteral("UPDATE urls SET url = '', title = '' WHERE id = (SELECT min(id) FROM urls)"))); },
       false, true},
      {"place without texts first", browser_FireFox,
       [&] {
         // Firefox's variant: an empty URL and a NULL title on the first place row, which must
         // still leave rows readable.
         ASSERT_TRUE(testkit::BrowserDb(file).exec(
             QStringLiteral("UPDATE moz_places SET url = '', title = NULL WHERE id = (SELECT min(id) FROM moz_places)")));
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Set before make runs, because the lambdas work on this path.
    file = File(c.browser);
    c.make();
    // Taken after make and before the read, so the later comparison checks only what the read
    // changed in the folder.
    const QStringList files = webtest::Listing(QFileInfo(file).absolutePath());
    VTreeStore tree;
    TWebVisit visits(&tree, profiles_.get());
    const TWebVisitRead read = visits.Search(Profile(c.browser), false);
    EXPECT_EQ(read.Failed, c.failed);
    // A missing file reads as no rows without a failure, while a damaged file or a dropped table
    // is a failure.
    EXPECT_EQ(tree.TotalCount() > 0, c.rows);
    EXPECT_EQ(webtest::Lines(webtest::Listing(QFileInfo(file).absolutePath())), webtest::Lines(files));
    if (c.rows) {  // the committed rows, the journal's change rolled back
      // Only the counts are compared here.
      EXPECT_EQ(TreeVisits(tree).size(), DatabaseVisits(c.browser).size());
    }
  }
}

// STOP_NOW is set just for the Read call and cleared right after. A stopped read is not a failure,
// and it leaves nothing pending in the queue.
TEST_F(WebVisits, AStopEndsTheReadWithoutRows) {
  VTreeStore tree;
  TWebVisit visits(&tree, profiles_.get());
  STOP_NOW = true;
  const TWebVisitRead read = visits.Read(Profile(browser_Chrome), true);
  STOP_NOW = false;
  EXPECT_FALSE(read.Failed);
  EXPECT_EQ(visits.Queue.Pending(), 0u);
}

// The delete empties the profile's history in one transaction and leaves every other table, the
// other profiles and a commit that only the log held; the backup is made once.
TEST_F(WebVisits, DeleteEmptiesTheHistoryAndKeepsTheRest) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    Fresh();
    AddCases(t);
    const QString file = File(t.browser);
    // The Firefox and Chromium branches below differ in table names, in the WAL content, and in
    // where the backup goes.
    const bool ff = t.browser == browser_FireFox;
    QString error;
    // A bookmark only the log holds (Firefox) or a search term (Chromium) outside the history.
    ASSERT_TRUE(testkit::LeaveCommittedWal(
        file,
        ff ? QStringLiteral("INSERT INTO moz_places(url, title, rev_host, guid, url_hash, foreign_count) VALUES "
                            "('https://www.example.com/wal-only', 'Only in the log', 'moc.elpmaxe.www.', 'walonly00001', 7, 1); "
                            "INSERT INTO moz_bookmarks(type, fk, parent, position, title, guid) VALUES "
                            "(1, last_insert_rowid(), 3, 9, 'Saved before the crash', 'walbookmark1')")
           : QStringLiteral("INSERT INTO keyword_search_terms(keyword_id, url_id, term, normalized_term) VALUES (2, 1, 'wal', 'wal')"),
        &error))
        << error.toStdString();
    // before opens the same relative path under Recovered(), giving the contents the delete and
    // the backup are compared against.
    const QString recovered = Recovered();
    const Db before(recovered + file.mid(root_.size()));
    // Sam's Chrome history is another profile. Its folder listing is taken now to show afterwards
    // that the delete left it alone.
    const QString other = ChromeHistory(QStringLiteral("Sam"));
    const QString otherFolder = QFileInfo(other).absolutePath();
    const QStringList otherFiles = webtest::Listing(otherFolder);

    VTreeStore tree;
    TWebVisit visits(&tree, profiles_.get());
    // The delete works on what the engine has listed. An empty tree changes nothing, as the next
    // test shows.
    ASSERT_FALSE(visits.Search(Profile(t.browser), true).Failed);
    const TWebDeleteOutcome out = visits.Delete_for_Profile(Profile(t.browser));
    EXPECT_TRUE(out.Clean());
    // Changed counts the files changed; one profile means one file.
    EXPECT_EQ(out.Changed, 1);
    webtest::ExpectSound(file);
    const Db after(file);
    EXPECT_EQ(after.One(ff ? QStringLiteral("SELECT count(*) FROM moz_historyvisits") : QStringLiteral("SELECT count(*) FROM visits")),
              QStringLiteral("0"));
    // The address-bar input history is the search-terms page's: it stays as it was.
    const QStringList history = ff ? QStringList{"moz_historyvisits", "moz_places", "moz_origins", "moz_places_metadata", "moz_annos",
                                                 "moz_historyvisits_extra", "moz_places_extra",
                                                 "moz_places_metadata_search_queries", "moz_newtab_shortcuts_interaction"}
                                   : QStringList{"urls", "visits", "visit_source", "visited_links", "segments", "segment_usage",
                                                 "content_annotations", "context_annotations", "clusters", "clusters_and_visits",
                                                 "cluster_keywords", "cluster_visit_duplicates"};
    // The same set of tables must exist afterwards. Every table outside the history list must keep
    // every row, including the WAL-only bookmark's place row and Chromium's search term.
    const QMap<QString, qint64> b = before.Counts();
    EXPECT_EQ(after.Counts().keys(), b.keys());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
      if (!history.contains(it.key())) {
        EXPECT_EQ(after.Column(QStringLiteral("SELECT * FROM \"%1\"").arg(it.key())),
                  before.Column(QStringLiteral("SELECT * FROM \"%1\"").arg(it.key())))
            << it.key().toStdString();
      }
    // On Firefox the bookmark that only the WAL held is still there; on Chromium the urls table is
    // emptied along with the visits.
    if (ff)
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_bookmarks WHERE guid = 'walbookmark1'")), QStringLiteral("1"));
    else
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM urls")), QStringLiteral("0"));
    // Firefox's backup is places-QX.sqlite next to the database, Chromium's is the file name plus
    // "-QX". Its content must equal the state before the delete.
    const QString backupFile = ff ? QFileInfo(file).absolutePath() + QStringLiteral("/places-QX.sqlite") : file + QStringLiteral("-QX");
    EXPECT_EQ(Db(backupFile).Content(), before.Content());
    // Sam's folder has the same files and still holds visits.
    EXPECT_EQ(webtest::Lines(webtest::Listing(otherFolder)), webtest::Lines(otherFiles));
    EXPECT_GT(Db(other).One(QStringLiteral("SELECT count(*) FROM visits")).toInt(), 0);

    // Once more after new visits: the first backup stays.
    QFile first(backupFile);
    // The backup's bytes are read before the second delete, so the check after it shows the backup
    // was not written again.
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    first.close();
    AddCases(t);
    ASSERT_FALSE(visits.Search(Profile(t.browser), false).Failed);
    EXPECT_TRUE(visits.Delete_for_Profile(Profile(t.browser)).Clean());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), bytes);
  }
}

// Nothing of the browser listed, or its file held: nothing is touched.
TEST_F(WebVisits, DeleteLeavesAHeldOrUnlistedHistory) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    Fresh();
    const QString file = File(t.browser);
    VTreeStore tree;
    TWebVisit visits(&tree, profiles_.get());
    // With nothing listed there is nothing to delete: the outcome is clean and no file changed.
    TWebDeleteOutcome out = visits.Delete_for_Profile(Profile(t.browser));   // the tree is empty
    EXPECT_TRUE(out.Clean());
    EXPECT_EQ(out.Changed, 0);
    ASSERT_FALSE(visits.Search(Profile(t.browser), false).Failed);
    // Holds the history file open, as a running browser would. ok() confirms the hold was taken.
    ictest::DatabaseHolder holder(file);
    ASSERT_TRUE(holder.ok());
    // The listing taken while the file is held is the baseline, so the holder's own files are not
    // counted as changes.
    const QStringList held = webtest::Listing(QFileInfo(file).absolutePath());
    out = visits.Delete_for_Profile(Profile(t.browser));
    // The held browser is reported in Running, with nothing changed and no file in the folder
    // added or altered.
    EXPECT_TRUE(out.Running.Contains(t.browser));
    EXPECT_EQ(out.Changed, 0);
    EXPECT_EQ(webtest::Lines(webtest::Listing(QFileInfo(file).absolutePath())), webtest::Lines(held));
  }
}

}  // namespace
