// The product's message box: results per button, the default's look, the remember box, the
// icon and caption of the five operations, boxes that cannot be left without a button, two
// boxes at once, and the restart note over the real registry of a demo machine.
#include "controls_util.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/registry.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kRoot = QStringLiteral(QX_SOURCE_DIR);

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(50, 16)); }

class Boxes : public ::testing::Test {
 protected:
  // The heights and positions the tests assert depend on the fonts, so substitute fonts are loaded
  // once for the whole suite.
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSubstituteFonts()); }
  // AppDir, SkinFolder and ProductTitle are saved before the skin folder is pointed at a temporary
  // copy of three skin files. The StripeSkinner singleton must not exist yet when it is created.
  // TearDown removes the driver before it deletes the skinner and restores the saved globals.
  void SetUp() override {
    savedApp_ = AppDir;
    savedSkin_ = SkinFolder;
    savedTitle_ = ProductTitle;
    AppDir = dir_.path();
    SkinFolder = dir_.path() + "/skins/default";
    ASSERT_TRUE(QDir(dir_.path()).mkpath("skins/default"));
    for (const char* f : {"stripe.png", "Background_Asker.bmp", "skin.ini"})
      ASSERT_TRUE(QFile::copy(kRoot + "/skins/default/" + f, SkinFolder + "/" + f));
    ASSERT_EQ(StripeSkinner_Instance, nullptr);
    ASSERT_NE(StripeSkinner_CreateInstance(), nullptr);
    // The asker's background is cached, so the cache is cleared here to have each test load it
    // from its own skin folder.
    Asker_ForgetBackground();
    ProductTitle = QStringLiteral("Velmoran Quintrel 3");
    MESSAGE_ASKER_YES = QStringLiteral("Yes");
    MESSAGE_ASKER_NO = QStringLiteral("No");
    MESSAGE_ASKER_OK = QStringLiteral("OK");
  }
  void TearDown() override {
    SetBoxDriver(nullptr);
    delete StripeSkinner_Instance;
    StripeSkinner_Instance = nullptr;
    Asker_ForgetBackground();
    AppDir = savedApp_;
    SkinFolder = savedSkin_;
    ProductTitle = savedTitle_;
  }

  QTemporaryDir dir_;
  QString savedApp_, savedSkin_, savedTitle_;
};

// What a driver saw of a box just before it pressed a button.
struct Seen {
  bool ok = false, yes = false, no = false;
  int okY = 0, noY = 0;
  bool yesAction = false, noAction = false, okAction = false;
  int textHeight = 0;
  // rememberChecked starts as true, so reading false proves the box really was unchecked.
  bool remember = false, rememberChecked = true;
};

Seen Look(TForm_YesNo& b) {
  Seen s;
  // Visibility is read relative to the box, which tells whether each widget shows inside it.
  s.ok = b.Button_Ok->isVisibleTo(&b);
  s.yes = b.Button_Ja->isVisibleTo(&b);
  s.no = b.Button_Nein->isVisibleTo(&b);
  s.okY = b.Button_Ok->y();
  s.noY = b.Button_Nein->y();
  s.yesAction = b.Button_Ja->ActionButton();
  s.noAction = b.Button_Nein->ActionButton();
  s.okAction = b.Button_Ok->ActionButton();
  s.textHeight = b.HTMLabel1->height();
  s.remember = b.CheckBox_Remember->isVisibleTo(&b);
  s.rememberChecked = b.CheckBox_Remember->isChecked();
  return s;
}

