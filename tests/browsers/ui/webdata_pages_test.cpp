// The browser data pages on a copy of the demo system, worked as a new user would: the rows
// against the manifest or the databases, the views and filters, the row menus, the first-use
// box, and the deletes (also while a browser holds its file, closed and retried from the dialog).
#include "browsers/ui/FormWebDownloads.h"
#include "browsers/ui/FormWebFormData.h"
#include "browsers/ui/FormWebLogIns.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebSites.h"
#include "browsers/ui/FormWebVisits.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_strings.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/registry.h"
#include "platform/win/tlhelp32.h"
#include "platform/win/fileapi.h"
#include "testkit/browser_db.h"
#include "testkit/browser_downloads.h"
#include "testkit/browser_logins.h"
#include "testkit/browser_visits.h"
#include "testkit/demo_system.h"
#include "testkit/sqlite_crash.h"
#include "testkit/registry_fixture.h"
#include "tests/browsers/webdata_fixture.h"
#include "tests/test_program.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using webtest::Db;

// The host goes into the query percent-encoded, so no part of it changes the address.
TEST(WebSitesOnlineSearch, TheHostIsOneQueryValue) {
  const struct {
    const char* host;
    const char* address;
  } cases[] = {
      {"www.a.example", "https://duckduckgo.com/?q=www.a.example"},
      {"a&b=c#d", "https://duckduckgo.com/?q=a%26b%3Dc%23d"},
      {"[Bookmark] https://x.example/p q+r", "https://duckduckgo.com/?q=%5BBookmark%5D%20https%3A%2F%2Fx.example%2Fp%20q%2Br"},
      {"file:///C:/Users/Alex/plan.html", "https://duckduckgo.com/?q=file%3A%2F%2F%2FC%3A%2FUsers%2FAlex%2Fplan.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TForm_Websites::SearchOnlineAddress(QString::fromUtf8(c.host)).toStdString(), c.address);
}

// Clicks a row's check box as the mouse does.
void ClickCheckBox(TVirtualDrawTree* tree, VNode n) {
  tree->ScrollIntoView(n, true);
  tree->UpdateLayout();
  const QRect r = tree->GetDisplayRect(n);
  ASSERT_TRUE(r.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->Margin + 4, r.center().y()));
}

// The note after a clean delete says it is done and names each backup, which is there.
void ExpectDoneWithBackups(const QString& text, const TWebDeleteOutcome& outcome) {
  EXPECT_TRUE(text.startsWith(MESSAGEHTML_WEBDATA_DELETED)) << text.toStdString();
  EXPECT_GT(outcome.Changed, 0);
  EXPECT_EQ(outcome.Backups.size(), outcome.Changed) << outcome.Backups.join(QLatin1Char(' ')).toStdString();
  for (const QString& b : outcome.Backups) {
    EXPECT_TRUE(text.contains(b.toHtmlEscaped())) << b.toStdString() << " in " << text.toStdString();
    EXPECT_TRUE(QFileInfo(win::HostPathOf(b)).isFile()) << b.toStdString();
  }
}

class WebPages : public webtest::WebDataMachine {
 protected:
  void SetUp() override {
    WebDataMachine::SetUp();
    PROGRAM_IS_CLOSING = false;
    app_ = std::make_unique<TTestAppFolder>(true);
    ASSERT_TRUE(app_->ok());
    options_.reset(Create_Form_Options(nullptr));
  }
  void TearDown() override {
    options_.reset();
    Form_Options = nullptr;
    app_.reset();
    WebDataMachine::TearDown();
  }

  static void Ready(TForm_WebData& page) {
    QTRY_VERIFY_WITH_TIMEOUT(!page.IsBusy() && page.Label_Total->text() != MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT, 30000);
  }
  static QAction* UserItem(TForm_WebData& page, const QString& user) {
    for (QAction* a : page.AdvPopupMenu_Filter->actions())
      if (a->data().toString() == user && a->isCheckable())
        return a;
    return nullptr;
  }
  // Presses "close and retry" in the running-browsers dialog when it comes up.
  static void RetryWhenAsked(int* asked) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, asked] {
      if (auto* d = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget())) {
        ++*asked;
        QTest::mouseClick(d->Button_CloseAndRepeat, Qt::LeftButton);
        poll->deleteLater();
      }
    });
    poll->start(50);
  }

  std::unique_ptr<TTestAppFolder> app_;
  std::unique_ptr<TForm_Options> options_;
};

class WebPagesAlone : public WebPages {};

TEST_F(WebPagesAlone, WebSitesAsANewUserWould) {
  ASSERT_TRUE(Form_Options->CheckBox_MultiUser_WebSites->isChecked());
  TForm_Websites page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  VTreeStore& tree = page.Tree->Store();
  EXPECT_TRUE(tree.Columns().at(4).Visible);   // two users: the user column shows

  // Every address, as the manifest has them, once the compact view is off.
  page.MenuItem_Filter_CompactView->trigger();
  Ready(page);
  EXPECT_EQ(webtest::Lines(SiteRows(tree)),
            webtest::Lines([&] {
              QStringList all = ExpectedSiteRows(QStringLiteral("Alex"), true) + ExpectedSiteRows(QStringLiteral("Sam"), true);
              all.sort();
              return all;
            }()));
  const int addresses = tree.TotalCount();

  // The compact view: one row per browser, host and user (bookmarks stay rows of their own).
  page.MenuItem_Filter_CompactView->trigger();
  Ready(page);
  QSet<QString> keys;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TWebSitesNodeData>(n);
    if (d->IsBookmark)
      continue;
    const QString key = QStringLiteral("%1|%2|%3").arg(int(d->Browser)).arg(d->Host, d->UserName);
    EXPECT_FALSE(keys.contains(key)) << key.toStdString();
    keys.insert(key);
  }
  EXPECT_LT(tree.TotalCount(), addresses);

  // Sam's rows only, then those of them with "news".
  QAction* sam = UserItem(page, QStringLiteral("Sam"));
  ASSERT_TRUE(sam);
  sam->trigger();
  const QString all = page.Label_Total->text();
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    EXPECT_EQ(tree.IsVisible(n), tree.GetNodeData<TWebSitesNodeData>(n)->UserName == QLatin1String("Sam"));
  EXPECT_TRUE(all.contains(QLatin1Char('('))) << all.toStdString();
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("NEWS"));
  int shown = 0;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (tree.IsVisible(n)) {
      ++shown;
      EXPECT_TRUE(tree.GetNodeData<TWebSitesNodeData>(n)->URL.contains(QLatin1String("news")));
    }
  EXPECT_GT(shown, 0);
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("-nothing-"));
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.Tree->isVisible());
  page.CurvyEdit_Filter->clear();
  page.MenuItem_Filter_AllUsers->trigger();

  // Search online for the selected row's host, as the desktop user.
  QStringList opened;
  page.OpenAddress = [&](const QString& address) {
    opened << address;
    return true;
  };
  const VNode first = tree.GetFirst();
  tree.SetSelected(first, true);
  page.MenuItem_SearchOnline->trigger();
  EXPECT_EQ(opened, QStringList{TForm_Websites::SearchOnlineAddress(tree.GetNodeData<TWebSitesNodeData>(first)->Host)});

  // Delete while Chrome holds Alex's history: the dialog names it, close and retry ends it.
  const QString history = ChromeHistory();
  ictest::StandInProcess chrome(root_, QStringLiteral("chrome"));
  ASSERT_TRUE(chrome.Running());
  win::SetProgramFolders(QStringLiteral("chrome.exe"), {root_});
  auto holder = std::make_unique<ictest::DatabaseHolder>(history);
  ASSERT_TRUE(holder->ok());
  TBrowserSet ended;
  page.RetryHooks.End = [&](TBrowserSet s) {
    ended = s;
    Close_Running_Browsers(s, 1000);
    holder.reset();   // an ended browser lets go of its files
  };
  TScriptedBoxes boxes;
  boxes.Answer(6);
  int asked = 0;
  RetryWhenAsked(&asked);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  win::ResetProgramFolders();
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[0].text.contains(QLatin1String("Sam")) && boxes.Shown()[0].text.contains(MESSAGE_TOOLBARS_FILTER_CHROME));
  ExpectDoneWithBackups(boxes.Shown()[1].text, page.LastDelete());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ended.Contains(browser_Chrome));
  EXPECT_FALSE(chrome.Running());
  EXPECT_TRUE(page.LastDelete().Clean());
  for (const QString& user : {QStringLiteral("Alex"), QStringLiteral("Sam")}) {
    const QString file = ChromeHistory(user);
    webtest::ExpectSound(file);
    EXPECT_EQ(Db(file).One(QStringLiteral("SELECT count(*) FROM urls")), QStringLiteral("0")) << user.toStdString();
    EXPECT_GT(Db(file).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")).toInt(), 0);
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-QX")));
  }
  // Only bookmarks are left: listed, and a delete shows the note and changes nothing.
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    EXPECT_TRUE(tree.GetNodeData<TWebSitesNodeData>(n)->IsBookmark);
  boxes.Answer(99);
  page.ToskButton_DeleteClick();
  ASSERT_EQ(boxes.Shown().size(), 3u);
  EXPECT_EQ(boxes.Shown()[2].text, MESSAGE_WEBSITES_FF_BOOKMARKSONLY_DELETE);
}

