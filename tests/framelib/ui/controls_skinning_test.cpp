// Skinning of forms from a real skin folder (skin.ini, overlays, icon strip, back.png): the
// button colours, the back-button rule, navigation tiles, tab sets, the size grip, and the
// size, duration and module texts.
#include "controls_util.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"

#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Product forms: tips are kept per form class and control name.
class TForm_Back : public QWidget {
  Q_OBJECT
};
class TForm_FlatBack : public QWidget {
  Q_OBJECT
};

namespace {

using namespace controls_test;

const QString kRoot = QStringLiteral(QX_SOURCE_DIR);

class Skinning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSubstituteFonts()); }
  void SetUp() override {
    savedApp_ = AppDir;
    savedSkin_ = SkinFolder;
    AppDir = dir_.path();
    SkinFolder = dir_.path() + "/skins/test";
    ASSERT_TRUE(QDir(dir_.path()).mkpath("skins/test"));
    ASSERT_TRUE(QFile::copy(kRoot + "/skins/back.png", AppDir + "/skins/back.png"));
    for (const char* f : {"menu_active.png", "menu_hover.png", "navi.bmp", "stripe.png"})
      ASSERT_TRUE(QFile::copy(kRoot + "/skins/default/" + f, SkinFolder + "/" + f));
    WriteIni(
        "[ToskButtons]\r\nFontColor=$102030\r\nBorderColor_Normal=$C00000\r\nBorderColor_Hover=$00C000\r\n"
        "BorderColor_Disabled=$0000C0\r\n"
        "[ToskButtons2]\r\nBorderColor=$B5C1CE\r\nFaceColor_Normal=$2F80ED\r\nFontColor_NormalEnabled=$FFFFFF\r\n"
        "[ToskButtons2_Startpages]\r\nFaceColor_Normal=$324154\r\n"
        "[Navi]\r\nFont_Normal=$FF2F80ED\r\nFont_Normal_Shadow=$00000000\r\nFont_Down=$E83040\r\n"
        "Font_Down_Shadow=$00000000\r\n"
        "[Infobar]\r\nColor=$E8F1FD\r\n");
    MESSAGE_BACKTOMAINMENU = QStringLiteral("Back");
    MESSAGEHTML_TOOLTIPS_BACK = QStringLiteral("Back to the start page");
    ASSERT_EQ(StripeSkinner_Instance, nullptr);
    ASSERT_NE(StripeSkinner_CreateInstance(), nullptr);
    Skin_ForgetNaviPictures();
  }
  void TearDown() override {
    delete StripeSkinner_Instance;
    StripeSkinner_Instance = nullptr;
    Skin_ForgetNaviPictures();
    AppDir = savedApp_;
    SkinFolder = savedSkin_;
  }
  void WriteIni(const QByteArray& text) {
    QFile f(SkinFolder + "/skin.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  static bool HasTip(const QWidget* w) {
    for (const TToolTip& t : ToolTips_CreateInstance()->Items())
      if (t.ControlName == w->objectName() && t.ParentClassName == ToolTipOwnerClassName(w))
        return true;
    return false;
  }

  QTemporaryDir dir_;
  QString savedApp_, savedSkin_;
};