TEST_F(Boxes, QuestionReturnsThePressedButtonWhateverTheDefault) {
  struct Case {
    uint16_t defaultResult;
    bool pressYes;
    uint32_t result;
    bool yesAction, noAction;
  };
  // Pressing Yes gives 6 and pressing No gives 7, whatever the default. A default of 6 marks Yes
  // as the action button, 7 marks No, and any other value, such as 0 or 99, marks neither.
  const Case cases[] = {
      {6, true, 6, true, false}, {6, false, 7, true, false}, {7, true, 6, false, true},
      {7, false, 7, false, true}, {0, true, 6, false, false}, {99, false, 7, false, false},
  };
  for (const Case& c : cases) {
    Seen seen;
    SetBoxDriver([&](TForm_YesNo& b) {
      seen = Look(b);
      EXPECT_EQ(b.RESULT, TForm_YesNo::kOpen);
      Click(c.pressYes ? b.Button_Ja : b.Button_Nein);
    });
    bool remember = true;
    const uint32_t r = AskYesNoBox(QImage(), QStringLiteral("Delete <b>all</b>?"), QStringLiteral("Title"),
                                   c.defaultResult, remember, false, QString());
    EXPECT_EQ(r, c.result) << c.defaultResult << c.pressYes;
    EXPECT_EQ(seen.yesAction, c.yesAction) << c.defaultResult;
    EXPECT_EQ(seen.noAction, c.noAction) << c.defaultResult;
    EXPECT_FALSE(seen.ok);
    EXPECT_TRUE(seen.yes && seen.no);
    EXPECT_EQ(seen.noY, 216);
    EXPECT_EQ(seen.textHeight, 113);   // no remember box: the text takes its room
    // With no remember box shown, remember comes back false even though it went in as true.
    EXPECT_FALSE(remember);
  }
}

