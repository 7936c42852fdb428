// The running-browsers dialog: its rows and note, its buttons, the delete-and-retry protocol
// (with fakes for the user, and with real processes standing in for browsers), the first-use
// box and the plain notice.
#include "browsers/ui/FormBrowsersOpen.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/registry.h"
#include "platform/win/tlhelp32.h"
#include "testkit/registry_fixture.h"
#include "testkit/stand_in.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

// Includes each browser given; an empty list gives an empty set.
TBrowserSet Set(std::initializer_list<TBrowser> browsers) {
  TBrowserSet s;
  for (TBrowser b : browsers)
    s.Include(b);
  return s;
}

class BrowsersOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once for the suite, so the dialog's texts and the MESSAGE_ constants compared against
    // them are in the same language.
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }
};

// Runs `act` on the modal dialog once it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
  // A zero-delay timer fires on the next pass of the event loop, which is inside exec() once the
  // dialog is modal. It must therefore be set before the modal call. If no modal widget exists by
  // then, act is skipped.
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    if (w)
      act(w);
  });
}

TEST_F(BrowsersOpen, RowsFilledWithoutGapsInOrder) {
  struct Case {
    TBrowserSet set;
    QStringList rows;   // texts of the visible rows, top down
    bool edgeNote;
  } cases[] = {
      {Set({browser_FireFox, browser_EdgeChrome}), {MESSAGE_IC_FILTER_BROWSER2, MESSAGE_IC_FILTER_BROWSER7}, true},
      {Set({browser_Opera}), {}, false},
      {Set({browser_EdgeChrome, browser_FireFox, browser_Chrome}),
       {MESSAGE_IC_FILTER_BROWSER4, MESSAGE_IC_FILTER_BROWSER2, MESSAGE_IC_FILTER_BROWSER7}, true},
      {Set({browser_Edge, browser_Chrome}), {MESSAGE_IC_FILTER_BROWSER4}, false},
      {Set({}), {}, false},
  };
  // Rows are shown in a fixed order (Chrome, Firefox, EdgeChrome) whatever the set's order, with
  // no gaps. Opera and the old Edge get no row. The note appears only when EdgeChrome is in the
  // set.
  for (const Case& c : cases) {
    TForm_BrowsersOpen d;
    d.ShowBrowsers(c.set);
    const THTMLabel* labels[] = {d.HTMLabel_Browser1, d.HTMLabel_Browser2, d.HTMLabel_Browser3};
    const TImage* images[] = {d.Image_Browser1, d.Image_Browser2, d.Image_Browser3};
    for (int i = 0; i < 3; ++i) {
      const bool shown = i < c.rows.size();
      // isVisibleTo(&d) checks visibility relative to the dialog, which is never shown here.
      EXPECT_EQ(labels[i]->isVisibleTo(&d), shown) << int(c.set.Bits) << " row " << i;
      EXPECT_EQ(images[i]->isVisibleTo(&d), shown) << int(c.set.Bits) << " row " << i;
      if (shown) {
        EXPECT_EQ(labels[i]->HTMLText(), c.rows.at(i)) << int(c.set.Bits) << " row " << i;
      }
    }
    EXPECT_EQ(d.HTMLabel_ChromeEdge_Warn->isVisibleTo(&d), c.edgeNote) << int(c.set.Bits);
    EXPECT_EQ(d.Image_ChromeEdge_Warn->isVisibleTo(&d), c.edgeNote) << int(c.set.Bits);
    EXPECT_EQ(d.Label_Top->text(), MESSAGE_QX_BROWSERWARN_HEADER);
  }
}

// The title is drawn on the background's band in the skin's title colour: rendered, its ink
// stands out from the band in both skins (dark text on the dark band was unreadable).
TEST_F(BrowsersOpen, TitleReadableOnTheBandInEverySkin) {
  const QString saved = SkinFolder;
  for (const char* skin : {"default", "light"}) {
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/") + QLatin1String(skin);
    TForm_BrowsersOpen d;
    d.Label_Top->setText(QStringLiteral("WWWWWWWW"));
    QImage shot(d.size(), QImage::Format_RGB32);
    d.render(&shot);
    const QRect title = d.Label_Top->geometry();
    // Sampled near the title's top-right corner, where the short text does not reach.
    const QColor band = shot.pixelColor(title.right() - 2, title.top() + 2);  // no text there
    int best = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
      for (int x = title.left(); x < title.left() + 120; ++x)
        best = std::max(best, std::abs(qGray(shot.pixel(x, y)) - qGray(band.rgb())));
    EXPECT_GT(best, 120) << skin;
  }
  // Restored after the loop. EXPECT failures do not return early, so this always runs.
  SkinFolder = saved;
}

