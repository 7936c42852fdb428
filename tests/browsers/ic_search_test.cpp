// The search run: passes per browser and user, category dispatch, Stop, failures, and the
// hand-over of items from the worker to the owning thread.
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_dispatch.h"
#include "browsers/nogui_IC2_run.h"
#include "frame/lib/RunFlags.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "tests/browsers/ic_fixture.h"

#include <mutex>
#include <thread>

namespace {

using ictest::RecordOf;

// Finders that record their calls: "<browser>:<finder>:<header category>:<local folder>".
struct RecordingFinders {
  // Finders may run on the worker thread (see WorkerHandsItemsOverInOrder), so every append to
  // calls goes through this mutex.
  std::mutex mutex;
  QStringList calls;
  // Optional hook that each test sets to act inside a finder call: raise STOP_NOW, open a damaged
  // database, or add items to the tree.
  std::function<void(const QString& call, TInternetCleaner2& IC, const TICParent& header)> onCall;
  // Passed to the TInternetCleaner2 constructor, so the engine's search calls these recording
  // finders instead of its own.
  TICFinders table;

  RecordingFinders() {
    // Builds a Firefox finder that records its call and finds nothing; the cookies finder for Alex
    // under header category 1 records "FF:Cookies:1:Alex".
    auto ff = [this](const char* name) {
      return [this, name](TInternetCleaner2& IC, const TICParent& h) {
        Record(QStringLiteral("FF:%1:%2:%3").arg(QLatin1String(name)).arg(int(h.Category)).arg(User(IC)), IC, h);
        return 0;
      };
    };
    auto cr = [this](const char* name) {
      // Chromium finders also get the browser and the base folder; the base must lie below the
      // current user's local folder, and the call is tagged CH for bt_Chrome and ED for any other
      // browser.
      return [this, name](TBrowserType b, const QString& base, TInternetCleaner2& IC, const TICParent& h) {
        EXPECT_TRUE(base.startsWith(IC.FUserDataPath_Local));
        Record(QStringLiteral("%1:%2:%3:%4")
                   .arg(b == bt_Chrome ? QStringLiteral("CH") : QStringLiteral("ED"), QLatin1String(name))
                   .arg(int(h.Category))
                   .arg(User(IC)),
               IC, h);
        return 0;
      };
    };
    // Each slot gets a finder named after its category, so the recorded sequence shows which
    // finder the dispatch chose and in what order.
    table.Search_FireFox_Cache = ff("Cache");
    table.Search_FireFox_Cookies = ff("Cookies");
    table.Search_FireFox_History = ff("History");
    table.Search_FireFox_DownloadHistory = ff("Downloads");
    table.Search_FireFox_FormData = ff("FormData");
    table.Search_FireFox_Passwords = ff("Passwords");
    table.Search_FireFox_Session = ff("Session");
    table.Search_FireFox_Other = ff("Other");
    table.Search_Chromium_Cache = cr("Cache");
    table.Search_Chromium_Cookies = cr("Cookies");
    table.Search_Chromium_History = cr("History");
    table.Search_Chromium_DownloadHistory = cr("Downloads");
    table.Search_Chromium_FormData = cr("FormData");
    table.Search_Chromium_Passwords = cr("Passwords");
    table.Search_Chromium_Session = cr("Session");
    table.Search_Chromium_Other = cr("Other");
  }
  // Takes the third "\"-separated section of the current local path: "C:\Users\Sam\AppData\Local\"
  // splits into "C:", "Users", "Sam", ..., giving "Sam".
  static QString User(const TInternetCleaner2& IC) {
    return IC.FUserDataPath_Local.section(QLatin1Char('\\'), 2, 2);
  }
  // The call is recorded first, and the hook runs only after the lock is released, so a hook that
  // adds items or calls into the engine does not hold the mutex.
  void Record(const QString& call, TInternetCleaner2& IC, const TICParent& h) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.append(call);
    }
    if (onCall)
      onCall(call, IC, h);
  }
};

