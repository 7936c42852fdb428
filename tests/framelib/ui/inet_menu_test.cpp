// The frame's use of the internet library: set-up once and in order on first use, shut down
// only what was set up, the internet menu's separators, icons and closing results, the link
// targets with the product data, and the notes shown in the product's box.
#include "controls_util.h"

#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/InetMenu.h"
#include "platform/inet/browser.h"
#include "testkit/inet_recorder.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Velmoran\\Velmoran Quintrel 3\\vlm_inet");

class InetFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    savedApp_ = AppDir;
    savedTitle_ = ProductTitle;
    savedLcid_ = UI_LCID;
    AppDir = QStringLiteral(QX_SOURCE_DIR);
    ProductTitle = QStringLiteral("Velmoran Quintrel 3");
    UI_LCID = 1031;
    auto rec = std::make_unique<TInetRecorder>();
    rec_ = rec.get();
    Inet_Replace(std::move(rec));
  }
  void TearDown() override {
    Inet_Replace(nullptr);
    AppDir = savedApp_;
    ProductTitle = savedTitle_;
    UI_LCID = savedLcid_;
  }
  std::vector<QString> SetUpCalls() const {
    const QString hklm = QString::number(reinterpret_cast<quintptr>(HKEY_LOCAL_MACHINE), 16);
    return {"Init 3",
            "SetBaseFolder " + AppDir + "\\",
            "SetProductID 30310",
            "SetProductVersion 3.00.10",
            "SetProductName Velmoran Quintrel 3",
            "SetProductName Velmoran Quintrel 3",
            "SetProductLang de-de",
            "SetRegistryKey " + hklm + " " + kKey,
            "SetUserRegistryKey " + hklm + " " + kKey,
            "SetSystemRegistryKey " + hklm + " " + kKey,
            "InitAnalyticsManager"};
  }
  TInetRecorder* rec_ = nullptr;
  QString savedApp_, savedTitle_;
  std::int32_t savedLcid_ = 0;
};

TEST_F(InetFrame, FirstUseSetsUpOnceInOrderBeforeTheMenuIsFilled) {
  EXPECT_FALSE(Inet_IsSetUp());
  QMenu menu;
  Inet_FillMenu(menu, {});
  Inet_FillMenu(menu, {});
  std::vector<QString> expect = SetUpCalls();
  expect.push_back("GetMenuItemsCount 1");
  expect.push_back("GetMenuItemsCount 1");
  EXPECT_EQ(rec_->calls, expect);
  EXPECT_TRUE(Inet_IsSetUp());
}

TEST_F(InetFrame, ShutdownOnlyAfterSetUpAndOnlyOnce) {
  Inet_Finalize();   // never set up (-SAVE, -TASK ...): the library is not touched
  EXPECT_TRUE(rec_->calls.empty());
  auto again = std::make_unique<TInetRecorder>();
  TInetRecorder* rec = again.get();
  Inet_Replace(std::move(again));
  EXPECT_TRUE(Inet_OpenLinkTarget("eula"));
  Inet_Finalize();
  Inet_Finalize();
  std::vector<QString> expect = SetUpCalls();
  expect.push_back("OpenLinkTargetInBrowser eula|30310|3.00.10|0|de-de|");
  expect.push_back("Shutdown desktop");
  expect.push_back("Destroy");
  EXPECT_EQ(rec->calls, expect);
}

TEST_F(InetFrame, MenuGetsSeparatorsIconsAndIds) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  rec_->menu = {{101, "Help"}, {0, ""}, {102, "Homepage"}, {103, "Feedback"}};
  rec_->icons = {QIcon(red), QIcon(), QIcon()};
  QMenu menu;
  menu.addAction("stale");
  std::vector<int> chosen;
  Inet_FillMenu(menu, [&](int id) { chosen.push_back(id); });
  const QList<QAction*> a = menu.actions();
  ASSERT_EQ(a.size(), 4);
  EXPECT_EQ(a[0]->text(), "Help");
  EXPECT_FALSE(a[0]->icon().isNull());
  EXPECT_TRUE(a[1]->isSeparator());
  EXPECT_EQ(a[2]->text(), "Homepage");
  EXPECT_TRUE(a[2]->icon().isNull());
  EXPECT_EQ(a[3]->data().toInt(), 103);
  a[3]->trigger();
  a[0]->trigger();
  EXPECT_EQ(chosen, (std::vector<int>{103, 101}));

  rec_->menu.clear();   // a count of 0 empties the menu
  Inet_FillMenu(menu, {});
  EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(InetFrame, ResultsOneAndSevenCloseTheProgram) {
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, false}, {6, false}, {7, true}, {-1, false}};
  for (const auto& [result, close] : cases) {
    rec_->menu = {{200, "Entry", QString(), QString(), result}};
    EXPECT_EQ(Inet_RunMenuItem(nullptr, 200), close) << result;
  }
  EXPECT_EQ(rec_->calls.back(), "ProcessMenuItem 200");
}