TEST_F(WebPages, WebSearchListsAndDeletesExplorerTermsToo) {
  Form_Options->CheckBox_MultiUser_WebSearches->setChecked(false);
  TForm_WebSearch page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  VTreeStore& tree = page.Tree->Store();
  EXPECT_FALSE(page.MenuItem_Filter_AllUsers->isVisible());
  auto visible = [&](auto pred) {
    QStringList terms;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      if (tree.IsVisible(n) && pred(*tree.GetNodeData<TWebSearchNodeData>(n)))
        terms << tree.GetNodeData<TWebSearchNodeData>(n)->Term;
    terms.sort();
    return terms;
  };
  const auto any = [](const TWebSearchNodeData&) { return true; };
  const auto explorer = [](const TWebSearchNodeData& d) { return d.Kind == kind_Explorer; };
  QStringList terms = testkit::ExplorerSearchTerms();
  terms.sort();
  EXPECT_EQ(visible(explorer), terms);
  page.MenuItem_Filter_Browser_Windows->trigger();
  EXPECT_EQ(visible(any), terms);
  page.MenuItem_Filter_Browser_Chrome->trigger();
  EXPECT_TRUE(visible(explorer).isEmpty());
  EXPECT_TRUE(visible(any).contains(QStringLiteral("old search")));   // its page is gone
  page.MenuItem_Filter_Browser_All->trigger();

  TScriptedBoxes boxes;
  boxes.Answer(6);
  page.ToskButton_DeleteClick();
  Ready(page);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[0].text.contains(MESSAGE_WEBSEARCH_EXPLORERSEARCH));
  ExpectDoneWithBackups(boxes.Shown()[1].text, page.LastDelete());
  EXPECT_TRUE(page.LastDelete().Clean());
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(testkit::HiveValueNames(testkit::UserHive(root_, QStringLiteral("Alex")),
                                    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery")),
            QStringList());
  EXPECT_EQ(Db(ChromeHistory()).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")), QStringLiteral("0"));
  EXPECT_GT(Db(ChromeHistory(QStringLiteral("Sam"))).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")).toInt(), 0);
  EXPECT_EQ(tree.TotalCount(), 0);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());
}

TEST_F(WebPages, LogInsDeletesOnlyTheCheckedRows) {
  Form_Options->CheckBox_MultiUser_LogIns->setChecked(false);
  Form_Options->CheckBox_Other_Info_Logins->setChecked(false);
  const QString chrome = ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Default"));
  QList<testkit::BuiltAddress> addresses;
  ASSERT_TRUE(testkit::AddChromiumLogInCases(chrome, &addresses));
  const QString loginsJson = FirefoxFile(QStringLiteral("logins.json"));
  {
    QFile f(loginsJson);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), testkit::LoginsJsonForm::Current));
  }
  ASSERT_TRUE(testkit::AddFirefoxLoginsDbRows(FirefoxFile(QStringLiteral("logins.db"))));
  TForm_WebLogIns page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  VTreeStore& tree = page.Tree->Store();
  EXPECT_FALSE(page.ToskButton_Refresh->isVisible());
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());   // nothing checked
  auto find = [&](auto pred) {
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      if (pred(*tree.GetNodeData<TWebLogInsNodeData>(n)))
        return n;
    return VNode{};
  };
  auto inFolder = [](const TWebLogInsNodeData& d, const char* end) { return d.ProfileFolder.endsWith(QLatin1String(end)); };
  const char* chromeDefault = "Chrome\\User Data\\Default";
  const char* firefox = "k3m9x2qa.default-release";
  const VNode targets[] = {
      find([&](const TWebLogInsNodeData& d) { return inFolder(d, chromeDefault) && d.URL.contains(QLatin1String("mail.")); }),
      find([&](const TWebLogInsNodeData& d) { return inFolder(d, firefox) && d.SourceFile == QLatin1String("logins.json") && d.ID == 2; }),
      find([&](const TWebLogInsNodeData& d) { return inFolder(d, firefox) && d.GUID == QLatin1String("L1"); }),
      find([&](const TWebLogInsNodeData& d) { return d.Kind == kind_Profile && d.GUID == addresses[0].guid; }),
  };
  for (VNode n : targets) {
    ASSERT_TRUE(n);
    EXPECT_EQ(tree.CheckType(n), TCheckType::ctCheckBox);
    EXPECT_FALSE(VTreeStore::IsChecked(tree.CheckState(n)));
    ClickCheckBox(page.Tree, n);
  }
  EXPECT_TRUE(page.ToskButton_Delete->isEnabled());
  EXPECT_EQ(page.CheckedCount(), 4);
  const int rowsBefore = tree.TotalCount();
  const QStringList chromeBefore = Db(chrome + QStringLiteral("/Login Data")).Column(QStringLiteral("SELECT origin_url FROM logins ORDER BY id"));
  TScriptedBoxes boxes;
  boxes.Answer(6);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[0].text.contains(FormatMessageHtml(MESSAGE_LOGINS_DELETE_COUNT, {QStringLiteral("4")})))
      << boxes.Shown()[0].text.toStdString();
  ExpectDoneWithBackups(boxes.Shown()[1].text, page.LastDelete());
  EXPECT_TRUE(page.LastDelete().Clean());
  EXPECT_EQ(tree.TotalCount(), rowsBefore - 4);
  EXPECT_EQ(page.CheckedCount(), 0);
  QStringList chromeAfter = chromeBefore;
  chromeAfter.removeAll(QStringLiteral("https://mail.example.org/signin"));
  EXPECT_EQ(Db(chrome + QStringLiteral("/Login Data")).Column(QStringLiteral("SELECT origin_url FROM logins ORDER BY id")), chromeAfter);
  QFile f(loginsJson);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  std::vector<TWebLogInsNodeData> left;
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(f.readAll(), left, nullptr));
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(Db(chrome + QStringLiteral("/Web Data")).One(QStringLiteral("SELECT count(*) FROM addresses")), QStringLiteral("0"));

  // Check all reaches the rows a filter hides; a held Login Data goes through the dialog.
  page.MenuItem_Filter_Browser_Firefox->trigger();
  page.MenuItem_CheckAll->trigger();
  EXPECT_EQ(page.CheckedCount(), tree.TotalCount());
  page.MenuItem_UncheckAll->trigger();
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());
  page.MenuItem_Filter_Browser_All->trigger();
  const VNode chromeRow = find([&](const TWebLogInsNodeData& d) { return inFolder(d, chromeDefault) && d.URL.contains(QLatin1String("shop.")); });
  ASSERT_TRUE(chromeRow);
  ClickCheckBox(page.Tree, chromeRow);
  auto holder = std::make_unique<ictest::DatabaseHolder>(chrome + QStringLiteral("/Login Data"));
  ASSERT_TRUE(holder->ok());
  page.RetryHooks.End = [&](TBrowserSet) { holder.reset(); };
  int asked = 0;
  RetryWhenAsked(&asked);
  boxes.Answer(6);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(page.LastDelete().Clean());
  chromeAfter.removeAll(QStringLiteral("https://shop.example.net/login"));
  EXPECT_EQ(Db(chrome + QStringLiteral("/Login Data")).Column(QStringLiteral("SELECT origin_url FROM logins ORDER BY id")), chromeAfter);
  webtest::ExpectSound(chrome + QStringLiteral("/Login Data"));
}

