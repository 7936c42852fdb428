// The internet-trace page driven as a person drives it, on a copy of the demo system.
#include "browsers/nogui_IC2_dispatch.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "platform/win/paths.h"
#include "tests/browsers/ui/ic_page_fixture.h"
#include "testkit/stand_in.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

using namespace icpage;
using testkit::BrowserKind;
using testkit::TraceKind;

// Clicks the check box of a header row as the mouse does.
void ClickCheckBox(TVirtualDrawTree* tree, VNode n) {
  tree->UpdateLayout();
  const QRect r = tree->GetDisplayRect(n);
  ASSERT_TRUE(r.isValid());
  const int x = tree->Margin + tree->Store().GetNodeLevel(n) * tree->Indent + 4;
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(x, r.center().y()));
}

// Clicks the expand button at the right end of a header row.
void ClickExpandButton(TVirtualDrawTree* tree, VNode n) {
  tree->UpdateLayout();
  tree->viewport()->repaint();   // the button sits where the header rows were painted
  const QRect r = tree->GetDisplayRect(n);
  ASSERT_TRUE(r.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->viewport()->width() - 42 + 16, r.center().y()));
}

bool Checked(const VTreeStore& s, VNode n) {
  return VTreeStore::IsChecked(s.CheckState(n));
}

class ICPage : public ICPageTest {};

// ---- the whole job, start to end