class InetNotes : public InetFrame {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSubstituteFonts()); }
  void SetUp() override {
    InetFrame::SetUp();
    Inet_Replace(nullptr);   // our own library over the shipped settings file
    MESSAGEHTML_INET_INFOCHANNELS = QStringLiteral("No info channels.");
    MESSAGEHTML_INET_LINK_REFUSED = QStringLiteral("Open it yourself: %1");
  }
  void TearDown() override {
    inet::SetBrowserStarter(nullptr);
    InetFrame::TearDown();
  }
};

TEST_F(InetNotes, InfoChannelsAndARefusedLinkAreToldInTheBox) {
  TScriptedBoxes boxes;
  Inet_StartInfoChannelsConfig(nullptr);
  inet::SetBrowserStarter([](const QString&, QString* why) {
    *why = QStringLiteral("no desktop user");
    return false;
  });
  EXPECT_FALSE(Inet_OpenLinkTarget("feedback"));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].text, "No info channels.");
  // The address is escaped into the box's HTML.
  EXPECT_TRUE(boxes.Shown()[1].text.startsWith(
      "Open it yourself: https://www.velmoran.example/linktarget/?product=30310&amp;version=3.00.10&amp;"))
      << boxes.Shown()[1].text.toStdString();
  EXPECT_TRUE(boxes.Shown()[1].text.endsWith("&amp;lang=de-de&amp;target=feedback"));
}

// Help, F1, "Help us translate", feedback and the about box's links: one box for all of them.
TEST_F(InetNotes, EveryLinkThatDoesNotOpenShowsTheBoxWithItsAddress) {
  Inet_InstallNotices();
  inet::SetBrowserStarter([](const QString&, QString* why) {
    *why = QStringLiteral("/usr/bin/xdg-open is missing");
    return false;
  });
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* inAddress;
  };
  const Case cases[] = {
      {"help and F1", [] { OpenOnlineHelp(QStringLiteral("ic")); }, "/ic"},
      {"help us translate", [] { OpenLinkTarget(QStringLiteral("translation")); }, "target=translation"},
      {"feedback", [] { OpenLinkTarget(QStringLiteral("feedback")); }, "target=feedback"},
      {"about box", [] { Inet_OpenLinkTarget(QStringLiteral("eula")); }, "target=eula"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedBoxes boxes;
    c.open();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith("Open it yourself: https://")) << boxes.Shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QLatin1String(c.inAddress))) << boxes.Shown()[0].text.toStdString();
  }
}

// An opener that starts but finds no browser (xdg-open's codes 3 and 4) is told when it ends.
TEST_F(InetNotes, AnOpenerThatEndsWithoutABrowserIsToldInTheBox) {
  Inet_InstallNotices();
  struct Case {
    const char* script;
    bool told;
  };
  for (const Case& c : {Case{"exit 3", true}, Case{"exit 4", true}, Case{"exit 0", false}}) {
    SCOPED_TRACE(c.script);
    TScriptedBoxes boxes;
    inet::BrowserStart plan;
    plan.argv = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(c.script)};
    ASSERT_TRUE(inet::StartPlan(plan, QStringLiteral("https://www.velmoran.example/help")));
    EXPECT_TRUE(boxes.Shown().empty());   // not before it ended
    QElapsedTimer t;
    t.start();
    while (boxes.Shown().empty() && t.elapsed() < (c.told ? 5000 : 1000))
      QTest::qWait(20);
    ASSERT_EQ(boxes.Shown().size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(boxes.Shown()[0].text, "Open it yourself: https://www.velmoran.example/help");
    }
  }
}

}  // namespace