// The visited-pages page on a copy of the demo system, as a new user would: the profiles in
// the combo, the list against the database (also of a Firefox profile whose places a process
// holds), a chain in the tree, the text filter, search online, and the delete answered No,
// then Yes while Chrome holds the history.
TEST_F(WebPagesAlone, WebVisitsAsANewUserWould) {
  QString error;
  const QString history = ChromeHistory();
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  ASSERT_TRUE(testkit::AddVisits(history, testkit::SchemaFamily::Chromium, testkit::ChromiumVisitCases(), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(places, testkit::SchemaFamily::Firefox, testkit::FirefoxVisitCases(), &error))
      << error.toStdString();
  auto ids = [](const QString& file, const char* table) {
    QStringList l = Db(file).Column(QStringLiteral("SELECT id FROM %1").arg(QLatin1String(table)));
    l.sort();
    return webtest::Lines(l);
  };
  const std::string chromeIds = ids(history, "visits");
  const std::string firefoxIds = ids(places, "moz_historyvisits");

  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(false);   // no first-use box
  // Only the current user's active profiles unless the multi-user box is checked.
  int active = 0, alex = 0;
  for (const TBrowserProfile& p : profiles_->Profiles) {
    active += p.active;
    alex += p.active && p.UserName == QLatin1String("Alex");
  }
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(false);
  {
    TForm_WebVisits page(nullptr, profiles_.get());
    EXPECT_EQ(page.ComboBox_MultiUser->count(), alex);
    EXPECT_EQ(page.ComboBox_MultiUser->currentIndex(), 0);
  }
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(true);
  TForm_WebVisits page(nullptr, profiles_.get());
  EXPECT_EQ(page.ComboBox_MultiUser->count(), active);
  page.resize(1000, 640);
  page.show();
  Ready(page);   // the first profile is read at once
  VTreeStore& tree = page.Tree->Store();
  auto select = [&](TBrowser browser, const QString& folder) {
    for (int i = 0; i < page.ComboBox_MultiUser->count(); ++i) {
      const TBrowserProfile& p = profiles_->Profiles.at(page.ComboBox_MultiUser->itemData(i).toInt());
      if (p.Browser == browser && p.UserName == QLatin1String("Alex") && p.FullFolder.endsWith(folder)) {
        page.ComboBox_MultiUser->setCurrentIndex(i);
        break;
      }
    }
    Ready(page);
    ASSERT_EQ(page.SelectedProfile()->Browser, browser);
  };
  auto shownIds = [&] {
    QStringList l;
    tree.ForEach([&](VNode n) { l << QString::number(tree.GetNodeData<TWebVisitNodeData>(n)->VisitID); });
    l.sort();
    return webtest::Lines(l);
  };
  auto nodeOf = [&](qint64 id) {
    for (VNode n = tree.GetFirst(); n; n = tree.GetNext(n))
      if (tree.GetNodeData<TWebVisitNodeData>(n)->VisitID == id)
        return n;
    return VNode{};
  };

  select(browser_Chrome, QStringLiteral("\\Default"));
  EXPECT_EQ(shownIds(), chromeIds);
  EXPECT_EQ(tree.RootNodeCount(), tree.TotalCount());
  EXPECT_TRUE(page.Label_Total->text().contains(QString::number(tree.TotalCount()))) << page.Label_Total->text().toStdString();

  // Firefox holds its places: read from a copy, every visit there.
  {
    ictest::DatabaseHolder firefox(places);
    ASSERT_TRUE(firefox.ok());
    select(browser_FireFox, QStringLiteral("\\k3m9x2qa.default-release"));
    EXPECT_EQ(shownIds(), firefoxIds);

    // The tree: 1002 below 1001 below 1000, the same visits.
    page.MenuItem_Filter_Tree->trigger();
    Ready(page);
    EXPECT_TRUE(page.TreeView());
    EXPECT_EQ(shownIds(), firefoxIds);
    const VNode c = nodeOf(1002);
    ASSERT_TRUE(c);
    EXPECT_EQ(tree.GetNodeLevel(c), 2);
    EXPECT_EQ(tree.GetNodeData<TWebVisitNodeData>(tree.GetParent(tree.GetParent(c)))->VisitID, 1000);
  }

  // The text filter: the match shows, and so do its referrers.
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("VISITS2.example"));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNext(n)) {
    const auto* d = tree.GetNodeData<TWebVisitNodeData>(n);
    const bool match = d->URL().contains(QLatin1String("visits2.example"));
    EXPECT_EQ(tree.IsVisible(n), match || d->VisitID == 1000 || d->VisitID == 1001) << d->VisitID;
  }
  EXPECT_TRUE(page.Label_Total->text().contains(QLatin1Char('('))) << page.Label_Total->text().toStdString();
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("-nothing-"));
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  page.CurvyEdit_Filter->clear();
  EXPECT_FALSE(page.Panel_NothingFound->isVisible());

  // Search online: the address is one encoded query value.
  QStringList opened;
  page.OpenAddress = [&](const QString& address) {
    opened << address;
    return true;
  };
  tree.SetSelected(nodeOf(1002), true);
  page.MenuItem_SearchOnline->trigger();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://duckduckgo.com/?q=https%3A%2F%2Fvisits2.example%2Fpage%3Fn%3D2")});

  // Back to Chrome's list; a No changes nothing.
  page.MenuItem_Filter_List->trigger();
  Ready(page);
  select(browser_Chrome, QStringLiteral("\\Default"));
  const QStringList before = Db(history).Content();
  TScriptedBoxes boxes;
  boxes.Answer(7);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(Db(history).Content(), before);
  EXPECT_FALSE(QFile::exists(history + QStringLiteral("-QX")));

  // Yes while Chrome holds the history: the dialog, close and retry, the history gone.
  ictest::StandInProcess chrome(root_, QStringLiteral("chrome"));
  ASSERT_TRUE(chrome.Running());
  win::SetProgramFolders(QStringLiteral("chrome.exe"), {root_});
  auto holder = std::make_unique<ictest::DatabaseHolder>(history);
  ASSERT_TRUE(holder->ok());
  page.RetryHooks.End = [&](TBrowserSet s) {
    Close_Running_Browsers(s, 1000);
    holder.reset();
  };
  boxes.Answer(6);
  int asked = 0;
  RetryWhenAsked(&asked);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  win::ResetProgramFolders();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(page.LastDelete().Clean());
  webtest::ExpectSound(history);
  EXPECT_EQ(Db(history).One(QStringLiteral("SELECT count(*) FROM visits")), QStringLiteral("0"));
  EXPECT_GT(Db(history).One(QStringLiteral("SELECT count(*) FROM keyword_search_terms")).toInt(), 0);
  EXPECT_TRUE(QFile::exists(history + QStringLiteral("-QX")));
  EXPECT_EQ(tree.TotalCount(), 0);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  // The other profiles keep their visits.
  EXPECT_GT(Db(ChromeHistory(QStringLiteral("Sam"))).One(QStringLiteral("SELECT count(*) FROM visits")).toInt(), 0);
  EXPECT_EQ(ids(places, "moz_historyvisits"), firefoxIds);
}