TEST_F(Boxes, InfoBoxShowsOnlyOkAtTheBottomAndReturnsTheRememberBox) {
  struct Case {
    bool show, tick;
    bool remember;
    int textHeight;
  };
  // A shown remember box takes 21 pixels from the text, 113 against 92. remember comes back true
  // only when the box was ticked.
  const Case cases[] = {{false, false, false, 113}, {true, false, false, 92}, {true, true, true, 92}};
  for (const Case& c : cases) {
    Seen seen;
    uint32_t result = 0;
    SetBoxDriver([&](TForm_YesNo& b) {
      seen = Look(b);
      if (c.tick)
        QTest::mouseClick(b.CheckBox_Remember, Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
      Click(b.Button_Ok);
      result = b.RESULT;
    });
    // Starts opposite to the expected value, so a call that leaves it untouched fails the check.
    bool remember = !c.remember;
    InfoBox(QImage(), QStringLiteral("Done."), QStringLiteral("Title"), remember, c.show,
            QStringLiteral("Do not show again"));
    EXPECT_EQ(result, TForm_YesNo::kOk);
    EXPECT_EQ(remember, c.remember) << c.show << c.tick;
    EXPECT_TRUE(seen.ok && seen.okAction);
    EXPECT_FALSE(seen.yes || seen.no);
    EXPECT_EQ(seen.okY, 216);
    EXPECT_EQ(seen.remember, c.show);
    EXPECT_FALSE(seen.rememberChecked);   // starts unchecked: staying quiet is the user's choice
    EXPECT_EQ(seen.textHeight, c.textHeight);
  }
}

// A text longer than the box makes the box taller, with the buttons below the whole text.
TEST_F(Boxes, ALongTextGrowsTheBoxInsteadOfBeingCut) {
  QStringList lines;
  for (int i = 0; i < 14; ++i)
    lines << QStringLiteral("Line %1 of a long list of settings left unchanged").arg(i);
  int labelHeight = 0, textHeight = 0, okY = 0, labelBottom = 0, boxHeight = 0;
  SetBoxDriver([&](TForm_YesNo& b) {
    labelHeight = b.HTMLabel1->height();
    textHeight = b.HTMLabel1->TextHeight();
    labelBottom = b.HTMLabel1->geometry().bottom();
    okY = b.Button_Ok->y();
    boxHeight = b.height();
    Click(b.Button_Ok);
  });
  Show_Error(lines.join(QStringLiteral("<br>")));
  // The label holds its whole text, the box grows past 260 pixels and OK sits below the label.
  EXPECT_GE(labelHeight, textHeight);
  EXPECT_GT(boxHeight, 260);
  EXPECT_GT(okY, labelBottom);
}

TEST_F(Boxes, EscEnterAltF4AndCloseLeaveTheBoxOpen) {
  bool stillOpen = false;
  SetBoxDriver([&](TForm_YesNo& b) {
    // Escape, Return, Alt+F4, close() and reject() all leave the box visible with RESULT still
    // kOpen. Only a button ends it, and No then gives 7 although the default was 6.
    QTest::keyClick(&b, Qt::Key_Escape);
    QTest::keyClick(&b, Qt::Key_Return);
    QTest::keyClick(&b, Qt::Key_F4, Qt::AltModifier);
    b.close();
    b.reject();
    QCoreApplication::processEvents();
    stillOpen = b.isVisible() && b.RESULT == TForm_YesNo::kOpen;
    Click(b.Button_Nein);
  });
  bool remember = false;
  EXPECT_EQ(AskYesNoBox(QImage(), QStringLiteral("?"), QStringLiteral("T"), 6, remember, false, QString()), 7u);
  EXPECT_TRUE(stillOpen);
}

TEST_F(Boxes, TheFiveOperationsPickTheirIconAndTheProductTitle) {
  // Boxes are recorded instead of shown and answered from the script. AskYesOrNo therefore gives 6
  // although its default is 7.
  TScriptedBoxes script;
  script.Answer(TForm_YesNo::kYes);
  EXPECT_EQ(AskYesOrNo(QStringLiteral("q"), 7), 6u);
  Show_Info(QStringLiteral("i"));
  Show_Warning(QStringLiteral("w"));
  Show_Error(QStringLiteral("e"));
  ASSERT_EQ(script.Shown().size(), 4u);
  // Icons 2 to 5 of the strip belong to question, info, warning and error in that order, and each
  // check also proves the icon differs from the next one.
  const int icons[] = {2, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    const TShownBox& s = script.Shown()[i];
    EXPECT_EQ(s.caption, QStringLiteral("Velmoran Quintrel 3"));
    EXPECT_EQ(s.question, i == 0);
    EXPECT_EQ(s.icon.size(), QSize(64, 64));
    EXPECT_EQ(s.icon, StripeSkinner_Instance->GetOnePngImage(64, icons[i], false, 1.0f)) << icons[i];
    EXPECT_NE(s.icon, StripeSkinner_Instance->GetOnePngImage(64, icons[(i + 1) % 4], false, 1.0f));
  }
  EXPECT_EQ(script.Shown()[1].text, QStringLiteral("i"));
  // Past the script a question gets the safe answer.
  EXPECT_EQ(AskYesOrNo(QStringLiteral("again?"), 6), 7u);
}

TEST_F(Boxes, BackgroundComesFromTheSkinOnceAndAMissingOneLeavesThemPlain) {
  TScriptedBoxes script;
  QImage back;
  SetBoxDriver([&](TForm_YesNo& b) {
    back = b.Image_Back->Picture();
    // The driver presses OK through the button itself.
    b.Button_Ok->Click();
  });
  Show_Info(QStringLiteral("x"));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back, QImage(SkinFolder + "/Background_Asker.bmp"));
  // Loaded once: a file removed later does not matter.
  ASSERT_TRUE(QFile::remove(SkinFolder + "/Background_Asker.bmp"));
  Show_Error(QStringLiteral("x"));
  EXPECT_FALSE(back.isNull());
  // With the cache cleared, the background file gone and no skinner, the next box still opens but
  // has no background.
  Asker_ForgetBackground();
  delete StripeSkinner_Instance;
  StripeSkinner_Instance = nullptr;   // no strip either: no icon, still a box
  Show_Warning(QStringLiteral("x"));
  EXPECT_TRUE(back.isNull());
}