TEST_F(Skinning, PanelButtonsTakeTheSkinColoursInWebOrder) {
  QWidget panel;
  auto* rounded = new TToskButton2(&panel);
  auto* flat = new TToskButton(&panel);
  QFont odd = rounded->font();
  odd.setFamily("DejaVu Serif");
  rounded->setFont(odd);
  Skin_ButtonsOnPanel(&panel);
  EXPECT_EQ(rounded->FaceColor_Normal, 0xED802F);
  EXPECT_EQ(rounded->BorderColor, 0xCEC1B5);
  EXPECT_EQ(rounded->FaceColor_ActionButton, 0);  // missing in the skin: black
  EXPECT_EQ(rounded->font().family(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(rounded->font().pixelSize(), 13);
  EXPECT_EQ(Paint(*rounded).pixelColor(rounded->width() / 2, 3), QColor(0x2F, 0x80, 0xED));
  EXPECT_EQ(flat->BorderColor, 0x0000C0);
  EXPECT_EQ(flat->BorderColorHover, 0x00C000);
  EXPECT_EQ(flat->FontColor, 0x302010);
  EXPECT_EQ(Paint(*flat).pixelColor(0, 10), QColor(0xC0, 0, 0));
}

TEST_F(Skinning, FormButtonsKeepTheirFontAndGrandchildrenAreLeftAlone) {
  QWidget form;
  auto* own = new TToskButton2(&form);
  auto* deeper = new TToskButton2(new QWidget(&form));
  own->setFont(VclFont("DejaVu Serif", 12));
  Skin_ButtonsOnForm(&form);
  EXPECT_EQ(own->FaceColor_Normal, 0xED802F);
  EXPECT_EQ(own->font().family(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(deeper->FaceColor_Normal, 0xFFFFFF);  // its design colour
  Skin_ButtonsOnPanel(&form);
  EXPECT_EQ(deeper->FaceColor_Normal, 0xFFFFFF);
}

TEST_F(Skinning, OnlyACaptionlessBackButtonGetsTheBackGlyphAndTip) {
  TForm_Back form;
  auto* panel = new QWidget(&form);
  auto make = [&](QWidget* parent, const char* name, const QString& caption) {
    auto* b = new TToskButton2(parent);
    b->setObjectName(name);
    b->SetCaption(caption);
    b->SetGlyph(Solid(5, 5, Qt::red));
    return b;
  };
  auto* back = make(panel, "ToskButton_MainMenu", "");
  auto* captioned = make(panel, "TOSKBUTTON_MAINMENU", "Back");
  auto* other = make(panel, "ToskButton_Refresh", "");
  Skin_ButtonsOnPanel(panel);
  const QImage backPng(AppDir + "/skins/back.png");
  ASSERT_FALSE(backPng.isNull());
  EXPECT_EQ(back->Glyph().size(), backPng.size());
  EXPECT_TRUE(HasTip(back));
  EXPECT_EQ(captioned->Glyph().size(), QSize(5, 5));
  EXPECT_FALSE(HasTip(captioned));
  EXPECT_EQ(other->Glyph().size(), QSize(5, 5));
  // A flat back button on a form gets the glyph without a tip.
  TForm_FlatBack flatForm;
  auto* flat = new TToskButton(&flatForm);
  flat->setObjectName("ToskButton_MainMenu");
  Skin_ButtonsOnForm(&flatForm);
  EXPECT_EQ(flat->Glyph().size(), backPng.size());
  EXPECT_FALSE(HasTip(flat));
}

TEST_F(Skinning, StartpageButtonUsesItsOwnSection) {
  TToskButton2 b;
  Skin_StartpageButton(&b);
  EXPECT_EQ(b.FaceColor_Normal, 0x544132);
  Skin_StartpageButton(nullptr);
}

TEST_F(Skinning, NaviTileComposesBackgroundOverlaysIconAndCaption) {
  const QImage background(SkinFolder + "/navi.bmp");
  ASSERT_FALSE(background.isNull());
  QWidget page;
  auto* tile = new TPelgarMouseImage3State(&page);
  tile->setGeometry(0, 0, 150, 62);
  Skin_NaviButton(background, tile, QStringLiteral("Telemetry"), 55);
  EXPECT_FALSE(tile->Move_If_MousePressed);
  EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
  const QImage normal = tile->Picture_Normal();
  ASSERT_EQ(normal.size(), QSize(150, 62));
  EXPECT_EQ(tile->Picture().size(), normal.size());
  // The caption in the skin's blue: its ink is blue, not red (the byte order of "$AARRGGBB").
  const QImage bg = background.copy(0, 0, 150, 62).convertToFormat(QImage::Format_ARGB32);
  const QRect textArea(11, 42, 139, 20);
  int blue = 0, red = 0;
  for (int y = textArea.top(); y <= textArea.bottom(); ++y)
    for (int x = textArea.left(); x <= textArea.right(); ++x) {
      const QColor c = normal.pixelColor(x, y);
      if (c == bg.pixelColor(x, y))
        continue;
      blue += c.blue() > c.red() + 60;
      red += c.red() > c.blue() + 60;
    }
  EXPECT_GT(blue, 20);
  EXPECT_EQ(red, 0);
  // The pressed picture's caption is "$E83040" without alpha: drawn opaque, red.
  const QImage pressed = tile->Picture_Pressed();
  int pressedRed = 0;
  for (int y = textArea.top(); y <= textArea.bottom(); ++y)
    for (int x = textArea.left(); x <= textArea.right(); ++x)
      pressedRed += pressed.pixelColor(x, y).red() > 200 && pressed.pixelColor(x, y).blue() < 120;
  EXPECT_GT(pressedRed, 10);
  // The strip icon fills (8, 5)-(40, 37); the overlays make the three pictures differ.
  EXPECT_NE(normal.copy(8, 5, 32, 32), bg.copy(8, 5, 32, 32).convertToFormat(normal.format()));
  EXPECT_NE(tile->Picture_Highlight().pixelColor(60, 2), normal.pixelColor(60, 2));
  EXPECT_NE(pressed.pixelColor(60, 2), normal.pixelColor(60, 2));
}

TEST_F(Skinning, NaviColourKeepsAlphaOnlyWhenWritten) {
  WriteIni("[Navi]\r\nA=$802F80ED\r\nB=$2F80ED\r\n");
  const QString ini = SkinFolder + "/skin.ini";
  EXPECT_EQ(Navi_ReadColor(ini, "Navi", "A"), QColor(0x2F, 0x80, 0xED, 0x80));
  EXPECT_EQ(Navi_ReadColor(ini, "Navi", "B"), QColor(0x2F, 0x80, 0xED, 0xFF));
  EXPECT_EQ(Navi_ReadColor(ini, "Navi", "Missing"), QColor(0, 0, 0, 0xFF));
}

TEST_F(Skinning, InfobarTakesItsColour) {
  QWidget bar;
  Skin_InfobarPanel(&bar);
  EXPECT_TRUE(bar.autoFillBackground());
  EXPECT_EQ(bar.palette().color(QPalette::Window), QColor(0xE8, 0xF1, 0xFD));
}

TEST(TabSet, SheetsWithoutCaptionGetNoTabButTheFirstSheetIsShown) {
  QTabBar tabs;
  tabs.addTab("stale");
  QStackedWidget pages;
  QList<QWidget*> sheets;
  for (const char* name : {"TabSheet_General", "TabSheet_Hidden", "TabSheet_Skins"}) {
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    sheet->setProperty("Caption", QString(name) == "TabSheet_Hidden" ? QString() : QString(name).mid(9));
    pages.addWidget(sheet);
  }
  sheets = {pages.widget(1), pages.widget(2), pages.widget(0)};
  pages.setCurrentIndex(2);
  Show_TabSet(&tabs, &pages, sheets);
  ASSERT_EQ(tabs.count(), 2);
  EXPECT_EQ(tabs.tabText(0), QStringLiteral("Skins"));
  EXPECT_EQ(tabs.tabData(0).toInt(), 2);
  EXPECT_EQ(tabs.tabText(1), QStringLiteral("General"));
  EXPECT_EQ(tabs.tabData(1).toInt(), 0);
  EXPECT_EQ(pages.currentIndex(), 1);  // the first sheet of the list, although it has no tab
  Show_TabSet(&tabs, &pages, {});
  EXPECT_EQ(tabs.count(), 2);
}

TEST(SizeGrip, CloneSitsInTheCornerAndFollowsIt) {
  QWidget panel;
  panel.resize(300, 200);
  panel.show();
  TImage grip;
  grip.resize(16, 16);
  grip.SetPicture(Solid(16, 16, Qt::gray));
  grip.setCursor(Qt::SizeFDiagCursor);
  int downs = 0;
  grip.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
  EXPECT_EQ(Clone_SizeGrip(nullptr, &grip), nullptr);
  EXPECT_EQ(Clone_SizeGrip(&panel, nullptr), nullptr);
  TImage* clone = Clone_SizeGrip(&panel, &grip);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->parentWidget(), &panel);
  EXPECT_EQ(clone->geometry(), QRect(300 - 16 - 2, 200 - 16 - 2, 16, 16));
  EXPECT_EQ(clone->cursor().shape(), Qt::SizeFDiagCursor);
  panel.resize(500, 260);
  EXPECT_EQ(clone->pos(), QPoint(500 - 18, 260 - 18));
  clone->OnMouseDown(clone, Qt::LeftButton, {}, 1, 1);
  EXPECT_EQ(downs, 1);
}

TEST(Texts, ByteSizes) {
  MESSAGE_BYTE = "Byte";
  MESSAGE_BYTES = "Bytes";
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 Byte"},          {1, "1 Bytes"},          {1536, "1536 Bytes"},    {10239, "10239 Bytes"},
      {10240, "10 KB"},       {10752, "10 KB"},        {11776, "12 KB"},        {10485759, "10240 KB"},
      {10485760, "10 MB"},    {11010048, "10 MB"},     {12058624, "12 MB"},     {-5, "-5 Bytes"},
      {-20000, "-20000 Bytes"}, {Q_INT64_C(5) << 40, "5242880 MB"},
  };
  for (const auto& [size, text] : cases)
    EXPECT_EQ(FormatByteSize(size), QString::fromLatin1(text)) << size;
}

TEST(Texts, Durations) {
  MESSAGE_SECONDS = "sec";
  MESSAGE_MINUTES = "min";
  MESSAGE_HOURS = "h";
  const std::pair<qint64, const char*> cases[] = {
      {0, "1 sec"},          {-5000, "1 sec"},        {1999, "1 sec"},        {599999, "599 sec"},
      {600000, "10:00 min"}, {605000, "10:05 min"},   {7199999, "119:59 min"}, {7200000, "2:00 h"},
      {7260000, "2:01 h"},   {90061000, "25:01 h"},
  };
  MESSAGE_SECOND.clear();   // a translation without the singular keeps its plural
  for (const auto& [ms, text] : cases)
    EXPECT_EQ(FormatDuration(ms), QString::fromLatin1(text)) << ms;
  MESSAGE_SECOND = "second";
  const std::pair<qint64, const char*> singular[] = {{0, "1 second"}, {1999, "1 second"}, {2000, "2 sec"}};
  for (const auto& [ms, text] : singular)
    EXPECT_EQ(FormatDuration(ms), QString::fromLatin1(text)) << ms;
}

TEST(Texts, ModuleCaptionsAndStripIndicesAreExact) {
  MESSAGE_MODULE_OPTIONS = "Options";
  MESSAGE_MODULE_BACKUPS = "Backups";
  MESSAGE_MODULNAME_IC = "Internet traces";
  MESSAGE_MODULNAME_PRIVACY = "Privacy";
  const std::pair<const char*, const char*> captions[] = {
      {"OPTIONS", "Options"}, {"BACKUPS", "Backups"}, {"IC", "Internet traces"}, {"PRIVACY", "Privacy"},
      {"options", ""},        {"Ic", ""},             {"ADS", ""},             {"", ""}};
  for (const auto& [key, text] : captions)
    EXPECT_EQ(Get_ModuleCaption(key), QString::fromLatin1(text)) << key;
  const std::pair<const char*, int> icons[] = {
      {"ADS", 249}, {"TASKPLANER", 55}, {"ads", -1}, {"TaskPlaner", -1}, {"IC", -1}, {"", -1}};
  for (const auto& [key, index] : icons)
    EXPECT_EQ(Get_ModuleStripeIndex(key), index) << key;
}

}  // namespace

#include "controls_skinning_test.moc"