TEST_F(ICPage, APersonSearchesKeepsSomeAndDeletesTheRest) {
  auto page = MakePage();
  ShowAndSearch(*page);
  ASSERT_EQ(page->LastSearchOutcome, TICRunOutcome::Complete);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();

  // The tree holds exactly the trace files the builder wrote for Alex, under their headers.
  QSet<QString> expected;
  for (const testkit::BuiltFile& f : manifest_->files)
    if (f.user == QLatin1String("Alex") && f.kind != TraceKind::None && f.kind != TraceKind::Passwords &&
        !InDisabledProfile(f))
      expected.insert(win::WindowsPathFromHost(Here(f.hostPath)).toUpper());
  QSet<QString> listed;
  for (VNode n : ItemsOf(found)) {
    const auto* d = RecOf(found, n);
    const VNode category = found.GetParent(n);
    ASSERT_TRUE(category);
    EXPECT_EQ(RecOf(found, category)->ObjectType, TInternetCleaner2::HeaderCategory(d->ObjectType));
    EXPECT_EQ(RecOf(found, found.GetParent(category))->Browser, d->Browser);
    if (ItemKindOf(*d) == TICItemKind::File)
      listed.insert(d->FullFileName().toUpper());
  }
  for (const QString& f : expected - listed)
    ADD_FAILURE() << "not listed: " << f.toStdString();
  for (const QString& f : listed - expected)
    ADD_FAILURE() << "listed but no trace: " << f.toStdString();
  EXPECT_EQ(page->CurrentStatus.Found_Objects, std::uint32_t(ItemsOf(found).size()));
  EXPECT_EQ(page->CurrentStatus.Checked_Objects, page->CurrentStatus.Found_Objects);
  EXPECT_TRUE(page->HTMLabel_Marked->HTMLText().contains(QString::number(page->CurrentStatus.Checked_Objects)));

  // Keep Edge and Chrome's cache: a click on their check boxes.
  TVirtualDrawTree* tree = page->VirtualDrawTree_IC;
  ClickCheckBox(tree, FindHeader(found, bt_EdgeChrome, bo_Any));
  EXPECT_FALSE(Checked(found, FindHeader(found, bt_EdgeChrome, bo_Any)));
  ClickExpandButton(tree, FindHeader(found, bt_Chrome, bo_Any));
  ASSERT_TRUE(found.Expanded(FindHeader(found, bt_Chrome, bo_Any)));
  ClickCheckBox(tree, FindHeader(found, bt_Chrome, bo_Cache));
  EXPECT_FALSE(Checked(found, FindHeader(found, bt_Chrome, bo_Cache)));
  EXPECT_EQ(found.CheckState(FindHeader(found, bt_Chrome, bo_Any)), TCheckState::csMixedNormal);

  // Trust the site of one Firefox cookie.
  QString site;
  for (VNode n : ItemsOf(found)) {
    const auto* d = RecOf(found, n);
    if (d->Browser == bt_FireFox && d->ObjectType == bo_Cookie && ItemKindOf(*d) == TICItemKind::Row) {
      found.SetSelected(n, true);
      site = d->Site();
      break;
    }
  }
  ASSERT_FALSE(site.isEmpty());
  page->AdvPopupMenu_ICPopup();
  ASSERT_TRUE(page->MenuItem_IC_MakeSafeCookies_ZV20->isEnabled());
  page->MenuItem_IC_MakeSafeCookies_ZV20->trigger();
  ASSERT_EQ(saved.size(), 1);
  const QString key = Trust_Key_Of_Site(site);
  for (VNode n : ItemsOf(found)) {
    if (RecOf(found, n)->ObjectType == bo_Cookie &&
        TInternetCleaner2::Normalize_CookieHost(RecOf(found, n)->Site()) == key) {
      EXPECT_FALSE(Checked(found, n));
    }
  }

  // The counters follow the checks.
  std::uint32_t checked = 0;
  for (VNode n : ItemsOf(found))
    checked += Checked(found, n);
  EXPECT_EQ(page->CurrentStatus.Checked_Objects, checked);
  const std::uint32_t foundBefore = page->CurrentStatus.Found_Objects;

  page->ToskButton_Delete->Click();
  EXPECT_EQ(page->LastDeleteOutcome, TICRunOutcome::Complete);
  EXPECT_FALSE(page->Running());
  EXPECT_EQ(navigationLocks, navigationUnlocks);

  // What was kept is still there, everything else is gone, and every database is sound.
  for (const testkit::BuiltFile& f : manifest_->files) {
    if (f.user != QLatin1String("Alex") || f.kind == TraceKind::None || f.kind == TraceKind::Passwords ||
        InDisabledProfile(f) || f.sqliteSideFile)
      continue;
    const bool kept = f.browser == BrowserKind::Edge || (f.browser == BrowserKind::Chrome && f.kind == TraceKind::Cache);
    if (kept) {
      EXPECT_TRUE(QFile::exists(Here(f.hostPath))) << f.hostPath.toStdString();
    } else if (f.kind == TraceKind::Cache) {
      EXPECT_FALSE(QFile::exists(Here(f.hostPath))) << f.hostPath.toStdString();
    }
  }
  QSet<QString> databases;
  for (const testkit::BuiltCookie& c : manifest_->cookies)
    databases.insert(Here(c.database));
  for (const QString& db : databases) {
    TSQLiteDatabase d(db, TSQLiteOpenMode::ReadOnly);
    EXPECT_EQ(d.IntegrityCheck(), QStringLiteral("ok")) << db.toStdString();
  }
  for (const testkit::BuiltCookie& c : manifest_->cookies) {
    if (c.user != QLatin1String("Alex") || c.browser != BrowserKind::Firefox)
      continue;
    bool off = false;
    for (const testkit::BuiltProfile& p : manifest_->profiles)
      off |= p.disabled && p.user == c.user && p.folderName == c.profile && p.browser == c.browser;
    TSQLiteDatabase d(Here(c.database), TSQLiteOpenMode::ReadOnly);
    const qint64 left = d.CountRows(QStringLiteral("SELECT * FROM moz_cookies WHERE id = ?"), {c.rowid});
    const bool trusted = TInternetCleaner2::Normalize_CookieHost(c.host) == key;
    EXPECT_EQ(left, (trusted || off) ? 1 : 0) << c.host.toStdString();
  }

  // The deleted view lists what went; the found view what stayed.
  const std::uint32_t deleted = page->CurrentStatus.Deleted_Objects;
  EXPECT_EQ(deleted, checked);
  EXPECT_EQ(page->CurrentStatus.Found_Objects, foundBefore - deleted);
  EXPECT_EQ(page->CurrentStatus.Checked_Objects, 0u);
  EXPECT_TRUE(FindHeader(found, bt_EdgeChrome, bo_Any));
  EXPECT_FALSE(FindHeader(found, bt_FireFox, bo_Cache));
  page->Show_DeletedObjects();
  EXPECT_TRUE(page->VirtualDrawTree_Deleted->isVisible());
  EXPECT_EQ(std::uint32_t(ItemsOf(page->VirtualDrawTree_Deleted->Store()).size()), deleted);
  EXPECT_TRUE(page->HTMLabel_Marked->HTMLText().startsWith(QString::number(deleted)));
  EXPECT_FALSE(FindHeader(page->VirtualDrawTree_Deleted->Store(), bt_EdgeChrome, bo_Any));

  // The trust list went to its file, and the usage counters grew by the engine's counts.
  QFile list(AppDir + QStringLiteral("/data/SafeCookies.txt"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(list.readAll()).contains(key, Qt::CaseInsensitive));
  EXPECT_EQ(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("Files_deleted")),
            qint64(page->IC->Stat_DeletedFiles));
  EXPECT_GT(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("Files_scanned")), 0);
  EXPECT_EQ(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("IC_TotalObjectsDeleted")),
            qint64(page->IC->Stat_DeletedFiles) + page->IC->Stat_DeletedDBEntries);
}

// ---- start-up and guards

TEST_F(ICPage, OnlyTheFirstShowingSearches) {
  auto searches = [this] {
    int n = 0;
    for (const auto& s : stats)
      n += s.first == QLatin1String("Files_scanned");
    return n;
  };
  auto page = MakePage();
  ShowAndSearch(*page);
  EXPECT_EQ(searches(), 1);
  page->hide();
  page->show();
  QTest::qWait(400);
  EXPECT_EQ(searches(), 1);

  // The start page's first scan calls the handler itself: that is the one search.
  auto second = MakePage();
  second->ToskThreadTimer_AutoStartSearch->SetEnabled(false);
  second->ToskThreadTimer_AutoStartSearchTimer();
  EXPECT_EQ(searches(), 2);
  second->show();
  QTest::qWait(400);
  EXPECT_EQ(searches(), 2);
}