// Every one of the nine switches on.
TICBrowserSwitches All() {
  return {true, true, true, true, true, true, true, true, true};
}

// Each test gets the demo machine, freshly built headers and a fresh set of recording finders.
class ICSearch : public ictest::ICMachine {
 protected:
  void SetUp() override {
    ICMachine::SetUp();
    ictest::BuildHeaders(tree_);
  }
  VTreeStore tree_;
  RecordingFinders finders_;
};

// Firefox searches Alex only, while Chrome repeats its categories for Alex, Default, Public and
// Sam. History and downloads share header category 3, and form data and passwords share category
// 6. Chrome's history switch also brings its downloads finder, although that switch is off.
TEST_F(ICSearch, PassesAndCategoriesInOrder) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME = true;   // Chrome also searches Default, Public, Sam
  TICSearchOptions o;
  o.FireFox = All();
  o.Chrome = {true, false, false, true, false, false, true, false, false};   // history (+downloads), passwords
  o.EdgeChrome = {true, false, true};                                         // cookies only
  int steps = 0;
  ic.OnProgressStep = [&] { ++steps; };
  // Runs synchronously on the test thread, with no worker.
  Search_All_Browsers(ic, o);

  const QStringList expected = {
      "FF:Cache:0:Alex", "FF:Cookies:1:Alex", "FF:History:3:Alex", "FF:Downloads:3:Alex",
      "FF:FormData:6:Alex", "FF:Passwords:6:Alex", "FF:Session:8:Alex", "FF:Other:9:Alex",
      "CH:History:3:Alex", "CH:Downloads:3:Alex", "CH:Passwords:6:Alex",
      "CH:History:3:Default", "CH:Downloads:3:Default", "CH:Passwords:6:Default",
      "CH:History:3:Public", "CH:Downloads:3:Public", "CH:Passwords:6:Public",
      "CH:History:3:Sam", "CH:Downloads:3:Sam", "CH:Passwords:6:Sam",
      "ED:Cookies:1:Alex",
  };
  EXPECT_EQ(finders_.calls, expected);
  EXPECT_EQ(steps, 3);   // one per browser
  // After the passes for the other users, the local path is Alex's again.
  EXPECT_EQ(ic.FUserDataPath_Local, QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\"));
}

// Chrome's first switch is off, so none of its category switches lead to a call. In the second
// run, the Firefox other-users flag finds no folders to visit once FUserFolders is emptied.
TEST_F(ICSearch, FirefoxDownloadsHaveTheirOwnBoxAndOtherUsersNeedTheFlag) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  TICSearchOptions o;
  o.FireFox = {true, false, false, true, false};    // history without downloads
  o.Chrome = {false, true, true, true, true, true, true, true, true};   // switched off
  Search_All_Browsers(ic, o);
  EXPECT_EQ(finders_.calls, QStringList{"FF:History:3:Alex"});

  // Only the second run's calls are compared next.
  finders_.calls.clear();
  ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = true;
  ic.FUserFolders.clear();
  Search_All_Browsers(ic, o);
  EXPECT_EQ(finders_.calls, QStringList{"FF:History:3:Alex"});   // no other users: one pass
}

// The cookies finder raises STOP_NOW; Firefox has only cache and cookies switched on, so its pass
// ends there. Chrome and Edge, with every switch on, never run because the flag is tested before
// each browser starts. ICMachine clears STOP_NOW again after the test.
TEST_F(ICSearch, StopIsTestedBeforeEachBrowser) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  finders_.onCall = [](const QString& call, TInternetCleaner2&, const TICParent&) {
    if (call.startsWith(QLatin1String("FF:Cookies")))
      STOP_NOW = true;
  };
  TICSearchOptions o;
  o.FireFox = {true, true, true};
  o.Chrome = All();
  o.EdgeChrome = All();
  Search_All_Browsers(ic, o);
  // The Firefox pass ends its categories (its own finders look at the flag); nothing after it.
  EXPECT_EQ(finders_.calls, (QStringList{"FF:Cache:0:Alex", "FF:Cookies:1:Alex"}));
}