// The page places what its worker hands over in blocks; the tree it ends with is the one that
// placing each visit in reading order leaves, sorted as the page sorts: the same visits, the same
// parents, in the same order. Chains, gaps, openers, later referrers and a few thousand more,
// their ids far above the others' in Chromium's history and right after them in Firefox's, then
// a second lot at the same times: Chromium reads them in time order, so its list is placed in
// order with equal times side by side; Firefox reads the second lot after the first, far back
// in time, so its list is placed as it comes and sorted at the end.
TEST_F(WebPages, WebVisitsHandOverEqualsPlacingOneByOne) {
  QString error;
  const QString history = ChromeHistory();
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  ASSERT_TRUE(testkit::AddVisits(history, testkit::SchemaFamily::Chromium, testkit::ChromiumVisitCases(), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(history, testkit::SchemaFamily::Chromium,
                                 testkit::ManyVisits(testkit::SchemaFamily::Chromium, 6000, 2500), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(places, testkit::SchemaFamily::Firefox, testkit::FirefoxVisitCases(), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(places, testkit::SchemaFamily::Firefox,
                                 testkit::ManyVisits(testkit::SchemaFamily::Firefox, 6000, 2500, 2000), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(history, testkit::SchemaFamily::Chromium,
                                 testkit::ManyVisits(testkit::SchemaFamily::Chromium, 3000, 1000, 200000), &error))
      << error.toStdString();
  ASSERT_TRUE(testkit::AddVisits(places, testkit::SchemaFamily::Firefox,
                                 testkit::ManyVisits(testkit::SchemaFamily::Firefox, 3000, 1000, 9000), &error))
      << error.toStdString();
  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(false);
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(false);
  TForm_WebVisits page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  // Each node as "level|visit|parent visit|url|title|time|transition", in tree order.
  const auto shape = [](const VTreeStore& t) {
    QStringList out;
    t.ForEach([&](VNode n) {
      const auto* d = t.GetNodeData<TWebVisitNodeData>(n);
      const VNode p = t.GetParent(n);
      out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                 .arg(t.GetNodeLevel(n))
                 .arg(d->VisitID)
                 .arg(p ? t.GetNodeData<TWebVisitNodeData>(p)->VisitID : 0)
                 .arg(d->URL(), d->Title())
                 .arg(d->Stamp)
                 .arg(d->Transition);
    });
    return out;
  };
  for (const TBrowser browser : {browser_Chrome, browser_FireFox})
    for (const bool tree : {false, true}) {
      SCOPED_TRACE(std::string(browser == browser_FireFox ? "Firefox" : "Chrome") + (tree ? " tree" : " list"));
      const QString folder = browser == browser_FireFox ? QStringLiteral("\\k3m9x2qa.default-release") : QStringLiteral("\\Default");
      for (int i = 0; i < page.ComboBox_MultiUser->count(); ++i) {
        const TBrowserProfile& p = profiles_->Profiles.at(page.ComboBox_MultiUser->itemData(i).toInt());
        if (p.Browser == browser && p.FullFolder.endsWith(folder))
          page.ComboBox_MultiUser->setCurrentIndex(i);
      }
      (tree ? page.MenuItem_Filter_Tree : page.MenuItem_Filter_List)->trigger();
      Ready(page);
      ASSERT_EQ(page.SelectedProfile()->Browser, browser);
      ASSERT_EQ(page.TreeView(), tree);
      EXPECT_EQ(page.Visits->List_In_Time_Order(), !tree && browser == browser_Chrome);

      VTreeStore one;
      TWebVisit visits(&one, profiles_.get());
      const TWebVisitRead read = visits.Search(*page.SelectedProfile(), tree);
      ASSERT_FALSE(read.Failed);
      ASSERT_GT(read.Count, 9000);
      one.OnCompareNodes = page.Tree->Store().OnCompareNodes;
      one.SortTree(0, TSortDirection::sdDescending);
      const VTreeStore& shown = page.Tree->Store();
      EXPECT_EQ(shown.TotalCount(), read.Count);
      EXPECT_EQ(shown.RootNodeCount(), one.RootNodeCount());
      EXPECT_EQ(webtest::Lines(shape(shown)), webtest::Lines(shape(one)));
    }
}

// A profile that cannot be read says so instead of "nothing found".
TEST_F(WebPages, WebVisitsNamesAnUnreadableProfile) {
  QFile f(ChromeHistory());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("just text");
  f.close();
  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(false);
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(false);
  TForm_WebVisits page(nullptr, profiles_.get());
  page.show();
  Ready(page);
  for (int i = 0; i < page.ComboBox_MultiUser->count(); ++i) {
    const TBrowserProfile& p = profiles_->Profiles.at(page.ComboBox_MultiUser->itemData(i).toInt());
    if (p.Browser == browser_Chrome && p.FullFolder.endsWith(QLatin1String("\\Default")))
      page.ComboBox_MultiUser->setCurrentIndex(i);
  }
  Ready(page);
  ASSERT_EQ(page.SelectedProfile()->Browser, browser_Chrome);
  EXPECT_FALSE(page.ReadNotes().Unreadable.isEmpty());
  EXPECT_TRUE(page.Label_Total->text().contains(page.ReadNotes().Unreadable.first())) << page.Label_Total->text().toStdString();
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
}

// The rows of a page's list whose cell `column` holds `text`.
template <class Page>
QList<VNode> RowsWith(const Page& page, int column, const QString& text) {
  QList<VNode> out;
  const VTreeStore& tree = page.Tree->Store();
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (page.Cell_Text(n, column) == text)
      out << n;
  return out;
}

QStringList VisibleTexts(const TForm_WebData& page, const std::function<QString(VNode)>& text) {
  QStringList out;
  const VTreeStore& tree = page.Tree->Store();
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (tree.IsVisible(n))
      out << text(n);
  out.sort();
  return out;
}

// A table's rows but those of the named tables ("table|cells"), for "nothing else changed".
QStringList OtherRows(const QString& file, const QStringList& tables) {
  QStringList out;
  for (const QString& row : Db(file).Content())
    if (!tables.contains(row.section(QLatin1Char('|'), 0, 0)))
      out << row;
  return out;
}

QByteArray Bytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The downloads page: the cells, the hidden column and its item, hide local files, the text
// filter, the target folder (mapped to the tree, kept in case, only existing local folders),
// and the delete that leaves every other row, with its backup made once.
TEST_F(WebPages, DownloadsAsANewUserWould) {
  Form_Options->CheckBox_MultiUser_Downloads->setChecked(false);
  const QString history = ChromeHistory();
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  QString error;
  ASSERT_TRUE(testkit::AddChromiumDownloadCases(history, &error)) << error.toStdString();
  ASSERT_TRUE(testkit::AddFirefoxDownloadCases(places, &error)) << error.toStdString();
  {
    // A target written in other letter cases, and one on another machine.
    testkit::BrowserDb db(history);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE downloads SET target_path = 'c:\\USERS\\alex\\downloads\\longer.txt' WHERE id = 103")));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE downloads SET target_path = '\\\\server\\share\\five.txt' WHERE id = 102")));
  }
  TForm_WebDownloads page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  VTreeStore& tree = page.Tree->Store();
  {
    VTreeStore other;
    TWebDownloads engine(&other, profiles_.get());
    EXPECT_EQ(tree.TotalCount(), int(engine.Read({QStringLiteral("Alex")}).Rows.size()));
  }
  EXPECT_TRUE(page.Label_Total->text().contains(QString::number(tree.TotalCount()))) << page.Label_Total->text().toStdString();

  // The cells of the cases: 64-bit sizes, seconds up to 300 and minutes above, nothing
  // without metadata; the opened-in-browser column only after its item.
  const struct {
    const char* file;
    TBrowser browser;
    int column;
    QString text;
  } cells[] = {
      {"disk.iso", browser_Chrome, 2, FormatSizeText(MESSAGE_BYTES, 3LL << 30)},
      {"disk.iso", browser_Chrome, 4, QStringLiteral("0.01 ") + MESSAGE_SECONDS},
      {"five.txt", browser_Chrome, 4, QStringLiteral("300.00 ") + MESSAGE_SECONDS},
      {"longer.txt", browser_Chrome, 4, QStringLiteral("5.02 ") + MESSAGE_MINUTES},
      {"a+b.zip", browser_FireFox, 2, FormatSizeText(MESSAGE_BYTES, 4LL << 30)},
      {"a+b.zip", browser_FireFox, 1, QStringLiteral("https://dl.example.com/f901")},
      {"c.txt", browser_FireFox, 4, QString()},
      {"d.txt", browser_FireFox, 1, QString()},
      {"disk.iso", browser_Chrome, 5, QString()},
  };
  for (const auto& c : cells) {
    const QList<VNode> rows = RowsWith(page, 0, QLatin1String(c.file));
    ASSERT_EQ(rows.size(), 1) << c.file;
    EXPECT_EQ(tree.GetNodeData<TWebDownloadsNodeData>(rows[0])->Browser, c.browser) << c.file;
    EXPECT_EQ(page.Cell_Text(rows[0], c.column), c.text) << c.file << " " << c.column;
  }
  EXPECT_NE(FormatSizeText(MESSAGE_BYTES, 3LL << 30), FormatSizeText(MESSAGE_BYTES, 0));
  EXPECT_FALSE(tree.Columns().at(5).Visible);
  page.MenuItem_Filter_ShowOpenedInBrowser->trigger();
  EXPECT_TRUE(tree.Columns().at(5).Visible);
  EXPECT_GT(tree.Columns().at(0).Width, 0);
  page.MenuItem_Filter_ShowOpenedInBrowser->trigger();
  EXPECT_FALSE(tree.Columns().at(5).Visible);

  // Hide local files: the Chromium download from a local page goes, Firefox keeps its rows.
  const int all = tree.TotalCount();
  page.MenuItem_Filter_HideLocalFiles->trigger();
  Ready(page);
  EXPECT_EQ(tree.TotalCount(), all - 1);
  EXPECT_TRUE(RowsWith(page, 0, QStringLiteral("local.txt")).isEmpty());
  EXPECT_EQ(RowsWith(page, 0, QStringLiteral("d.txt")).size(), 1);
  page.MenuItem_Filter_HideLocalFiles->trigger();
  Ready(page);
  EXPECT_EQ(tree.TotalCount(), all);

  // The text filter searches the address and the target.
  const auto file = [&](VNode n) { return tree.GetNodeData<TWebDownloadsNodeData>(n)->FileName; };
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("my dir"));
  EXPECT_EQ(VisibleTexts(page, file), QStringList{QStringLiteral("a+b.zip")});
  page.CurvyEdit_Filter->clear();
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("DL.example.com/f90"));
  EXPECT_EQ(VisibleTexts(page, file), (QStringList{QStringLiteral("a+b.zip"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
  page.CurvyEdit_Filter->clear();

  // Open target folder: the tree's folder whatever the letter case, never one that is not
  // there or lies on another machine.
  QStringList opened;
  page.OpenFolder = [&](const QString& folder, QString*) {
    opened << folder;
    return true;
  };
  const QString downloads = win::HostPathOf(QStringLiteral("C:\\Users\\Alex\\Downloads"));
  ASSERT_TRUE(QFileInfo(downloads).isDir());
  const struct {
    const char* file;
    TBrowser browser;
    bool opens;
  } targets[] = {
      {"disk.iso", browser_Chrome, true},
      {"longer.txt", browser_Chrome, true},    // c:\USERS\alex\downloads
      {"b.txt", browser_FireFox, true},        // from file:///C:/Users/Alex/Downloads/b.txt
      {"five.txt", browser_Chrome, false},     // \\server\share
      {"a+b.zip", browser_FireFox, false},     // C:\Users\Alex\My Dir is not there
  };
  // A right click on a row selects it and pops the row menu up.
  {
    const VNode n = RowsWith(page, 0, QStringLiteral("disk.iso")).value(0);
    ASSERT_TRUE(n);
    page.Tree->ScrollIntoView(n, true);
    page.Tree->UpdateLayout();
    QTest::mouseClick(page.Tree->viewport(), Qt::RightButton, {}, page.Tree->GetDisplayRect(n).center());
    EXPECT_TRUE(tree.Selected(n));
    QTRY_VERIFY(page.AdvPopupMenu_Downloads->isVisible());
    page.AdvPopupMenu_Downloads->close();
  }
  TScriptedBoxes boxes;
  std::size_t shown = 0;
  for (const auto& t : targets) {
    const QList<VNode> rows = RowsWith(page, 0, QLatin1String(t.file));
    ASSERT_EQ(rows.size(), 1) << t.file;
    tree.ClearSelection();
    tree.SetSelected(rows[0], true);
    opened.clear();
    page.MenuItem_OpenDir->trigger();
    EXPECT_EQ(opened, t.opens ? QStringList{downloads} : QStringList()) << t.file;
    EXPECT_EQ(boxes.Shown().size(), shown + (t.opens ? 0 : 1)) << t.file;
    shown = boxes.Shown().size();
  }
  ASSERT_EQ(shown, 2u);
  EXPECT_TRUE(boxes.Shown()[0].text.contains(QLatin1String("\\\\server\\share\\five.txt"))) << boxes.Shown()[0].text.toStdString();
  EXPECT_TRUE(boxes.Shown()[1].text.contains(QLatin1String("My Dir"))) << boxes.Shown()[1].text.toStdString();
  // A folder that is there but no file manager could show: the box gives the reason, not "missing".
  {
    const QString why = QStringLiteral("the program runs as root and no desktop user is known");
    page.OpenFolder = [&](const QString&, QString* refusal) {
      *refusal = why;
      return false;
    };
    tree.ClearSelection();
    tree.SetSelected(RowsWith(page, 0, QStringLiteral("disk.iso")).value(0), true);
    page.MenuItem_OpenDir->trigger();
    ASSERT_EQ(boxes.Shown().size(), 3u);
    const QString text = boxes.Shown()[2].text;
    EXPECT_TRUE(text.contains(why)) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("C:\\Users\\Alex\\Downloads"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(FormatMessageHtml(MESSAGEHTML_DOWNLOADS_FOLDER_NOTOPENED, {QString()}))) << text.toStdString();
  }

  // The delete: the download tables and annotations go, every other row stays.
  const QStringList chromium = {QStringLiteral("downloads"), QStringLiteral("downloads_url_chains"), QStringLiteral("downloads_slices")};
  const QStringList historyOthers = OtherRows(history, chromium);
  const QStringList placesOthers = OtherRows(places, {QStringLiteral("moz_annos")});
  const QString bookmarks = Db(places).One(QStringLiteral("SELECT count(*) FROM moz_bookmarks"));
  // A place Firefox committed to its log only: the delete keeps it.
  ASSERT_TRUE(testkit::LeaveCommittedWal(
      places, QStringLiteral("INSERT INTO moz_places(id, url, guid, url_hash) VALUES (950, 'https://wal.example/', 'walplace0001', 950)"),
      &error))
      << error.toStdString();
  boxes.Answer(6);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  ASSERT_EQ(boxes.Shown().size(), 5u);
  EXPECT_TRUE(boxes.Shown()[3].question);
  EXPECT_TRUE(boxes.Shown()[3].text.contains(MESSAGE_TOOLBARS_FILTER_FIREFOX)) << boxes.Shown()[3].text.toStdString();
  ExpectDoneWithBackups(boxes.Shown()[4].text, page.LastDelete());
  EXPECT_TRUE(page.LastDelete().Clean());
  for (const QString& f : {history, places})
    webtest::ExpectSound(f);
  for (const QString& t : chromium)
    EXPECT_EQ(Db(history).One(QStringLiteral("SELECT count(*) FROM ") + t), QStringLiteral("0")) << t.toStdString();
  EXPECT_EQ(Db(places).Column(QStringLiteral("SELECT place_id, content FROM moz_annos")), QStringList{QStringLiteral("901|kept")});
  EXPECT_EQ(OtherRows(history, chromium), historyOthers);
  EXPECT_EQ(OtherRows(places, {QStringLiteral("moz_annos")}).filter(QRegularExpression(QStringLiteral("^(?!moz_places\\|950\\|)"))),
            placesOthers);
  EXPECT_EQ(Db(places).One(QStringLiteral("SELECT url FROM moz_places WHERE id = 950")), QStringLiteral("https://wal.example/"));
  EXPECT_EQ(Db(places).One(QStringLiteral("SELECT count(*) FROM moz_bookmarks")), bookmarks);
  EXPECT_NE(bookmarks, QStringLiteral("0"));
  EXPECT_EQ(tree.TotalCount(), 0);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());

  // The backup holds what was there before; a later delete keeps it as it is.
  const QString backup = history + QStringLiteral("-QX");
  EXPECT_EQ(Db(backup).One(QStringLiteral("SELECT count(*) FROM downloads WHERE id BETWEEN 101 AND 104")), QStringLiteral("4"));
  const QByteArray first = Bytes(backup);
  {
    testkit::BrowserDb db(history);
    ASSERT_TRUE(db.exec(QStringLiteral("ATTACH '%1' AS b").arg(QString(backup).replace(QLatin1Char('\''), QStringLiteral("''")))));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO downloads SELECT * FROM b.downloads WHERE id = 101")));
    ASSERT_TRUE(db.exec(QStringLiteral("DETACH b")));
  }
  page.MenuItem_RefreshClick();
  Ready(page);
  ASSERT_EQ(tree.TotalCount(), 1);
  boxes.Answer(6);
  page.ToskButton_DeleteClick();
  Ready(page);
  EXPECT_TRUE(page.LastDelete().Clean());
  EXPECT_EQ(Db(history).One(QStringLiteral("SELECT count(*) FROM downloads")), QStringLiteral("0"));
  EXPECT_EQ(Bytes(backup), first);
}

// The form-data page: its row texts (Firefox's entries, autofill, Edge's site), the zero date,
// the text filter over site, field and value, the first-use box once per run, and the delete
// that leaves the search bar's entries and every other table.
TEST_F(WebPages, FormDataAsANewUserWould) {
  Form_Options->CheckBox_MultiUser_BrowserData->setChecked(false);
  ASSERT_TRUE(Form_Options->CheckBox_Other_Info_WebFormData->isChecked());
  const QString edgeWeb =
      ProfileFolder(testkit::BrowserKind::Edge, QStringLiteral("Alex"), QStringLiteral("Default")) + QStringLiteral("/Web Data");
  const QString chromeWeb =
      ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Default")) + QStringLiteral("/Web Data");
  const QString forms = FirefoxFile(QStringLiteral("formhistory.sqlite"));
  QString error;
  ASSERT_TRUE(testkit::AddEdgeAutofillExtended(edgeWeb, &error)) << error.toStdString();
  {
    testkit::BrowserDb db(chromeWeb);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE autofill SET date_last_used = 0 WHERE name = 'city'")));
  }

  // The first-use box: shown once per run while its option is on. Unticked, the option stays.
  TForm_WebData::Forget_FirstUse_ForTests();
  int boxesShown = 0;
  bool untick = true;
  QString boxText;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [&] {
    if (auto* d = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget())) {
      ++boxesShown;
      boxText = d->HTMLabel_Top->HTMLText();
      if (untick)
        d->CheckBox1->setChecked(false);
      QTest::mouseClick(d->Button_Ok, Qt::LeftButton);
    }
  });
  poll->start(20);
  auto page = std::make_unique<TForm_WebFormData>(nullptr, profiles_.get());
  page->resize(1000, 640);
  page->show();
  Ready(*page);
  QTRY_COMPARE_WITH_TIMEOUT(boxesShown, 1, 5000);
  EXPECT_EQ(boxText, MESSAGEHTML_WEBFORMDATA_TUTORIAL);
  EXPECT_TRUE(Form_Options->CheckBox_Other_Info_WebFormData->isChecked());
  page->hide();
  page->show();
  QTest::qWait(400);
  EXPECT_EQ(boxesShown, 1);
  // A new page of the same run does not show it again.
  page = std::make_unique<TForm_WebFormData>(nullptr, profiles_.get());
  page->resize(1000, 640);
  page->show();
  Ready(*page);
  QTest::qWait(400);
  EXPECT_EQ(boxesShown, 1);
  // The next run shows it; left ticked, it switches the option off.
  TForm_WebData::Forget_FirstUse_ForTests();
  untick = false;
  page = std::make_unique<TForm_WebFormData>(nullptr, profiles_.get());
  page->resize(1000, 640);
  page->show();
  Ready(*page);
  QTRY_COMPARE_WITH_TIMEOUT(boxesShown, 2, 5000);
  EXPECT_FALSE(Form_Options->CheckBox_Other_Info_WebFormData->isChecked());
  delete poll;
  VTreeStore& tree = page->Tree->Store();

  // The row texts of each kind.
  const QString ff = QString(MESSAGE_WEBFORMDATA_TYP_FF_FORMHISTORY_DATA1)
                         .replace(QLatin1String("%1"), QLatin1String("1"))
                         .replace(QLatin1String("%2"), QLatin1String("email"))
                         .replace(QLatin1String("%3"), QLatin1String("someone@example.com"));
  const auto autofill = [](const char* field, const char* value) {
    return QString(MESSAGE_WEBFORMDATA_TYP_AUTOFILL_DATA).replace(QLatin1String("%1"), QLatin1String(field)).replace(QLatin1String("%2"), QLatin1String(value));
  };
  const struct {
    QString text;
    TBrowser browser;
    int uses;   // column 1 of the first such row
  } rows[] = {
      {ff, browser_FireFox, 2},
      {autofill("email", "edge@example.com") + QStringLiteral(" ; mail.example.org"), browser_EdgeChrome, 0},
      {autofill("zip", "AB1 2CD") + QStringLiteral(" ; shop.example.net"), browser_EdgeChrome, 0},
      {autofill("name", "A. Person"), browser_Chrome, 4},
  };
  for (const auto& r : rows) {
    const QList<VNode> found = RowsWith(*page, 0, r.text);
    ASSERT_FALSE(found.isEmpty()) << r.text.toStdString();
    bool ofBrowser = false;
    for (VNode n : found)
      ofBrowser |= tree.GetNodeData<TWebFormDataNodeData>(n)->Browser == r.browser;
    EXPECT_TRUE(ofBrowser) << r.text.toStdString();
    EXPECT_EQ(page->Cell_Text(found[0], 1), r.uses ? QString::number(r.uses) : QString()) << r.text.toStdString();
  }
  EXPECT_TRUE(RowsWith(*page, 0, autofill("searchbar-history", "weather tomorrow")).isEmpty());
  EXPECT_TRUE(RowsWith(*page, 0, QString(MESSAGE_WEBFORMDATA_TYP_FF_FORMHISTORY_DATA1)
                                     .replace(QLatin1String("%1"), QLatin1String("1"))
                                     .replace(QLatin1String("%2"), QLatin1String("searchbar-history"))
                                     .replace(QLatin1String("%3"), QLatin1String("weather tomorrow")))
                  .isEmpty());
  // Chrome's city was never used: the zero date, with its four-digit year.
  int zero = 0;
  for (VNode n : RowsWith(*page, 0, autofill("city", "Springfield")))
    if (const auto* d = tree.GetNodeData<TWebFormDataNodeData>(n); d->Browser == browser_Chrome && d->LastUsed == 0) {
      ++zero;
      EXPECT_TRUE(page->Cell_Text(n, 2).contains(QLatin1String("1899"))) << page->Cell_Text(n, 2).toStdString();
    }
  EXPECT_EQ(zero, 1);

  // The filter: the site, the field or the value.
  const auto text = [&](VNode n) { return page->Cell_Text(n, 0); };
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("SHOP.example"));
  EXPECT_EQ(VisibleTexts(*page, text), QStringList{rows[2].text});
  page->CurvyEdit_Filter->clear();
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("springfield"));
  for (const QString& t : VisibleTexts(*page, text))
    EXPECT_TRUE(t.contains(QLatin1String("Springfield"))) << t.toStdString();
  EXPECT_TRUE(page->Label_Total->text().contains(QLatin1Char('('))) << page->Label_Total->text().toStdString();
  page->CurvyEdit_Filter->clear();

  // The delete: autofill, Edge's extended rows and the form history go; the search bar stays.
  const QStringList tables = {QStringLiteral("autofill"), QStringLiteral("autofill_edge_extended"), QStringLiteral("moz_formhistory")};
  const QStringList chromeOthers = OtherRows(chromeWeb, tables), edgeOthers = OtherRows(edgeWeb, tables),
                    formsOthers = OtherRows(forms, tables);
  // A search-bar term Firefox committed to its log only: the delete keeps it.
  ASSERT_TRUE(testkit::LeaveCommittedWal(
      forms,
      QStringLiteral("INSERT INTO moz_formhistory(fieldname, value, timesUsed, firstUsed, lastUsed, guid) "
                     "VALUES ('searchbar-history', 'wal term', 1, 1705900000000000, 1705900000000000, 'walterm00001')"),
      &error))
      << error.toStdString();
  TScriptedBoxes boxes;
  boxes.Answer(6);
  QTest::mouseClick(page->ToskButton_Delete, Qt::LeftButton);
  Ready(*page);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[0].text.startsWith(MESSAGE_WEBFORMDATA_SURETODELETE));
  ExpectDoneWithBackups(boxes.Shown()[1].text, page->LastDelete());
  EXPECT_TRUE(page->LastDelete().Clean());
  for (const QString& f : {chromeWeb, edgeWeb, forms})
    webtest::ExpectSound(f);
  EXPECT_EQ(Db(chromeWeb).One(QStringLiteral("SELECT count(*) FROM autofill")), QStringLiteral("0"));
  EXPECT_EQ(Db(edgeWeb).One(QStringLiteral("SELECT count(*) FROM autofill_edge_extended")), QStringLiteral("0"));
  EXPECT_EQ(Db(forms).Column(QStringLiteral("SELECT fieldname, value FROM moz_formhistory ORDER BY id")),
            (QStringList{QStringLiteral("searchbar-history|weather tomorrow"), QStringLiteral("searchbar-history|wal term")}));
  EXPECT_EQ(OtherRows(chromeWeb, tables), chromeOthers);
  EXPECT_EQ(OtherRows(edgeWeb, tables), edgeOthers);
  EXPECT_EQ(OtherRows(forms, tables), formsOthers);
  for (const QString& backup : {chromeWeb + QStringLiteral("-QX"), edgeWeb + QStringLiteral("-QX"),
                                FirefoxFile(QStringLiteral("formhistory-QX.sqlite"))})
    EXPECT_TRUE(QFile::exists(backup)) << backup.toStdString();
  EXPECT_EQ(tree.TotalCount(), 0);
  EXPECT_TRUE(page->Panel_NothingFound->isVisible());

  // A later delete keeps the first backup as it is.
  const QByteArray backup = Bytes(chromeWeb + QStringLiteral("-QX"));
  {
    testkit::BrowserDb db(chromeWeb);
    ASSERT_TRUE(db.insert(QStringLiteral("autofill"), {{QStringLiteral("name"), QStringLiteral("email")},
                                                       {QStringLiteral("value"), QStringLiteral("later@example.com")},
                                                       {QStringLiteral("count"), 1}}) >= 0)
        << db.error().toStdString();
  }
  page->MenuItem_RefreshClick();
  Ready(*page);
  ASSERT_EQ(tree.TotalCount(), 1);
  boxes.Answer(6);
  page->ToskButton_DeleteClick();
  Ready(*page);
  EXPECT_TRUE(page->LastDelete().Clean());
  EXPECT_EQ(Db(chromeWeb).One(QStringLiteral("SELECT count(*) FROM autofill")), QStringLiteral("0"));
  EXPECT_EQ(Bytes(chromeWeb + QStringLiteral("-QX")), backup);
}