TEST_F(ICPage, RunsRefuseToStartTwiceAndSearchSwitchesToTheFoundView) {
  auto page = MakePage();
  ShowAndSearch(*page);
  int nested = 0;
  onNavigation = [&](bool enabled) {
    if (enabled)
      return;
    // Pressed again while the run goes on: nothing starts.
    const int before = navigationLocks;
    page->AdvToolBarButton_IC_SearchClick();
    page->AdvToolBarButton_IC_DeleteClick();
    nested += navigationLocks - before;
    EXPECT_TRUE(page->ToskButton_Stop->isEnabled());
    EXPECT_FALSE(page->ToskButton_Search->isEnabled());
    EXPECT_FALSE(page->CurvyEdit_Filter->isEnabled());
    EXPECT_TRUE(page->ProgressBar_IC->isVisible());
  };
  page->Show_DeletedObjects();
  page->ToskButton_Search->Click();
  EXPECT_EQ(page->ComboBoxEx1->currentIndex(), 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(page->ProgressBar_IC->value(), page->ProgressBar_IC->maximum());
  EXPECT_FALSE(page->ProgressBar_IC->isVisible());

  // Nothing checked: Delete does nothing and says nothing.
  onNavigation = nullptr;
  UncheckNodes(page->VirtualDrawTree_IC, false);
  const int locks = navigationLocks;
  page->AdvToolBarButton_IC_DeleteClick();
  EXPECT_EQ(navigationLocks, locks);
  EXPECT_EQ(page->LastDeleteOutcome, TICRunOutcome::None);
  EXPECT_FALSE(page->ToskButton_Delete->isEnabled());
}

// ---- status

TEST_F(ICPage, SuccessOnlyAfterAWholeSearchThatFoundNothing) {
  for (const QString& user : {QStringLiteral("Alex"), QStringLiteral("Sam")})
    for (const char* dir : {"AppData/Local/Google", "AppData/Local/Microsoft/Edge", "AppData/Local/Mozilla",
                            "AppData/Roaming/Mozilla"})
      QDir(Root() + QStringLiteral("/Users/") + user + QLatin1Char('/') + QLatin1String(dir)).removeRecursively();
  auto page = MakePage();
  ShowAndSearch(*page);
  EXPECT_EQ(page->LastSearchOutcome, TICRunOutcome::Complete);
  EXPECT_EQ(page->Label_Animation->text(), MESSAGEHTML_XVR_SEARCHDONE_IC_NOTHING);
  EXPECT_FALSE(page->VirtualDrawTree_IC->isVisible());
  EXPECT_TRUE(page->HTMLabel_Marked->HTMLText().isEmpty());

  // Stopped at once: nothing found, and the page says the search is not whole.
  onNavigation = [&](bool enabled) {
    if (!enabled)
      page->AdvToolBarButton_IC_StopClick();
  };
  page->ToskButton_Search->Click();
  EXPECT_EQ(page->LastSearchOutcome, TICRunOutcome::Stopped);
  EXPECT_NE(page->Label_Animation->text(), MESSAGEHTML_XVR_SEARCHDONE_IC_NOTHING);
  EXPECT_TRUE(page->HTMLabel_Warning->isVisible());
  EXPECT_EQ(page->HTMLabel_Warning->HTMLText(), MESSAGEHTML_IC_SEARCH_STOPPED);

  // The deleted view of a page that deleted nothing shows its empty picture.
  page->Show_DeletedObjects();
  EXPECT_EQ(page->Label_Animation->text(), MESSAGE_CLEANER_ZV27_STATUS_NOTHING_DELETED);
  EXPECT_FALSE(page->ToskButton_SwitchView->isVisible());
}

TEST_F(ICPage, AHeaderClickRefreshesTheStatusOnceAndWalksNoTree) {
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  const VNode firefox = FindHeader(found, bt_FireFox, bo_Any);
  ASSERT_GT(found.ChildCount(FindHeader(found, bt_FireFox, bo_Cache)), 2);
  page->VirtualDrawTree_IC->repaint();
  const int refreshes = page->StatusRefreshes();
  const int walks = page->CountWalks();
  ClickCheckBox(page->VirtualDrawTree_IC, firefox);
  page->VirtualDrawTree_IC->repaint();
  EXPECT_EQ(page->StatusRefreshes(), refreshes + 1);
  EXPECT_EQ(page->CountWalks(), walks);
  EXPECT_EQ(page->HeaderCounts(page->VirtualDrawTree_IC, firefox).Checked, 0u);
  std::uint32_t checked = 0;
  for (VNode n : ItemsOf(found))
    checked += Checked(found, n);
  EXPECT_EQ(page->CurrentStatus.Checked_Objects, checked);
  EXPECT_FALSE(page->HTMLabel_Warning->isVisible());
}

TEST_F(ICPage, SavedPasswordsSwitchedOnAreNamedBeforeTheDelete) {
  SetOption(QStringLiteral("CheckBox_IC_FireFox_Passwords"), 1);
  auto page = MakePage();
  ShowAndSearch(*page);
  bool listed = false;
  for (VNode n : ItemsOf(page->VirtualDrawTree_IC->Store()))
    listed |= RecOf(page->VirtualDrawTree_IC->Store(), n)->FullFileName().endsWith(QLatin1String("\\logins.json"));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(page->HTMLabel_Warning->isVisible());
  EXPECT_EQ(page->HTMLabel_Warning->HTMLText(), MESSAGEHTML_IC_PASSWORDS_CHECKED);
  ClickCheckBox(page->VirtualDrawTree_IC, FindHeader(page->VirtualDrawTree_IC->Store(), bt_FireFox, bo_Any));
  EXPECT_FALSE(page->HTMLabel_Warning->isVisible());
}

// ---- filter, column header, views

TEST_F(ICPage, TheFilterMatchesPathsAndHostsNotNames) {
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  // A cookie's host, typed in upper case.
  QString host;
  for (VNode n : ItemsOf(found))
    if (ItemKindOf(*RecOf(found, n)) == TICItemKind::Row && RecOf(found, n)->ObjectType == bo_Cookie) {
      host = RecOf(found, n)->PathText;
      break;
    }
  ASSERT_FALSE(host.isEmpty());
  QTest::keyClicks(page->CurvyEdit_Filter, host.toUpper());
  int shown = 0;
  for (VNode n : ItemsOf(found)) {
    const auto* d = RecOf(found, n);
    const bool match = d->FullFileName().contains(host, Qt::CaseInsensitive) || d->PathText.contains(host, Qt::CaseInsensitive);
    EXPECT_EQ(found.IsVisible(n), match) << d->Name.toStdString();
    shown += match;
  }
  EXPECT_GT(shown, 0);
  for (VNode n : found.Nodes())
    if (RecOf(found, n)->IsHeader && found.IsVisible(n)) {
      bool visibleChild = false;
      for (VNode c = found.GetFirstChild(n); c; c = found.GetNextSibling(c))
        visibleChild |= found.IsVisible(c);
      EXPECT_TRUE(visibleChild);
    }
  EXPECT_TRUE(page->HTMLabel_Marked->HTMLText().contains(QStringLiteral("<br>")));
  EXPECT_TRUE(page->VirtualDrawTree_IC->Header().Visible());

  // A name alone matches nothing: the first file's name without its folder.
  page->CurvyEdit_Filter->selectAll();
  QTest::keyClick(page->CurvyEdit_Filter, Qt::Key_Backspace);
  for (VNode n : found.Nodes())
    EXPECT_TRUE(found.IsVisible(n));
  for (VNode n : found.Nodes())
    EXPECT_FALSE(found.Expanded(n));
  EXPECT_FALSE(page->VirtualDrawTree_IC->Header().Visible());
  VNode cookie;
  for (VNode n : ItemsOf(found))
    if (ItemKindOf(*RecOf(found, n)) == TICItemKind::Row && RecOf(found, n)->ObjectType == bo_Cookie &&
        !RecOf(found, n)->PathText.contains(RecOf(found, n)->Name))
      cookie = n;
  ASSERT_TRUE(cookie);
  QTest::keyClicks(page->CurvyEdit_Filter, RecOf(found, cookie)->Name);
  EXPECT_FALSE(found.IsVisible(cookie));
}

TEST_F(ICPage, TheColumnHeaderShowsOnlyWithAnOpenCategory) {
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  TVirtualDrawTree* tree = page->VirtualDrawTree_IC;
  EXPECT_FALSE(tree->Header().Visible());
  ClickExpandButton(tree, FindHeader(found, bt_FireFox, bo_Any));
  EXPECT_FALSE(tree->Header().Visible());   // browsers open, every category closed
  ClickExpandButton(tree, FindHeader(found, bt_FireFox, bo_Cache));
  EXPECT_TRUE(tree->Header().Visible());
  page->MenuItem_CollapseAll->trigger();
  EXPECT_FALSE(tree->Header().Visible());
  page->MenuItem_ExpandAll->trigger();
  EXPECT_TRUE(tree->Header().Visible());
}

// ---- pop-up menu and trust

TEST_F(ICPage, TrustingNormalisesAndSavesOnlyWhatIsNew) {
  struct Case {
    const char* listed;   // already on the list
    bool added;
  };
  const Case cases[] = {{nullptr, true}, {"%1", false}, {"www.%1", false}, {"WWW.%1", false}};
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  VNode row;
  for (VNode n : ItemsOf(found))
    if (ItemKindOf(*RecOf(found, n)) == TICItemKind::Row && RecOf(found, n)->ObjectType == bo_Cookie)
      row = n;
  ASSERT_TRUE(row);
  const QString key = Trust_Key_Of_Site(RecOf(found, row)->Site());
  for (const Case& c : cases) {
    QStringList before;
    if (c.listed)
      before << QString::fromLatin1(c.listed).arg(key.toLower());
    page->Links.SaveTrustList(before);
    saved.clear();
    page->IC->Clear_TrustedCookies();
    page->IC->Add_to_TrustedCookies(before);
    found.SetCheckState(found.GetParent(row), TCheckState::csCheckedNormal);
    ASSERT_TRUE(Checked(found, row));

    found.ClearSelection();
    found.SetSelected(row, true);
    page->MenuItem_IC_MakeSafeCookies_ZV20->trigger();
    EXPECT_FALSE(Checked(found, row)) << c.listed;
    EXPECT_EQ(saved.size(), c.added ? 1 : 0) << c.listed;
    if (c.added) {
      EXPECT_EQ(saved.first(), QStringList{key.toLower()});
      EXPECT_TRUE(page->IC->is_TrustedCookie(QStringLiteral("www.") + key));
    }
  }
  // "No" changes nothing.
  yesAnswer = false;
  saved.clear();
  found.SetCheckState(found.GetParent(row), TCheckState::csCheckedNormal);
  for (VNode n : ItemsOf(found))
    if (RecOf(found, n)->ObjectType == bo_Cookie)
      found.SetSelected(n, true);
  const std::uint32_t checked = page->CurrentStatus.Checked_Objects;
  page->MenuItem_IC_MakeSafeCookies_ZV20->trigger();
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_EQ(page->CurrentStatus.Checked_Objects, checked);
}

TEST_F(ICPage, TheMenuEnablesWhatTheSelectionAndViewAllow) {
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  page->AdvPopupMenu_ICPopup();
  EXPECT_FALSE(page->MenuItem_IC_MarkSelected->isEnabled());
  EXPECT_FALSE(page->MenuItem_IC_MakeSafeCookies_ZV20->isEnabled());
  EXPECT_TRUE(page->MenuItem_Report_ZV27->isEnabled());
  EXPECT_FALSE(page->MenuItem_Report_Deleted->isEnabled());
  VNode file;
  VNode cookie;
  for (VNode n : ItemsOf(found)) {
    if (!file && ItemKindOf(*RecOf(found, n)) == TICItemKind::File)
      file = n;
    if (!cookie && RecOf(found, n)->ObjectType == bo_Cookie)
      cookie = n;
  }
  found.SetSelected(file, true);
  page->AdvPopupMenu_ICPopup();
  EXPECT_TRUE(page->MenuItem_IC_UnmarkSelected->isEnabled());
  EXPECT_FALSE(page->MenuItem_IC_MakeSafeCookies_ZV20->isEnabled());
  page->MenuItem_IC_UnmarkSelected->trigger();
  EXPECT_FALSE(Checked(found, file));
  found.SetSelected(cookie, true);
  page->AdvPopupMenu_ICPopup();
  EXPECT_TRUE(page->MenuItem_IC_MakeSafeCookies_ZV20->isEnabled());

  page->Show_DeletedObjects();
  page->AdvPopupMenu_ICPopup();
  for (QAction* a : {page->MenuItem_IC_MarkSelected, page->MenuItem_IC_UnmarkSelected,
                     page->MenuItem_IC_MakeSafeCookies_ZV20, page->MenuItem_CheckAll, page->MenuItem_UncheckAll})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(page->MenuItem_ExpandAll->isEnabled());
}

TEST_F(ICPage, TheTrustedSitesManagerReplacesTheList) {
  auto page = MakePage();
  ShowAndSearch(*page);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  QSet<QString> hosts;
  for (VNode n : ItemsOf(found))
    if (RecOf(found, n)->ObjectType == bo_Cookie)
      hosts.insert(Trust_Key_Of_Site(RecOf(found, n)->Site()));
  ASSERT_FALSE(hosts.isEmpty());
  const QString host = *hosts.begin();
  editedSites.reset();   // Cancel
  page->ToskButton_Options_SafeWebSites->Click();
  EXPECT_TRUE(saved.isEmpty());
  editedSites = QStringList{host.toLower()};
  page->ToskButton_Options_SafeWebSites->Click();
  ASSERT_EQ(saved.size(), 1);
  for (VNode n : ItemsOf(found)) {
    if (RecOf(found, n)->ObjectType == bo_Cookie && Trust_Key_Of_Site(RecOf(found, n)->Site()) == host) {
      EXPECT_FALSE(Checked(found, n));
    }
  }
  EXPECT_EQ(Links().ReadOptions().Cookies, QStringList{host.toLower()});
}

// ---- header boxes

// Every header's box against its items, and its counts against a count by hand, in one tree.
void ExpectHeadersFollowItems(TForm_IC& page, TVirtualDrawTree* tree, const char* step) {
  const VTreeStore& s = tree->Store();
  for (VNode h = s.GetFirst(); h; h = s.GetNext(h)) {
    const auto* hd = RecOf(s, h);
    if (!hd || !hd->IsHeader)
      continue;
    VCounts want;
    for (VNode n = s.GetFirstChild(h); n; n = s.GetNext(n)) {
      bool below = false;
      for (VNode p = s.GetParent(n); p && !below; p = s.GetParent(p))
        below = p == h;
      if (!below)
        break;
      const auto* d = RecOf(s, n);
      if (d->IsHeader)
        continue;
      ++want.Total;
      want.TotalBytes += d->Size;
      if (Checked(s, n)) {
        ++want.Checked;
        want.CheckedBytes += d->Size;
      }
    }
    const QString name = hd->HeaderText1();
    EXPECT_EQ(page.HeaderCounts(tree, h), want) << step << ": " << name.toStdString();
    if (want.Total == 0 || s.CheckType(h) == TCheckType::ctNone)
      continue;
    const TCheckState box = want.Checked == want.Total ? TCheckState::csCheckedNormal
                            : want.Checked == 0        ? TCheckState::csUncheckedNormal
                                                       : TCheckState::csMixedNormal;
    EXPECT_EQ(s.CheckState(h), box) << step << ": " << name.toStdString() << " " << want.Checked << "/"
                                    << want.Total;
  }
}

TEST_F(ICPage, HeaderBoxesFollowTheirItemsOnEveryPath) {
  auto page = MakePage();
  ShowAndSearch(*page);
  ASSERT_EQ(page->LastSearchOutcome, TICRunOutcome::Complete);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  auto firstItem = [&](TBrowserType b, TObjectType kind) {
    for (VNode n : ItemsOf(found))
      if (RecOf(found, n)->Browser == b && TInternetCleaner2::HeaderCategory(RecOf(found, n)->ObjectType) == kind)
        return n;
    return VNode{};
  };
  auto selectOnly = [&](VNode n) {
    found.ClearSelection();
    found.SetSelected(n, true);
  };
  QString trustedHost;
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"after the search", [] {}},
      {"trust one cookie's site", [&] {
         const VNode cookie = firstItem(bt_Chrome, bo_Cookie);
         ASSERT_TRUE(cookie);
         selectOnly(cookie);
         page->MenuItem_IC_MakeSafeCookies_ZV20->trigger();
       }},
      {"trusted sites manager", [&] {
         const VNode cookie = firstItem(bt_FireFox, bo_Cookie);
         ASSERT_TRUE(cookie);
         editedSites = QStringList{Trust_Key_Of_Site(RecOf(found, cookie)->Site())};
         page->ToskButton_Options_SafeWebSites->Click();
       }},
      {"check all", [&] { page->MenuItem_CheckAll->trigger(); }},
      {"unmark one item", [&] {
         selectOnly(firstItem(bt_EdgeChrome, bo_History));
         page->MenuItem_IC_UnmarkSelected->trigger();
       }},
      {"a filter, then none", [&] {
         const VNode n = firstItem(bt_FireFox, bo_Cache);
         ASSERT_TRUE(n);
         QTest::keyClicks(page->CurvyEdit_Filter, RecOf(found, n)->PathText.right(6));
         page->CurvyEdit_Filter->selectAll();
         QTest::keyClick(page->CurvyEdit_Filter, Qt::Key_Backspace);
       }},
      {"uncheck all", [&] { page->MenuItem_UncheckAll->trigger(); }},
      {"mark one item", [&] {
         selectOnly(firstItem(bt_Chrome, bo_Cache));
         page->MenuItem_IC_MarkSelected->trigger();
       }},
      {"click a browser, then a category", [&] {
         page->MenuItem_CheckAll->trigger();
         ClickCheckBox(page->VirtualDrawTree_IC, FindHeader(found, bt_FireFox, bo_Any));
         page->MenuItem_ExpandAll->trigger();
         ClickCheckBox(page->VirtualDrawTree_IC, FindHeader(found, bt_FireFox, bo_Cookie));
       }},
      // What stays after a delete is what was unchecked, under its old headers.
      {"delete the checked", [&] {
         selectOnly(firstItem(bt_Chrome, bo_Cache));
         page->MenuItem_IC_UnmarkSelected->trigger();
         page->AdvToolBarButton_IC_DeleteClick();
       }},
      {"check all after the delete", [&] { page->MenuItem_CheckAll->trigger(); }},
  };
  for (const Step& step : steps) {
    step.run();
    ExpectHeadersFollowItems(*page, page->VirtualDrawTree_IC, step.name);
    ExpectHeadersFollowItems(*page, page->VirtualDrawTree_Deleted, step.name);
    std::uint32_t checked = 0;
    for (VNode n : ItemsOf(found))
      checked += Checked(found, n);
    EXPECT_EQ(page->CurrentStatus.Checked_Objects, checked) << step.name;
  }
  EXPECT_GT(page->VirtualDrawTree_Deleted->Store().TotalCount(), 0);
}