// During the Firefox cookies call, 4096 bytes of 'z', which do not make a SQLite file, are opened
// and queried. The failure ends that finder before its Add_File_To_Tree. The search goes on, is
// marked incomplete and logs a "***" line, and each of the other three calls adds one item named
// after its finder.
TEST_F(ICSearch, AFailingDatabaseCostsOnlyItsFinder) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  win::DebugCapture debug;
  finders_.onCall = [&](const QString& call, TInternetCleaner2& IC, const TICParent& h) {
    if (call.startsWith(QLatin1String("FF:Cookies"))) {
      // A damaged cookie database.
      WriteFile(Roaming() + QStringLiteral("damaged.sqlite"), QByteArray(4096, 'z'));
      TSQLiteDatabase db(Win(Roaming() + QStringLiteral("damaged.sqlite")), TSQLiteOpenMode::ReadOnly);
      db.GetTable(QStringLiteral("SELECT * FROM moz_cookies"));
    }
    IC.Add_File_To_Tree(h, QStringLiteral("C:\\x\\") + call.section(QLatin1Char(':'), 1, 1), 1, h.Browser, bo_Cache, false);
  };
  TICSearchOptions o;
  o.FireFox = {true, true, true, true};
  o.Chrome = {true, true};
  Search_All_Browsers(ic, o);
  EXPECT_TRUE(ic.Search_Incomplete);
  EXPECT_TRUE(debug.contains(QStringLiteral("***")));
  QStringList names;
  for (VNode n : ictest::Items(tree_))
    names.append(RecordOf(tree_, n)->Name);
  EXPECT_EQ(names, (QStringList{"Cache", "History", "Cache"}));   // Firefox cache, history, Chrome cache
}

// Each of the three finder calls (Firefox cache, Firefox cookies, Edge cookies) adds 500 items
// sized 0 to 499; cookie items are typed bo_CookieHTML5. The items must reach the tree in the
// order they were added, and checked.
TEST_F(ICSearch, WorkerHandsItemsOverInOrder) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  std::thread::id finderThread;
  finders_.onCall = [&](const QString& call, TInternetCleaner2& IC, const TICParent& h) {
    finderThread = std::this_thread::get_id();
    for (int i = 0; i < 500; ++i)
      IC.Add_File_To_Tree(h, QStringLiteral("C:\\f\\%1_%2").arg(call.section(QLatin1Char(':'), 0, 1)).arg(i), i,
                          h.Browser, h.Category == bo_Cookie ? bo_CookieHTML5 : h.Category, false, QStringLiteral("s"));
  };
  int steps = 0;
  ic.OnProgressStep = [&] { ++steps; };
  TICSearchOptions o;
  o.FireFox = {true, true, true};
  o.EdgeChrome = {true, false, true};
  // The search runs on a worker; the test thread waits and receives the handed-over items.
  const TICWorkerResult r = Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, o); });
  EXPECT_FALSE(r.Failed);
  EXPECT_NE(finderThread, std::this_thread::get_id());
  // One step for each of the two browsers switched on.
  EXPECT_EQ(steps, 2);
  const VNode ffCache = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cache);
  const VNode edgeCookies = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_EdgeChrome, bo_Cookie);
  ASSERT_EQ(tree_.ChildCount(ffCache), 500);
  ASSERT_EQ(tree_.ChildCount(edgeCookies), 500);
  int i = 0;
  for (VNode n = tree_.GetFirstChild(edgeCookies); n; n = tree_.GetNextSibling(n), ++i) {
    EXPECT_EQ(RecordOf(tree_, n)->Name, QStringLiteral("ED:Cookies_%1").arg(i));
    EXPECT_EQ(RecordOf(tree_, n)->ObjectType, bo_CookieHTML5);
    EXPECT_EQ(tree_.CheckState(n), TCheckState::csCheckedNormal);
  }
  // Three calls of 500 items each.
  EXPECT_EQ(ic.Stat_ScannedFiles, 1500u);
  // Sizes 0 to 499 sum to 499 × 500 / 2 = 124750, and three calls give 374250.
  EXPECT_EQ(ic.Found_Bytes_Total, 3 * (499 * 500 / 2));
}