// The first-use box comes once per run and page, though a page that is not kept is made afresh
// on every visit; the person kept it on ("show again" left unticked), yet it does not return.
TEST_F(WebPages, TheFirstUseBoxComesOncePerRunAndPage) {
  TForm_WebData::Forget_FirstUse_ForTests();
  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(true);
  Form_Options->CheckBox_Other_Info_Logins->setChecked(true);
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(false);
  QStringList shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget())) {
      shown << d->HTMLabel_Top->HTMLText();
      d->CheckBox1->setChecked(false);
      QTest::mouseClick(d->Button_Ok, Qt::LeftButton);
    }
  });
  poll.start(20);
  auto visit = [&](TForm_WebData* page) {
    std::unique_ptr<TForm_WebData> owner(page);
    page->show();
    Ready(*page);
    QTest::qWait(400);
  };
  visit(new TForm_WebVisits(nullptr, profiles_.get()));
  visit(new TForm_WebVisits(nullptr, profiles_.get()));
  EXPECT_EQ(shown, QStringList{MESSAGEHTML_WEBVISITS_TUTORIAL});
  EXPECT_TRUE(Form_Options->CheckBox_Other_Info_WebVisits->isChecked());
  visit(new TForm_WebLogIns(nullptr, profiles_.get()));
  visit(new TForm_WebLogIns(nullptr, profiles_.get()));
  EXPECT_EQ(shown, (QStringList{MESSAGEHTML_WEBVISITS_TUTORIAL, MESSAGEHTML_LOGINS_TUTORIAL}));
  TForm_WebData::Forget_FirstUse_ForTests();
}