TEST_F(BrowsersOpen, ButtonsSetTheAnswerAndEscapeLeavesItFalse) {
  struct Case {
    const char* how;
    bool repeat;
  } cases[] = {{"ok", false}, {"retry", true}, {"escape", false}};
  for (const Case& c : cases) {
    TForm_BrowsersOpen d;
    d.ShowBrowsers(Set({browser_Chrome}));
    const std::string how = c.how;
    // how is copied into the lambda; d is captured by reference and stays alive until exec
    // returns.
    WhenModal([&d, how](QWidget*) {
      if (how == "ok")
        QTest::mouseClick(d.Button_Ok, Qt::LeftButton);
      else if (how == "retry")
        QTest::mouseClick(d.Button_CloseAndRepeat, Qt::LeftButton);
      else
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    d.exec();
    // REPEAT_CLICKED is true only for the retry button; OK and Escape both leave it false.
    EXPECT_EQ(d.REPEAT_CLICKED, c.repeat) << c.how;
  }
}

TEST_F(BrowsersOpen, RetryButtonSaysOpenPagesAreLost) {
  TForm_BrowsersOpen d;
  // The caption tells the user that open pages are lost.
  EXPECT_TRUE(d.Button_CloseAndRepeat->Caption().contains(QStringLiteral("open pages are lost")));
  // The whole caption fits its auto-width button, inside the dialog.
  EXPECT_LE(d.Button_CloseAndRepeat->geometry().right(), d.Button_Ok->geometry().left());
}

// The protocol's world, scripted: what each delete run leaves, what the user answers.
struct Script {
  // The index is clamped to the last element, so the final entry answers every later run.
  QList<TBrowserSet> deletes;   // result of run n (the last repeats)
  QList<bool> answers;          // Ask n: true = close and retry (the last repeats)
  QList<TBrowserSet> asked, ended;
  QList<int> waits;
  int runs = 0;

  std::function<TBrowserSet()> Delete() {
    // The post-increment makes the first run read index 0.
    return [this] { return deletes.at(std::min<qsizetype>(runs++, deletes.size() - 1)); };
  }
  TBrowsersRetryHooks Hooks() {
    TBrowsersRetryHooks h;
    h.Ask = [this](TBrowserSet s, const QString&) {
      asked.append(s);
      // asked has just been appended to, so its size − 1 is the index of this question.
      return answers.at(std::min<qsizetype>(asked.size() - 1, answers.size() - 1));
    };
    h.End = [this](TBrowserSet s) { ended.append(s); };
    h.Wait = [this](int ms) { waits.append(ms); };
    return h;
  }
};

TEST_F(BrowsersOpen, ProtocolEndsOnOkAtOnce) {
  Script s{{Set({browser_FireFox})}, {false}};
  // One run, and the user's OK ends the protocol with nothing ended and no wait.
  EXPECT_EQ(Delete_And_Retry(s.Delete(), s.Hooks()), 1);
  EXPECT_EQ(s.asked, QList<TBrowserSet>{Set({browser_FireFox})});
  EXPECT_TRUE(s.ended.isEmpty());
  EXPECT_TRUE(s.waits.isEmpty());
}

TEST_F(BrowsersOpen, ProtocolRepeatsWithAFreshSetUntilTheDeleteSucceeds) {
  const TBrowserSet ff = Set({browser_FireFox}), all = Set({browser_FireFox, browser_Chrome, browser_EdgeChrome}),
                    edge = Set({browser_EdgeChrome});
  Script s{{all, all, ff, edge, all, ff, TBrowserSet{}}, {true}};
  // Six failing runs then one empty result give 7 runs. Each failure is asked about, its browsers
  // are ended, and there is one 500 ms wait.
  EXPECT_EQ(Delete_And_Retry(s.Delete(), s.Hooks()), 7);   // no limit on repetitions
  const QList<TBrowserSet> expected = {all, all, ff, edge, all, ff};
  EXPECT_EQ(s.asked, expected);
  EXPECT_EQ(s.ended, expected);   // exactly the browsers of each failed run
  EXPECT_EQ(s.waits, QList<int>(6, 500));
}

TEST_F(BrowsersOpen, ProtocolShowsNothingWhenTheDeleteSucceeds) {
  Script s{{TBrowserSet{}}, {true}};
  // A first run that succeeds never shows the question.
  EXPECT_EQ(Delete_And_Retry(s.Delete(), s.Hooks()), 1);
  EXPECT_TRUE(s.asked.isEmpty());
}

TEST_F(BrowsersOpen, SearchWarningEndsOnceWithItsOwnText) {
  Script s{{}, {true}};
  QString text;
  TBrowsersRetryHooks h = s.Hooks();
  const auto ask = h.Ask;
  h.Ask = [&](TBrowserSet b, const QString& top) {
    text = top;
    return ask(b, top);
  };
  // With no browser running, nothing is asked and the result is false.
  EXPECT_FALSE(Warn_Running_Browsers(TBrowserSet{}, h));
  EXPECT_TRUE(s.asked.isEmpty());
  // With a browser running, the question carries the search text, that browser is ended once, and
  // there is a single 500 ms wait.
  EXPECT_TRUE(Warn_Running_Browsers(Set({browser_Chrome}), h));
  EXPECT_EQ(text, MESSAGEHTML_QX_BROWSERWARN_TOP_SEARCH);
  EXPECT_EQ(s.ended, QList<TBrowserSet>{Set({browser_Chrome})});
  EXPECT_EQ(s.waits, QList<int>{500});
}

TEST_F(BrowsersOpen, ExeNamesOfEveryBrowser) {
  // The output order is fixed whatever the set's order. browser_ie and browser_Windows add no
  // name.
  EXPECT_EQ(BrowserExeNames(Set({browser_Opera, browser_FireFox, browser_Chrome, browser_Edge, browser_EdgeChrome,
                                 browser_ie, browser_Windows})),
            (QStringList{"firefox.exe", "opera.exe", "chrome.exe", "MicrosoftEdge.exe", "msedge.exe"}));
}

TEST_F(BrowsersOpen, FirstUseBoxSwitchesOnlyItsOptionOffWhenLeftChecked) {
  for (const bool untick : {false, true}) {
    int switchedOff = 0;
    QString title, top;
    bool retryShown = true;
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<TForm_BrowsersOpen*>(w);
      ASSERT_NE(d, nullptr);
      title = d->Label_Top->text();
      top = d->HTMLabel_Top->HTMLText();
      retryShown = d->Button_CloseAndRepeat->isVisible();
      EXPECT_TRUE(d->CheckBox1->isVisible());
      EXPECT_TRUE(d->CheckBox1->isChecked());
      EXPECT_EQ(d->CheckBox1->text(), MESSAGE_TUTORIALS_CHECKBOX);
      EXPECT_EQ(d->CheckBox1->x(), d->HTMLabel_Top->x());
      EXPECT_EQ(d->CheckBox1->y(), d->Button_Ok->y() + 2);
      if (untick)
        QTest::mouseClick(d->CheckBox1, Qt::LeftButton, {}, QPoint(6, d->CheckBox1->height() / 2));
      QTest::mouseClick(d->Button_Ok, Qt::LeftButton);
    });
    const bool ran = Show_FirstUse_Info(QStringLiteral("DNS cache"), MESSAGEHTML_DNS_TUTORIAL, [&] { ++switchedOff; });
    // Left checked, the callback switches the option off exactly once and the call returns true.
    // Unticked, neither happens.
    EXPECT_EQ(ran, !untick);
    EXPECT_EQ(switchedOff, untick ? 0 : 1);
    EXPECT_EQ(title, QStringLiteral("DNS cache"));
    EXPECT_EQ(top, MESSAGEHTML_DNS_TUTORIAL);
    EXPECT_FALSE(retryShown);
  }
}