// The worker is joined before any items are applied, so all of them wait in the queue. Each
// ApplyHandOver with a deadline that has already passed applies only part of the queue and returns
// true while items remain.
TEST_F(ICSearch, HandOverInSlicesKeepsTheOrder) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  // A Firefox cache header as the parent of every posted item.
  const TICParent cache{bt_FireFox, bo_Cache};
  auto post = [&](int from, int to) {
    std::thread worker([&] {
      for (int i = from; i < to; ++i)
        ic.Add_File_To_Tree(cache, QStringLiteral("C:\\f\\%1").arg(i), 1, bt_FireFox, bo_Cache, false, QString());
      ic.Flush_HandOver();
    });
    worker.join();
  };
  const VNode header = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cache);
  post(0, 3000);
  // A deadline already passed applies a share and leaves the rest queued ...
  EXPECT_TRUE(ic.ApplyHandOver(std::chrono::steady_clock::now()));
  const int first = tree_.ChildCount(header);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 3000);
  // ... in front of what the worker hands over meanwhile.
  post(3000, 3500);
  // Drains the rest; returns false once the queue is empty.
  while (ic.ApplyHandOver(std::chrono::steady_clock::now())) {
  }
  ASSERT_EQ(tree_.ChildCount(header), 3500);
  int i = 0;
  // An item's name is the last segment of its path, so "C:\f\42" is named "42"; names must run 0
  // to 3499 with no gap.
  for (VNode n = tree_.GetFirstChild(header); n; n = tree_.GetNextSibling(n), ++i)
    ASSERT_EQ(RecordOf(tree_, n)->Name, QString::number(i));
}

// A throw inside the worker comes back as Failed, with the exception's text and a "***" debug
// line, instead of leaving the caller waiting; a progress step just before the throw does not
// change that.
TEST_F(ICSearch, WorkerFailureAlwaysEndsTheWait) {
  TInternetCleaner2 ic(&tree_, &finders_.table);
  win::DebugCapture debug;
  const TICWorkerResult r = Run_IC_Worker(ic, [&] {
    ic.Progress_Step();
    throw std::runtime_error("boom");
  });
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Failure, QStringLiteral("boom"));
  EXPECT_TRUE(debug.contains(QStringLiteral("***")));
}

// Found_Bytes_Total belongs to each engine. NewSearch on the manager zeroes its 5 bytes while the
// page keeps its 100, and with no headers in the hidden tree the item lands at the top level.
TEST_F(ICSearch, EachEngineKeepsItsOwnFoundBytes) {
  VTreeStore hidden;
  TInternetCleaner2 page(&tree_, &finders_.table);
  TInternetCleaner2 manager(&hidden, &finders_.table);   // a private engine over a tree without headers
  page.Add_File_To_Tree({bt_FireFox, bo_Cache}, QStringLiteral("C:\\a"), 100, bt_FireFox, bo_Cache, false);
  manager.Add_File_To_Tree({bt_FireFox, bo_Cookie}, QStringLiteral("C:\\b"), 5, bt_FireFox, bo_CookieHTML5, false);
  manager.NewSearch();
  EXPECT_EQ(page.Found_Bytes_Total, 100);
  EXPECT_EQ(manager.Found_Bytes_Total, 0);
  EXPECT_EQ(hidden.GetParent(hidden.GetFirst()), VNode{});   // no headers: top level
}

}  // namespace