// ---- reports

TEST_F(ICPage, ReportsNumberEveryRowAndKeepEveryName) {
  auto page = MakePage();
  page->AutoStartSearch = false;
  VTreeStore& s = page->VirtualDrawTree_IC->Store();
  const VNode browser = s.AddChild();
  s.GetNodeData<TInternetCleaner2NodeData>(browser)->IsHeader = true;
  const VNode category = s.AddChild(browser);
  s.GetNodeData<TInternetCleaner2NodeData>(category)->IsHeader = true;
  for (const char* name : {"a.bin", "\xD0\xBA\xD1\x8D\xD1\x88.bin"}) {
    auto* d = s.GetNodeData<TInternetCleaner2NodeData>(s.AddChild(category));
    d->Name = QString::fromUtf8(name);
    d->PathText = QStringLiteral("C:\\Users\\Alex\\Cache");
  }
  const QString file = page->Export_Text_Report(page->PageReportPlace().Folder + QStringLiteral("/IC_export.txt"),
                                                page->VirtualDrawTree_IC, false);
  ASSERT_FALSE(file.isEmpty());
  EXPECT_EQ(opened, QStringList{file});
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 5);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Report created: ")));
  EXPECT_EQ(lines[1], QStringLiteral("Items found: 2"));
  EXPECT_EQ(lines[2], QString());
  EXPECT_EQ(lines[3], QStringLiteral("#0003 a.bin C:\\Users\\Alex\\Cache"));
  EXPECT_EQ(lines[4], QStringLiteral("#0004 ") + QString::fromUtf8("\xD0\xBA\xD1\x8D\xD1\x88.bin") +
                          QStringLiteral(" C:\\Users\\Alex\\Cache"));

  // An empty tree: the old report goes and nothing is opened.
  const QString deletedReport = page->PageReportPlace().Folder + QStringLiteral("/IC_exportDeleted.txt");
  QFile old(deletedReport);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  EXPECT_TRUE(page->Export_Text_Report(deletedReport, page->VirtualDrawTree_Deleted, true).isEmpty());
  EXPECT_FALSE(QFile::exists(deletedReport));
  EXPECT_EQ(opened.size(), 1);
}