// Runs the page's texts in a language, English again afterwards.
void InLanguage(const char* language, const std::function<void()>& run) {
  ProjectMessages_Reset();
  UI_LanguageName = QLatin1String(language);
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
  run();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
}

// The stored-data column: the user name in the clear as the translation words it, an address
// profile's parts, else the size, also "0 Bytes"; filter and sort go by the user name, and the
// list has the page's menu (check all, uncheck all, refresh) at a right click on a row.
TEST_F(WebPages, LogInsShowFilterAndSortByTheUserName) {
  Form_Options->CheckBox_MultiUser_LogIns->setChecked(false);
  Form_Options->CheckBox_Other_Info_Logins->setChecked(false);
  ASSERT_TRUE(testkit::AddChromiumLogInCases(ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Default"))));
  TWebLogInsNodeData named, unnamed, profile, empty;
  named.LoginName = QStringLiteral("ann@example.com");
  named.DataSize = unnamed.DataSize = 34;
  profile.Kind = empty.Kind = kind_Profile;
  profile.FullName = QStringLiteral("Ann Two");
  profile.ZipCode = QStringLiteral("Z9");
  const struct {
    const char* language;
    const TWebLogInsNodeData* row;
    const char* text;
  } cases[] = {
      {"en-us", &named, "User name: ann@example.com"}, {"de-de", &named, "Benutzername: ann@example.com"},
      {"en-us", &unnamed, "34 Bytes"},                 {"en-us", &profile, "Ann Two ; Z9"},
      {"en-us", &empty, "0 Bytes"},
  };
  for (const auto& c : cases)
    InLanguage(c.language, [&] { EXPECT_EQ(TForm_WebLogIns::StoredDataText(*c.row).toStdString(), c.text) << c.language; });

  TForm_WebLogIns page(nullptr, profiles_.get());
  page.resize(1000, 640);
  page.show();
  Ready(page);
  VTreeStore& tree = page.Tree->Store();
  QStringList names;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (const QString& name = tree.GetNodeData<TWebLogInsNodeData>(n)->LoginName; !name.isEmpty()) {
      names << name;
      EXPECT_EQ(TForm_WebLogIns::StoredDataText(*tree.GetNodeData<TWebLogInsNodeData>(n)),
                FormatMessageText(MESSAGE_WEBFORMDATA_TYP_LOGIN_DATA, {name}));
    }
  ASSERT_FALSE(names.isEmpty());

  // The filter finds the user name, not the words of the column's text.
  QTest::keyClicks(page.CurvyEdit_Filter, names[0].toUpper());
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TWebLogInsNodeData>(n);
    EXPECT_EQ(tree.IsVisible(n), d->LoginName.contains(names[0], Qt::CaseInsensitive) || d->URL.contains(names[0], Qt::CaseInsensitive));
  }
  page.CurvyEdit_Filter->clear();
  QTest::keyClicks(page.CurvyEdit_Filter, MESSAGE_BYTES);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  page.CurvyEdit_Filter->clear();

  // Sorted by the stored-data column: by user name.
  tree.SortTree(2, TSortDirection::sdAscending);
  QString last;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const QString& name = tree.GetNodeData<TWebLogInsNodeData>(n)->LoginName;
    EXPECT_LE(CompareTextsNoCase(last, name), 0) << name.toStdString();
    last = name;
  }

  // A right click on a row: the list's menu; its check all reaches every row.
  const VNode first = tree.GetFirst();
  page.Tree->ScrollIntoView(first, true);
  page.Tree->UpdateLayout();
  QTest::mouseClick(page.Tree->viewport(), Qt::RightButton, {}, page.Tree->GetDisplayRect(first).center());
  QTRY_VERIFY(page.AdvPopupMenu_LogIns->isVisible());
  int items = 0;
  for (QAction* a : page.AdvPopupMenu_LogIns->actions())
    items += !a->isSeparator();
  EXPECT_EQ(items, 3);
  page.MenuItem_CheckAll->trigger();
  page.AdvPopupMenu_LogIns->close();
  EXPECT_EQ(page.CheckedCount(), tree.TotalCount());
  EXPECT_TRUE(page.ToskButton_Delete->isEnabled());

  // One checked row: the question counts it as one.
  page.MenuItem_UncheckAll->trigger();
  ClickCheckBox(page.Tree, first);
  TScriptedBoxes boxes;
  boxes.Answer(7);
  page.ToskButton_DeleteClick();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(boxes.Shown()[0].text.contains(QLatin1String("1 checked row will be deleted."))) << boxes.Shown()[0].text.toStdString();
  EXPECT_FALSE(boxes.Shown()[0].text.contains(MESSAGE_LOGINS_DELETE_HIDDEN.left(8))) << boxes.Shown()[0].text.toStdString();
}