// Over a demo system's registry: the box stores its own option and nothing the user left
// unconfirmed in the options dialog.
TEST_F(BrowsersOpen, FirstUseBoxStoresOnlyItsOwnOption) {
  testkit::DemoMachine machine;
  ASSERT_TRUE(machine.ok());
  Reg_Initialize();
  // The options key is deleted first, so every value found afterwards was written by this test.
  Reg_DeleteKey(HKEY_LOCAL_MACHINE, kOptionsKey);
  const QString savedApp = AppDir;
  QTemporaryDir app;
  // A temporary AppDir with a data folder is set up before the options form is created.
  AppDir = app.path();
  ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("data")));
  std::unique_ptr<TForm_Options> options(Create_Form_Options(nullptr));
  ASSERT_TRUE(options->CheckBox_Other_Info_DNS->isChecked());
  options->CheckBox_IC_Chrome->setChecked(false);   // changed, never confirmed
  WhenModal([](QWidget* w) { QTest::mouseClick(qobject_cast<TForm_BrowsersOpen*>(w)->Button_Ok, Qt::LeftButton); });
  EXPECT_TRUE(Show_FirstUse_Info(QStringLiteral("DNS cache"), MESSAGEHTML_DNS_TUTORIAL, options->CheckBox_Other_Info_DNS));
  EXPECT_FALSE(options->CheckBox_Other_Info_DNS->isChecked());
  ASSERT_TRUE(win::RegFlushAll());
  const QMap<QString, std::uint32_t> stored =
      testkit::HiveDwordValues(machine.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Options"));
  const QString dns = TForm_Options::OptionValueName(options->CheckBox_Other_Info_DNS);
  // The default of 99 shows whether the value is absent; a stored 0 means the DNS option was
  // written as off.
  EXPECT_EQ(stored.value(dns, 99), 0u) << dns.toStdString();
  // The Chrome change, never confirmed, must not be stored.
  EXPECT_FALSE(stored.contains(TForm_Options::OptionValueName(options->CheckBox_IC_Chrome)));
  options.reset();
  // Form_Options is cleared after the form it was created with has been deleted.
  Form_Options = nullptr;
  AppDir = savedApp;
}