// The report is the person's: in their folder (never the examined system's), the page says
// where, and a box names the file when it cannot be opened for them.
TEST_F(ICPage, ReportsGoToTheDesktopUserAndTheirPlaceIsNamed) {
  struct Case {
    const char* name;
    bool canOpen;      // a desktop user to open it for
    bool opens;        // a program opens it
    bool folderGone;
    bool written;
    bool opened;
    bool box;
  };
  const Case cases[] = {
      {"opened for the user", true, true, false, true, true, false},
      {"no program opens it", true, false, false, true, false, true},
      {"root without a desktop user", false, true, false, true, false, true},
      {"the folder is gone", true, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reportsOpen = c.canOpen;
    opensReports = c.opens;
    opened.clear();
    messages.clear();
    auto page = MakePage();
    ShowAndSearch(*page);
    if (c.folderGone) {
      ASSERT_TRUE(QDir(reports_.path()).removeRecursively());
    }
    page->AdvPopupMenu_ICPopup();
    page->MenuItem_Report_ZV27->trigger();
    const QString file = reports_.path() + QStringLiteral("/IC_export.txt");
    EXPECT_EQ(QFile::exists(file), c.written);
    EXPECT_EQ(opened, c.opened ? QStringList{file} : QStringList{});
    ASSERT_EQ(messages.size(), c.box ? 1 : 0);
    if (c.box) {
      EXPECT_TRUE(messages[0].contains(file)) << messages[0].toStdString();
    }
    EXPECT_EQ(page->HTMLabel_Warning->HTMLText().contains(file), c.written);
    EXPECT_EQ(page->HTMLabel_Warning->isVisible(), c.written);
    // Nothing was written into the examined Windows system.
    EXPECT_TRUE(QDir(Root()).entryList({QStringLiteral("IC_export*")}, QDir::Files).isEmpty());
    for (const QString& user : QDir(Root() + QStringLiteral("/Users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/Users/") + user + QStringLiteral("/Documents/IC_export.txt")));
    if (c.folderGone) {
      ASSERT_TRUE(QDir().mkpath(reports_.path()));
    }
  }
}

// ---- failure and closing

TEST_F(ICPage, AFailingWorkerStillFinishesTheRun) {
  auto page = MakePage();
  page->AutoStartSearch = false;
  static TICFinders failing = DefaultICFinders();
  failing.Search_FireFox_Cookies = [](TInternetCleaner2&, const TICParent&) -> int {
    throw std::runtime_error("broken");
  };
  page->IC = std::make_unique<TInternetCleaner2>(&page->VirtualDrawTree_IC->Store(), &failing);
  page->show();
  page->ToskButton_Search->Click();
  // The engine catches the finder's failure and marks the search incomplete.
  EXPECT_EQ(page->LastSearchOutcome, TICRunOutcome::Incomplete);
  EXPECT_FALSE(page->Running());
  EXPECT_TRUE(page->ToskButton_Search->isEnabled());
  EXPECT_FALSE(page->ToskButton_Stop->isEnabled());
  EXPECT_EQ(navigationLocks, navigationUnlocks);
  EXPECT_EQ(page->HTMLabel_Warning->HTMLText(), MESSAGEHTML_IC_SEARCH_INCOMPLETE);
  // The cache found before the failure is listed.
  EXPECT_TRUE(FindHeader(page->VirtualDrawTree_IC->Store(), bt_FireFox, bo_Cache));
}

TEST_F(ICPage, AClosingProgramLeavesTheScreenAlone) {
  auto page = MakePage();
  page->AutoStartSearch = false;
  page->show();
  onNavigation = [](bool enabled) {
    if (!enabled)
      PROGRAM_IS_CLOSING = true;
  };
  page->ToskButton_Search->Click();
  EXPECT_FALSE(page->VirtualDrawTree_IC->isVisible());
  EXPECT_TRUE(page->Label_Animation->isVisible());
  EXPECT_EQ(navigationUnlocks, 0);
  EXPECT_TRUE(stats.isEmpty());
}

// ---- translation

TEST_F(ICPage, InGermanEveryCaptionOfThePageIsGerman) {
  UI_LanguageName = QStringLiteral("de-de");
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
  auto page = MakePage();
  struct Case {
    QObject* control;
    const char* german;
  } cases[] = {{page->ToskButton_Options, "Optionen"},
               {page->ToskButton_Options_SafeWebSites, "Vertrauenswürdige Seiten"},
               {page->ToskButton_MoreFunctions, "Weitere Funktionen"},
               {page->ToskButton_Stop, "Stopp"},
               {page->ToskButton_Search, "Suchen"},
               {page->ToskButton_Delete, "Löschen"},
               {page->MenuItem_IC_MakeSafeCookies_ZV20, "Cookies der ausgewählten Seiten behalten"},
               {page->MenuItem_Report_Deleted, "Bericht über die gelöschten Spuren"}};
  for (const Case& c : cases) {
    const QString shown = qobject_cast<QAction*>(c.control) ? qobject_cast<QAction*>(c.control)->text()
                                                             : c.control->property("Caption").toString();
    EXPECT_EQ(shown, QString::fromUtf8(c.german)) << c.control->objectName().toStdString();
  }
  // Every control that takes a text from the translation finds a German one.
  for (QObject* o : page->findChildren<QObject*>()) {
    if (o->property("Tag").toInt() != 0) {
      EXPECT_FALSE(Lang_Instance->Get_StringW(QStringLiteral("Form_IC"), o->objectName()).isEmpty())
          << o->objectName().toStdString();
    }
  }
  // Both trees show the translated column texts.
  for (TVirtualDrawTree* tree : {page->VirtualDrawTree_IC, page->VirtualDrawTree_Deleted})
    EXPECT_EQ(tree->Store().Columns().value(1).Text, QStringLiteral("Adresse oder Pfad"));
}

// ---- the running-browser warning

TEST(ICPageBrowsers, TheWarningTable) {
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  auto header = [&](TBrowserType b, TCheckState st) {
    const VNode n = tree.AddChild();
    auto* d = tree.GetNodeData<TInternetCleaner2NodeData>(n);
    d->IsHeader = true;
    d->Browser = b;
    d->ObjectType = bo_Any;
    tree.SetCheckType(n, TCheckType::ctTriStateCheckBox);
    tree.WriteCheckState(n, st);
  };
  header(bt_FireFox, TCheckState::csUncheckedNormal);
  header(bt_Chrome, TCheckState::csMixedNormal);   // Edge (Chromium): no header at all

  TICPageOptions on;
  for (TICBrowserSwitches* s : {&on.Search.FireFox, &on.Search.Chrome, &on.Search.EdgeChrome})
    *s = {true, true, true, true, true, true, false, true, true};
  TICPageOptions onlySession = on;   // no warning-relevant category
  for (TICBrowserSwitches* s : {&onlySession.Search.FireFox, &onlySession.Search.Chrome, &onlySession.Search.EdgeChrome})
    *s = {true, false, false, false, false, false, false, true, false};
  TICPageOptions switchedOff = on;
  switchedOff.Search.Chrome.Browser = false;

  const auto running = [](TBrowserType) { return true; };
  const auto none = [](const QString&) { return 0; };
  const auto hideChrome = [](const QString& v) { return v == QLatin1String("IC_Hide_Message_Chrome") ? 1 : 2; };
  struct Case {
    const char* what;
    const TICPageOptions* options;
    bool deleting;
    std::function<int(const QString&)> hide;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"search, all running", &on, false, none, 0x04 | 0x08 | 0x20},
      {"search, Chrome hidden by 1, others not by 2", &on, false, hideChrome, 0x04 | 0x20},
      {"search, no relevant category", &onlySession, false, none, 0},
      {"search, Chrome switched off", &switchedOff, false, none, 0x04 | 0x20},
      {"delete: unchecked and missing headers give none", &on, true, none, 0x08},
      {"delete, Chrome hidden", &on, true, hideChrome, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Browsers_To_Warn(*c.options, c.deleting ? &tree : nullptr, c.hide, running).Bits, c.expected) << c.what;
  EXPECT_EQ(Browsers_To_Warn(on, nullptr, none, [](TBrowserType) { return false; }).Bits, 0);
  EXPECT_EQ(BrowserSetBit(bt_FireFox), 0x04);
  EXPECT_EQ(BrowserSetBit(bt_Chrome), 0x08);
  EXPECT_EQ(BrowserSetBit(bt_EdgeChrome), 0x20);
  EXPECT_EQ(BrowserSetBit(bt_ie), 0);
}

TEST(ICPageBrowsers, TrustKeys) {
  const QPair<const char*, const char*> cases[] = {
      {"www.Example.com", "EXAMPLE.COM"},  {"user@.example.com/", "EXAMPLE.COM"}, {" example.com\\ ", "EXAMPLE.COM"},
      {"example.com/\\", "EXAMPLE.COM"},   {"@", ""},                             {"", ""},
  };
  for (const auto& [site, key] : cases)
    EXPECT_EQ(Trust_Key_Of_Site(QString::fromLatin1(site)), QString::fromLatin1(key)) << site;
}

}  // namespace