// The first-use box of the visited pages comes once the first read has ended, titled with the
// page's breadcrumb text in the language of the run, and not after the next read; the delete
// question names the profile chosen, another user's too; the tree's column fills the width after
// each read.
TEST_F(WebPages, WebVisitsFirstUseBoxQuestionAndColumn) {
  TForm_WebData::Forget_FirstUse_ForTests();
  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(true);
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(true);
  InLanguage("de-de", [&] {
    TForm_WebVisits page(nullptr, profiles_.get());
    struct Seen {
      QString title, top;
      int rows = -1;
      bool reading = true;
    };
    std::vector<Seen> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget())) {
        seen.push_back({d->windowTitle(), d->Label_Top->text(), page.Tree->Store().TotalCount(), page.IsBusy()});
        QTest::mouseClick(d->Button_Ok, Qt::LeftButton);
      }
    });
    poll.start(20);
    page.resize(1000, 640);
    page.show();
    Ready(page);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t(1), 5000);
    EXPECT_EQ(seen[0].title, QStringLiteral("Besuchte Seiten"));
    EXPECT_EQ(seen[0].top, QStringLiteral("Besuchte Seiten"));
    EXPECT_FALSE(seen[0].reading);
    EXPECT_EQ(seen[0].rows, page.Tree->Store().TotalCount());
    EXPECT_GT(seen[0].rows, 0);

    // The tree view: a new read, no second box, its one column as wide as the list allows.
    page.MenuItem_Filter_Tree->trigger();
    Ready(page);
    QTest::qWait(300);
    EXPECT_EQ(seen.size(), 1u);
    const VTreeStore& tree = page.Tree->Store();
    ASSERT_EQ(tree.Columns().size(), 1);
    EXPECT_EQ(tree.Columns().at(0).Width, page.Tree->width() - 28);

    // Sam's profile: the question names Sam's profile.
    for (int i = 0; i < page.ComboBox_MultiUser->count(); ++i)
      if (profiles_->Profiles.at(page.ComboBox_MultiUser->itemData(i).toInt()).UserName == QLatin1String("Sam")) {
        page.ComboBox_MultiUser->setCurrentIndex(i);
        break;
      }
    Ready(page);
    ASSERT_EQ(page.SelectedProfile()->UserName, QStringLiteral("Sam"));
    const TBrowserProfile sam = *page.SelectedProfile();
    TScriptedBoxes boxes;
    boxes.Answer(7);
    page.ToskButton_DeleteClick();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(MESSAGE_WEBSITES_SURETODELETE));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(WebUserText(sam.UserName, sam.DisplayName).toHtmlEscaped()))
        << boxes.Shown()[0].text.toStdString();
  });
  TForm_WebData::Forget_FirstUse_ForTests();
}