TEST_F(BrowsersOpen, NoticeReplacesEveryPlaceholder) {
  // Every %1 is replaced. "100%" is kept, because its % is not followed by 1.
  EXPECT_EQ(Notice_Text(QStringLiteral("<b>%1</b> of %1 left, 100%"), 7), QStringLiteral("<b>7</b> of 7 left, 100%"));
  QString shown, title, heading;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TForm_BrowsersOpen*>(w);
    ASSERT_NE(d, nullptr);
    shown = d->HTMLabel_Top->HTMLText();
    title = d->windowTitle();
    heading = d->Label_Top->text();
    EXPECT_FALSE(d->Button_CloseAndRepeat->isVisible());
    QTest::mouseClick(d->Button_Ok, Qt::LeftButton);
  });
  Show_Notice(QStringLiteral("Jump lists"), MESSAGEHTML_JUMPLISTS_DELETE_ERRORS, 3);
  EXPECT_EQ(shown, Notice_Text(MESSAGEHTML_JUMPLISTS_DELETE_ERRORS, 3));
  EXPECT_EQ(title, QStringLiteral("Jump lists"));   // the caller's title, not the browser warning's
  EXPECT_EQ(heading, QStringLiteral("Jump lists"));
  EXPECT_FALSE(shown.contains(QStringLiteral("%1")));
}

// ---- with real processes standing in for the browsers

class BrowsersOpenAlone : public BrowsersOpen {
 protected:
  // Undoes the program-folder overrides each test sets.
  void TearDown() override { win::ResetProgramFolders(); }
  QTemporaryDir dir_;
};

TEST_F(BrowsersOpenAlone, RetryEndsTheBrowsersThatHeldTheFiles) {
  const QString firefoxDir = dir_.path() + QStringLiteral("/firefox");
  const QString edgeDir = dir_.path() + QStringLiteral("/msedge");
  win::SetProgramFolders(QStringLiteral("firefox.exe"), {firefoxDir});
  win::SetProgramFolders(QStringLiteral("msedge.exe"), {edgeDir});
  testkit::StandInProcess firefox(firefoxDir, QStringLiteral("firefox"), false);   // closes when asked
  testkit::StandInProcess edge(edgeDir, QStringLiteral("msedge"), true);           // has to be forced
  ASSERT_TRUE(firefox.Running() && edge.Running());

  // The delete fails for every browser that still runs.
  auto deleteOnce = [] {
    const win::ProcessSnapshot now;
    TBrowserSet failed;
    if (now.IsRunning(QStringLiteral("firefox.exe")))
      failed.Include(browser_FireFox);
    if (now.IsRunning(QStringLiteral("msedge.exe")))
      failed.Include(browser_EdgeChrome);
    return failed;
  };
  QList<TBrowserSet> asked;
  TBrowsersRetryHooks hooks;
  hooks.Ask = [&](TBrowserSet s, const QString&) {
    asked.append(s);
    return true;
  };
  hooks.End = [](TBrowserSet s) { Close_Running_Browsers(s, 200); };
  EXPECT_EQ(Delete_And_Retry(deleteOnce, hooks), 2);
  EXPECT_EQ(asked, QList<TBrowserSet>{Set({browser_FireFox, browser_EdgeChrome})});
  // A short wait lets the ended processes exit before they are checked.
  QTest::qWait(50);
  EXPECT_FALSE(firefox.Running());
  EXPECT_FALSE(edge.Running());
}

}  // namespace