namespace {

class ICPageAlone : public ICPageTest {};

TEST_F(ICPageAlone, ARunningBrowserIsNamedOnceAndTheRunGoesOn) {
  QTemporaryDir bin;
  testkit::StandInProcess firefox(bin.path(), QStringLiteral("firefox"));
  ASSERT_TRUE(firefox.Running());
  repeatAnswer = true;   // close and go on
  auto page = MakePage();
  ShowAndSearch(*page);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first().Bits, 0x04);
  ASSERT_EQ(ended.size(), 1);   // once, no repeat
  EXPECT_EQ(ended.first().Bits, 0x04);
  EXPECT_FALSE(page->Running());
  EXPECT_TRUE(FindHeader(page->VirtualDrawTree_IC->Store(), bt_Chrome, bo_Any));

  // A delete with nothing of Firefox checked does not ask; with Firefox checked it does.
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  found.SetCheckState(FindHeader(found, bt_FireFox, bo_Any), TCheckState::csUncheckedNormal);
  repeatAnswer = false;
  page->ToskButton_Delete->Click();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(page->LastDeleteOutcome, TICRunOutcome::Complete);
  found.SetCheckState(FindHeader(found, bt_FireFox, bo_Any), TCheckState::csCheckedNormal);
  page->ToskButton_Delete->Click();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(ended.size(), 1);   // answered OK: nothing ended, the delete went on
  EXPECT_NE(page->LastDeleteOutcome, TICRunOutcome::None);
}

}  // namespace
