#include "tests/browsers/ui/ic_page_fixture.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace icpage {

void ICPageTest::SetUp() {
  STOP_NOW = false;
  PROGRAM_IS_CLOSING = false;
  ASSERT_TRUE(copy_.isValid());
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), pristine_->path() + QStringLiteral("/."), copy_.path()}),
            0);
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(copy_.path(), {}, QStringLiteral("Alex")));
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  // The program folder: translations, the page's pictures and the icon strip.
  app_ = std::make_unique<TTestAppFolder>(true);
  ASSERT_TRUE(app_->ok());
  // Alex's own traces only: the other accounts are searched only when asked for.
  for (const char* name : {"CheckBox_IC_FireFox_MultiUser", "CheckBox_IC_Chrome_MultiUser",
                           "CheckBox_IC_EdgeChrome_MultiUser"})
    SetOption(QLatin1String(name), 0);
}

void ICPageTest::TearDown() {
  STOP_NOW = false;
  PROGRAM_IS_CLOSING = false;
  app_.reset();
  win::RegCloseAll();
  win::SetMachine({});
}

void ICPageTest::SetOption(const QString& name, std::uint32_t value) {
  ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, name, &value, sizeof value, REG_DWORD));
}

TICPageLinks ICPageTest::Links() {
  TICPageLinks l = DefaultICPageLinks();
  const auto save = l.SaveTrustList;
  l.SaveTrustList = [this, save](const QStringList& sites) {
    saved << sites;
    return save(sites);
  };
  l.AskBrowsersOpen = [this](QWidget*, TBrowserSet s, const QString&) {
    asked << s;
    return repeatAnswer;
  };
  l.EndBrowsers = [this](TBrowserSet s) { ended << s; };
  l.EditTrustedSites = [this](QWidget*, const QStringList&) { return editedSites; };
  l.AskYesNo = [this](QWidget*, const QString&) { return yesAnswer; };
  l.EnableNavigation = [this](bool enabled) {
    ++(enabled ? navigationUnlocks : navigationLocks);
    if (onNavigation)
      onNavigation(enabled);
  };
  // Reports go to a folder of the test's, as for a desktop user who can open them.
  l.ReportPlace = [this] {
    TReportPlace p;
    p.Folder = reports_.path();
    p.CanOpen = reportsOpen;
    return p;
  };
  l.OpenFile = [this](const QString& f, QString* refusal) {
    if (!opensReports) {
      *refusal = QStringLiteral("no program for it");
      return false;
    }
    opened << f;
    return true;
  };
  l.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
  const auto add = l.StatsAdd;
  l.StatsAdd = [this, add](const QString& counter, std::int64_t amount) {
    stats << qMakePair(counter, qint64(amount));
    add(counter, amount);
  };
  return l;
}

std::unique_ptr<TForm_IC> ICPageTest::MakePage() {
  auto page = std::make_unique<TForm_IC>(nullptr, Links());
  page->resize(900, 640);
  return page;
}

void ICPageTest::ShowAndSearch(TForm_IC& page) {
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(page.SEARCH_COMPLETE && !page.Running(), 60000);
}

QString ICPageTest::Here(const QString& pristinePath) const {
  return copy_.path() + pristinePath.mid(pristine_->path().size());
}

VNode FindHeader(const VTreeStore& s, TBrowserType browser, TObjectType kind) {
  return TInternetCleaner2::Find_RootNode_ForBrowser(s, browser, kind);
}

const TInternetCleaner2NodeData* RecOf(const VTreeStore& s, VNode n) {
  return s.GetNodeData<TInternetCleaner2NodeData>(n);
}

QList<VNode> ItemsOf(const VTreeStore& s) {
  QList<VNode> out;
  s.ForEach([&](VNode n) {
    if (!RecOf(s, n)->IsHeader)
      out << n;
  });
  return out;
}

}  // namespace icpage