TEST_F(Boxes, TwoBoxesOpenAtOnceEachKeepItsOwnResult) {
  // A timer firing inside the first box's modal loop asks a second question.
  std::optional<uint32_t> inner;
  int drives = 0;
  SetBoxDriver([&](TForm_YesNo& b) {
    ++drives;
    if (b.windowTitle() == QLatin1String("outer")) {
      // The QPointer lets the timer check, after the inner modal loop, that the outer box still
      // exists.
      QPointer<TForm_YesNo> outer(&b);
      // The timer belongs to the outer box and fires inside its modal loop. The inner box takes
      // the else branch and gets Yes (6), and then the outer box is answered No (7).
      QTimer::singleShot(0, &b, [&, outer] {
        bool r = false;
        inner = AskYesNoBox(QImage(), QStringLiteral("inner"), QStringLiteral("inner"), 6, r, false, QString());
        ASSERT_TRUE(outer);
        EXPECT_TRUE(outer->isVisible());
        EXPECT_EQ(outer->RESULT, TForm_YesNo::kOpen);
        Click(outer->Button_Nein);
      });
    } else {
      Click(b.Button_Ja);
    }
  });
  bool remember = false;
  EXPECT_EQ(AskYesNoBox(QImage(), QStringLiteral("outer"), QStringLiteral("outer"), 6, remember, false, QString()),
            7u);
  EXPECT_EQ(inner, std::optional<uint32_t>(6u));
  EXPECT_EQ(drives, 2);
}

// The restart note over the Options value of a demo machine.
class RebootNote : public Boxes {
 protected:
  // Adds a demo machine and the registry to the base setup, and sets the texts of the note and its
  // check box. TearDown sets Reg_Use64BitView back to false before the base teardown, so the view
  // does not carry over.
  void SetUp() override {
    Boxes::SetUp();
    ASSERT_TRUE(machine_.ok());
    Reg_Initialize();
    MESSAGEHTML_REBOOT_NEEDED_V2 = QStringLiteral("Restart <b>Windows</b>.");
    MESSAGE_REBOOT_NEEDED_CHECKBOX = QStringLiteral("Do not show again");
  }
  void TearDown() override {
    Reg_Use64BitView = false;
    Boxes::TearDown();
  }
  // std::nullopt deletes the value. Any other number creates the Options key and writes it as a
  // DWORD.
  void SetHide(std::optional<DWORD> v) {
    if (!v) {
      Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("HideNeedRebootMessage"));
      return;
    }
    ASSERT_TRUE(Reg_CreateKey(HKEY_LOCAL_MACHINE, kOptionsKey));
    ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("HideNeedRebootMessage"), &*v,
                               sizeof(DWORD), REG_DWORD));
  }
  testkit::DemoMachine machine_;
};

TEST_F(RebootNote, ShownUnlessTheValueReadsOne) {
  // Only the value 1 hides the note; a missing value, 0 and 2 show it. The note uses icon 3, the
  // same one as the info box.
  const std::pair<std::optional<DWORD>, bool> cases[] = {
      {std::nullopt, true}, {0u, true}, {2u, true}, {1u, false}};
  for (const auto& [value, shown] : cases) {
    SetHide(value);
    TScriptedBoxes script;
    script.Answer(TForm_YesNo::kOk, false);
    Show_Reboot_Hinweis();
    ASSERT_EQ(script.Shown().size(), shown ? 1u : 0u) << (value ? int(*value) : -1);
    if (shown) {
      EXPECT_TRUE(script.Shown()[0].rememberShown);
      EXPECT_FALSE(script.Shown()[0].question);
      EXPECT_EQ(script.Shown()[0].icon, StripeSkinner_Instance->GetOnePngImage(64, 3, false, 1.0f));
    }
  }
}

TEST_F(RebootNote, LeavingTheBoxCheckedSilencesItForGood) {
  SetHide(std::nullopt);
  TScriptedBoxes script;
  // Answering OK with the box unchecked writes nothing. Answering checked writes the value, and
  // after that the third call shows no box.
  script.Answer(TForm_YesNo::kOk, false);
  Show_Reboot_Hinweis();
  EXPECT_FALSE(Reg_ValueExists(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("HideNeedRebootMessage")));
  script.Answer(TForm_YesNo::kOk, true);
  Show_Reboot_Hinweis();
  ASSERT_EQ(script.Shown().size(), 2u);
  // Written as a DWORD 1 into the machine's hive file.
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Options"),
                                     QStringLiteral("HideNeedRebootMessage"), &type, &data));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, testkit::RegDword(1));
  Show_Reboot_Hinweis();
  EXPECT_EQ(script.Shown().size(), 2u);
}

}  // namespace