// The delete's worker gets what it deletes before it starts: header clicks that sort the list
// again and again while 100,000 addresses are deleted change nothing of what it does. The list
// is hidden meanwhile and the filter box shows the skin's search picture.
TEST_F(WebPages, AHeaderClickDuringADeleteOfManyRows) {
  Form_Options->CheckBox_MultiUser_WebSites->setChecked(false);
  QString error;
  ASSERT_TRUE(testkit::AddVisits(ChromeHistory(), testkit::SchemaFamily::Chromium,
                                 testkit::ManyVisits(testkit::SchemaFamily::Chromium, 100000, 100000), &error))
      << error.toStdString();
  TForm_Websites page(nullptr, profiles_.get());
  page.MenuItem_Filter_CompactView->setChecked(false);   // a row per address
  page.resize(1000, 640);
  page.show();
  ASSERT_EQ(page.CurvyEdit_Filter->actions().size(), 1);
  EXPECT_FALSE(page.CurvyEdit_Filter->actions()[0]->icon().isNull());
  QTRY_VERIFY_WITH_TIMEOUT(!page.IsBusy() && page.Label_Total->text() != MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT, 600000);
  VTreeStore& tree = page.Tree->Store();
  ASSERT_GT(tree.TotalCount(), 100000);
  QHeaderView* header = page.Tree->HeaderView();
  int clicks = 0, sorts = 0;
  page.Tree->OnHeaderClick = [&sorts, inner = page.Tree->OnHeaderClick](TVTHeader& h, const TVTHeaderHitInfo& hit) {
    ++sorts;
    inner(h, hit);
  };
  bool listShown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!page.IsBusy() || page.Label_Total->text() != MESSAGE_ZV20_CLEANER_STATUS_DELETE)
      return;
    listShown |= page.Tree->isVisible();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(clicks % 2) + 20, header->height() / 2));
    ++clicks;
  });
  poll.start(1);
  TScriptedBoxes boxes;
  boxes.Answer(6);
  page.ToskButton_DeleteClick();
  QTRY_VERIFY_WITH_TIMEOUT(!page.IsBusy(), 600000);
  poll.stop();
  EXPECT_GT(clicks, 0);
  EXPECT_GT(sorts, 0);
  EXPECT_FALSE(listShown);
  EXPECT_TRUE(page.LastDelete().Clean());
  EXPECT_EQ(Db(ChromeHistory()).One(QStringLiteral("SELECT count(*) FROM urls")), QStringLiteral("0"));
  EXPECT_GT(Db(ChromeHistory(QStringLiteral("Sam"))).One(QStringLiteral("SELECT count(*) FROM urls")).toInt(), 0);
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    EXPECT_TRUE(tree.GetNodeData<TWebSitesNodeData>(n)->IsBookmark || tree.GetNodeData<TWebSitesNodeData>(n)->UserName != QLatin1String("Alex"));
}

}  // namespace
