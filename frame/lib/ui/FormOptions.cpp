/*
 * Builds and drives the program's options dialog. Every option check box comes from one table,
 * kBoxes, expanded from FormOptions_boxes.inc. Each row gives the box's member, name, sheet,
 * design default and storage kind, and the build, load, save, reset-to-defaults and single-option
 * save all walk this table. Sheets are grouped under three navigation tiles: clicking a tile shows
 * its sheets as tabs, and the tab bar switches the stacked page. Behaviour owned elsewhere
 * (profile discovery, yes/no questions, link opening, the trusted-site manager, the current page
 * name) arrives through a process-wide hooks struct that must be set before the dialog is built.
 * Options live under kOptionsKey in HKEY_LOCAL_MACHINE and are reloaded on each requested show and
 * on every close without OK.
 */
#include "frame/lib/ui/FormOptions.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SafeCookies.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/SkinAll.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QSaveFile>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

// Global handle to the dialog. It is set by Create_Form_Options, and the destructor clears it only
// while it still points at the dying instance, so a newer dialog stays registered.
TForm_Options* Form_Options = nullptr;

namespace {

// How a box reaches the registry: Stored under its own name, Inverted under its separate valueName
// through the value-based helpers (called with true), Unstored not at all.
enum class TStorage { Stored, Inverted, Unstored };

// Pointers to members for both the box field and its sheet field, so one static row can create,
// find and write the box on whichever TForm_Options instance walks the table.
struct TOptionBoxRow {
  QCheckBox* TForm_Options::*member;
  const char* name;
  QWidget* TForm_Options::*sheet;
  bool designDefault;
  TStorage storage;
  const char* valueName;
};

constexpr TStorage Stored = TStorage::Stored;
constexpr TStorage Inverted = TStorage::Inverted;
constexpr TStorage Unstored = TStorage::Unstored;

// Each QX_OPTION_BOX line becomes one row; the stringised member name doubles as the box's
// objectName, which is how RowOf finds the row again from a box.
const TOptionBoxRow kBoxes[] = {
#define QX_OPTION_BOX(name, sheet, on, storage, value) \
  {&TForm_Options::name, #name, &TForm_Options::sheet, on, storage, value},
#include "frame/lib/ui/FormOptions_boxes.inc"
#undef QX_OPTION_BOX
};

// Linear search by objectName; a null box, or a box whose name is not in the table, yields null,
// which the callers treat like an unstored option.
const TOptionBoxRow* RowOf(const QCheckBox* box) {
  if (!box)
    return nullptr;
  const QString name = box->objectName();
  for (const TOptionBoxRow& row : kBoxes)
    if (name == QLatin1String(row.name))
      return &row;
  return nullptr;
}

TForm_Options_Hooks& Hooks() {
  // A function-local static, so the hooks exist before any dialog is built and are shared by every
  // instance.
  static TForm_Options_Hooks hooks;
  return hooks;
}

// Subkey holding the browser profiles the user unticked, one value per profile, named by the
// profile folder.
const QString kProfilesKey = kOptionsKey + QStringLiteral("\\DisabledBrowserProfile");

QString TranslationFolder() { return AppDir + QStringLiteral("\\translation"); }

// Copies `from` over `to` through a temporary file and a rename, so a failed copy leaves the
// old file in place.
bool ReplaceFileWithCopy(const QString& from, const QString& to) {
  // The whole source is read into memory first; a failed open or a short write returns before
  // commit, and QSaveFile then discards its temporary file when it goes out of scope.
  QFile source(win::HostPathOf(from));
  if (!source.open(QIODevice::ReadOnly))
    return false;
  const QByteArray bytes = source.readAll();
  QSaveFile target(win::HostPathOf(to));
  if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size())
    return false;
  return target.commit();
}

// The 80 px left margin leaves room for the 48 px sheet picture that FormCreate places at (16,
// 16); sheets enter the stack in call order, which fixes each sheet's page index.
QWidget* NewSheet(QStackedWidget* pages, const char* name, const QString& caption) {
  auto* sheet = new QWidget(pages);
  sheet->setObjectName(QLatin1String(name));
  sheet->setProperty("Caption", caption);
  sheet->setProperty("Tag", 1);
  sheet->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(80, 16, 16, 8);
  layout->setSpacing(4);
  pages->addWidget(sheet);
  return sheet;
}

// Assumes the layout is the QVBoxLayout that NewSheet installed; the cast is not checked.
QVBoxLayout* LayoutOf(QWidget* sheet) { return static_cast<QVBoxLayout*>(sheet->layout()); }

// Design caption of a box: its name without the prefix, words split at the underscores.
QString DesignCaption(const char* name) {
  // Every "CheckBox_" is removed and underscores become spaces, so "CheckBox_IC_IE_Cache" gives
  // "IC IE Cache"; the translation pass normally replaces this text.
  QString caption = QString::fromLatin1(name);
  caption.remove(QStringLiteral("CheckBox_"));
  caption.replace(QLatin1Char('_'), QLatin1Char(' '));
  return caption;
}

}  // namespace

// Replaces the whole hooks set. Call it before building the dialog, because FormCreate already
// calls the profile hook through LOAD_OPTIONS.
void Set_FormOptions_Hooks(TForm_Options_Hooks hooks) { Hooks() = std::move(hooks); }

const TForm_Options_Hooks& FormOptions_Hooks() { return Hooks(); }

// Each call makes a new dialog and overwrites the global pointer.
TForm_Options* Create_Form_Options(QWidget* parent) {
  Form_Options = new TForm_Options(parent);
  return Form_Options;
}

TForm_Options::TForm_Options(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form_Options"));
  // The controls must exist before FormCreate translates, skins and loads them.
  BuildControls();
  FormCreate();
}

TForm_Options::~TForm_Options() {
  if (Form_Options == this)
    Form_Options = nullptr;
}

void TForm_Options::BuildControls() {
  setWindowTitle(QStringLiteral("Options"));
  setProperty("Tag", 1);
  // The absolute geometry below relies on this fixed 840 x 520 size: the navigation strip spans x
  // 0-181, the tabs and sheets start at x 189, and the button panel starts at y 468.
  setFixedSize(840, 520);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(12);
  setFont(tahoma);

  Panel_Navi = new QWidget(this);
  Panel_Navi->setObjectName(QStringLiteral("Panel_Navi"));
  Panel_Navi->setGeometry(0, 0, 181, 520);
  Image_Navi_Back = new TImage(Panel_Navi);
  Image_Navi_Back->setObjectName(QStringLiteral("Image_Navi_Back"));
  Image_Navi_Back->setGeometry(Panel_Navi->rect());
  Image_Navi_Back->SetStretch(true);
  const std::pair<TPelgarMouseImage3State**, const char*> tiles[] = {
      {&PelgarMouseImage3State1, "PelgarMouseImage3State1"},
      {&PelgarMouseImage3State5, "PelgarMouseImage3State5"},
      {&PelgarMouseImage3State10, "PelgarMouseImage3State10"}};
  // The three tiles stack 40 px apart from y 8, giving y 8, 48 and 88.
  int top = 8;
  for (const auto& [tile, name] : tiles) {
    *tile = new TPelgarMouseImage3State(Panel_Navi);
    (*tile)->setObjectName(QLatin1String(name));
    (*tile)->setGeometry(0, top, 181, 40);
    (*tile)->setCursor(Qt::PointingHandCursor);
    // Copies the tile's pointer so each lambda hands its own tile to the single shared click
    // handler.
    TPelgarMouseImage3State* self = *tile;
    (*tile)->OnClick = [this, self](QObject*) { PelgarMouseImage3State1Click(self); };
    top += 40;
  }

  AdvOfficeTabSet1 = new QTabBar(this);
  AdvOfficeTabSet1->setObjectName(QStringLiteral("AdvOfficeTabSet1"));
  AdvOfficeTabSet1->setGeometry(189, 8, 643, 30);
  AdvOfficeTabSet1->setDrawBase(false);
  AdvOfficeTabSet1->setExpanding(false);
  Shape_Tabs = new QFrame(this);
  Shape_Tabs->setObjectName(QStringLiteral("Shape_Tabs"));
  Shape_Tabs->setFrameShape(QFrame::HLine);
  Shape_Tabs->setStyleSheet(QStringLiteral("color: #c8c8c8;"));
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(189, 39, 643, 421);
  // The line under the tabs takes PageControl1's x and width, so it must be placed after
  // PageControl1's geometry is set.
  Shape_Tabs->setGeometry(PageControl1->x(), 38, PageControl1->width(), 1);

  TabSheet_LANG = NewSheet(PageControl1, "TabSheet_LANG", QStringLiteral("Language"));
  TabSheet_MultiUser = NewSheet(PageControl1, "TabSheet_MultiUser", QStringLiteral("User accounts"));
  TabSheet_BrowserProfile = NewSheet(PageControl1, "TabSheet_BrowserProfile", QStringLiteral("Browser profiles"));
  TabSheet_OTHER = NewSheet(PageControl1, "TabSheet_OTHER", QStringLiteral("Other"));
  TabSheet_IC_FireFox = NewSheet(PageControl1, "TabSheet_IC_FireFox", QStringLiteral("Firefox"));
  TabSheet_IC_Chrome = NewSheet(PageControl1, "TabSheet_IC_Chrome", QStringLiteral("Chrome"));
  TabSheet_IC_EdgeChrome = NewSheet(PageControl1, "TabSheet_IC_EdgeChrome", QStringLiteral("Edge"));
  TabSheet_IC_SafeCookies = NewSheet(PageControl1, "TabSheet_IC_SafeCookies", QStringLiteral("Trusted sites"));
  TabSheet_Undeleter1 = NewSheet(PageControl1, "TabSheet_Undeleter1", QStringLiteral("Undeleter"));
  TabSheet_SKIN = NewSheet(PageControl1, "TabSheet_SKIN", QStringLiteral("Skin"));
  TabSheet_IC_IE = NewSheet(PageControl1, "TabSheet_IC_IE", QStringLiteral("Internet Explorer"));
  TabSheet_IC_Opera = NewSheet(PageControl1, "TabSheet_IC_Opera", QStringLiteral("Opera"));
  TabSheet_IC_Edge = NewSheet(PageControl1, "TabSheet_IC_Edge", QStringLiteral("Edge (legacy)"));

  // Browser descriptions head their sheets.
  const std::pair<THTMLabel**, QWidget*> descriptions[] = {
      {&HTMLabel_IC_FireFox_Desc, TabSheet_IC_FireFox}, {&HTMLabel_IC_Chrome_Desc, TabSheet_IC_Chrome},
      {&HTMLabel_IC_EdgeChrome_Desc, TabSheet_IC_EdgeChrome}, {&HTMLabel_IC_IE_Desc, TabSheet_IC_IE},
      {&HTMLabel_IC_Opera_Desc, TabSheet_IC_Opera}, {&HTMLabel_IC_Edge_Desc, TabSheet_IC_Edge}};
  // The object name is derived from the sheet: TabSheet_IC_Chrome gives HTMLabel_IC_Chrome_Desc.
  for (const auto& [label, sheet] : descriptions) {
    *label = new THTMLabel(sheet);
    (*label)->setObjectName(sheet->objectName().replace(QStringLiteral("TabSheet_"), QStringLiteral("HTMLabel_")) +
                            QStringLiteral("_Desc"));
    (*label)->setProperty("Tag", 1);
    (*label)->setMinimumHeight(36);
    // Added before any check box, so the description sits at the top of its sheet.
    LayoutOf(sheet)->addWidget(*label);
  }

  // Boxes are made in table order on their sheets and checked per their design default;
  // LOAD_OPTIONS later overwrites Stored and Inverted boxes from the registry.
  for (const TOptionBoxRow& row : kBoxes) {
    QWidget* sheet = this->*row.sheet;
    auto* box = new QCheckBox(DesignCaption(row.name), sheet);
    box->setObjectName(QLatin1String(row.name));
    box->setProperty("Tag", 1);
    box->setChecked(row.designDefault);
    LayoutOf(sheet)->addWidget(box);
    this->*row.member = box;
  }
  // The six per-browser master boxes. Toggling one enables or disables every other check box on
  // its sheet.
  masters_ = {CheckBox_IC_IE, CheckBox_IC_FireFox, CheckBox_IC_Chrome,
              CheckBox_IC_EdgeChrome, CheckBox_IC_Opera, CheckBox_IC_Edge};
  for (QCheckBox* master : masters_)
    connect(master, &QCheckBox::toggled, this, [this, master] { CheckBox_IC_IEClick(master); });

  ListView_Options_Language = new QTreeWidget(TabSheet_LANG);
  ListView_Options_Language->setObjectName(QStringLiteral("ListView_Options_Language"));
  ListView_Options_Language->setColumnCount(2);
  ListView_Options_Language->setHeaderLabels({QStringLiteral("Language"), QStringLiteral("Translator")});
  ListView_Options_Language->setRootIsDecorated(false);
  ListView_Options_Language->header()->resizeSection(0, 260);
  LayoutOf(TabSheet_LANG)->addWidget(ListView_Options_Language, 1);
  HTMLabel_Options_GUI_TranslationLink = new THTMLabel(TabSheet_LANG);
  HTMLabel_Options_GUI_TranslationLink->setObjectName(QStringLiteral("HTMLabel_Options_GUI_TranslationLink"));
  HTMLabel_Options_GUI_TranslationLink->setProperty("Tag", 1);
  HTMLabel_Options_GUI_TranslationLink->SetHTMLText(
      QStringLiteral("Your language is missing? <a href=\"translation\">Help us translate</a>"));
  HTMLabel_Options_GUI_TranslationLink->setMinimumHeight(24);
  HTMLabel_Options_GUI_TranslationLink->setCursor(Qt::PointingHandCursor);
  // The event filter turns a left-button release anywhere on the label into the translation-link
  // action.
  HTMLabel_Options_GUI_TranslationLink->installEventFilter(this);
  LayoutOf(TabSheet_LANG)->addWidget(HTMLabel_Options_GUI_TranslationLink);

  ListView_BrowserProfile = new QTreeWidget(TabSheet_BrowserProfile);
  ListView_BrowserProfile->setObjectName(QStringLiteral("ListView_BrowserProfile"));
  ListView_BrowserProfile->setColumnCount(2);
  ListView_BrowserProfile->setHeaderLabels({QStringLiteral("Profile"), QStringLiteral("Folder")});
  ListView_BrowserProfile->header()->resizeSection(0, 240);
  ListView_BrowserProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LayoutOf(TabSheet_BrowserProfile)->addWidget(ListView_BrowserProfile, 1);

  LayoutOf(TabSheet_OTHER)->addStretch(1);
  Button_ConfigChannels = new TToskButton2(TabSheet_OTHER);
  Button_ConfigChannels->setObjectName(QStringLiteral("Button_ConfigChannels"));
  Button_ConfigChannels->setProperty("Tag", 1);
  Button_ConfigChannels->SetCaption(QStringLiteral("Info channels..."));
  Button_ConfigChannels->setFixedSize(200, 30);
  Button_ConfigChannels->OnClick = [this](QObject*) { Button_ConfigChannelsClick(); };
  LayoutOf(TabSheet_OTHER)->addWidget(Button_ConfigChannels);

  ListBox_Cookies = new QListWidget(TabSheet_IC_SafeCookies);
  ListBox_Cookies->setObjectName(QStringLiteral("ListBox_Cookies"));
  LayoutOf(TabSheet_IC_SafeCookies)->addWidget(ListBox_Cookies, 1);
  Button_SafeCookies_ZV20 = new TToskButton2(TabSheet_IC_SafeCookies);
  Button_SafeCookies_ZV20->setObjectName(QStringLiteral("Button_SafeCookies_ZV20"));
  Button_SafeCookies_ZV20->setProperty("Tag", 1);
  Button_SafeCookies_ZV20->SetCaption(QStringLiteral("Manage trusted sites..."));
  Button_SafeCookies_ZV20->setFixedSize(200, 30);
  Button_SafeCookies_ZV20->OnClick = [this](QObject*) { Button_SafeCookies_ZV20Click(); };
  LayoutOf(TabSheet_IC_SafeCookies)->addWidget(Button_SafeCookies_ZV20);

  ListBox_Skins = new QListWidget(TabSheet_SKIN);
  ListBox_Skins->setObjectName(QStringLiteral("ListBox_Skins"));
  ListBox_Skins->setItemDelegate(new TSkinListDelegate(ListBox_Skins));
  LayoutOf(TabSheet_SKIN)->addWidget(ListBox_Skins, 1);

  // Sheets without a list get a trailing stretch so their boxes stay at the top. The four sheets
  // with a list or skin list give that space to the list instead, through its stretch factor 1.
  for (int i = 0; i < PageControl1->count(); ++i)
    if (QWidget* sheet = PageControl1->widget(i); sheet != TabSheet_LANG && sheet != TabSheet_BrowserProfile &&
                                                  sheet != TabSheet_SKIN && sheet != TabSheet_IC_SafeCookies)
      LayoutOf(sheet)->addStretch(1);

  Panel_Unten = new QWidget(this);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  Panel_Unten->setGeometry(181, 468, 659, 52);
  ToskButton_Reset = new TToskButton2(Panel_Unten);
  ToskButton_Reset->setObjectName(QStringLiteral("ToskButton_Reset"));
  ToskButton_Reset->setProperty("Tag", 1);
  ToskButton_Reset->SetCaption(QStringLiteral("Reset"));
  ToskButton_Reset->setGeometry(8, 10, 140, 32);
  ToskButton_Reset->OnClick = [this](QObject*) { Button_ResetClick(); };
  ToskButton_Ok = new TToskButton2(Panel_Unten);
  ToskButton_Ok->setObjectName(QStringLiteral("ToskButton_Ok"));
  ToskButton_Ok->setProperty("Tag", 1);
  ToskButton_Ok->SetCaption(QStringLiteral("OK"));
  // OK sits at the panel's right edge: 659 - 8 - 140 = 511.
  ToskButton_Ok->setGeometry(659 - 8 - 140, 10, 140, 32);
  ToskButton_Ok->OnClick = [this](QObject*) { Button_OkClick(); };

  connect(AdvOfficeTabSet1, &QTabBar::currentChanged, this, [this] { AdvOfficeTabSet1Change(); });
}

void TForm_Options::FormCreate() {
  // Cleared here because done() skips restoring the boxes while it is set.
  SIGNAL_RECREATE_FORM = false;
  Current_Sender = nullptr;
  LOAD_TRANSLATION_TO_FORM(TranslationFolder(), UI_LanguageName, this);

  // Generic captions are translated once and shared by the siblings on the other sheets.
  const auto copyCaption = [](QCheckBox* from, std::initializer_list<QCheckBox*> to) {
    for (QCheckBox* box : to)
      box->setText(from->text());
  };
  // Runs after the translation is loaded, so the siblings receive the translated caption of the
  // first box.
  copyCaption(CheckBox_IC_IE, {CheckBox_IC_FireFox, CheckBox_IC_Chrome, CheckBox_IC_EdgeChrome, CheckBox_IC_Opera,
                               CheckBox_IC_Edge});
  copyCaption(CheckBox_IC_IE_Cache, {CheckBox_IC_FireFox_Cache, CheckBox_IC_Chrome_Cache, CheckBox_IC_EdgeChrome_Cache,
                                     CheckBox_IC_Opera_Cache, CheckBox_IC_Edge_Cache});
  copyCaption(CheckBox_IC_IE_History_ZV20, {CheckBox_IC_FireFox_History_ZV8});
  copyCaption(CheckBox_IC_Chrome_History_ZV26,
              {CheckBox_IC_Opera_History_ZV26, CheckBox_IC_Edge_History_ZV20, CheckBox_IC_EdgeChrome_History_ZV26});
  copyCaption(CheckBox_IC_IE_FormData, {CheckBox_IC_FireFox_FormData, CheckBox_IC_Chrome_FormData,
                                        CheckBox_IC_EdgeChrome_FormData, CheckBox_IC_Opera_FormData,
                                        CheckBox_IC_Edge_FormData});
  copyCaption(CheckBox_IC_IE_Other, {CheckBox_IC_FireFox_Other, CheckBox_IC_Chrome_Other_ZV20,
                                     CheckBox_IC_EdgeChrome_Other_ZV20, CheckBox_IC_Opera_Other_ZV20,
                                     CheckBox_IC_Edge_Other_ZV20});
  copyCaption(CheckBox_IC_Firefox_Warning, {CheckBox_IC_Chrome_Warning, CheckBox_IC_EdgeChrome_Warning,
                                            CheckBox_IC_Opera_Warning, CheckBox_IC_Edge_Warning});
  copyCaption(CheckBox_IC_FireFox_MultiUser, {CheckBox_IC_Chrome_MultiUser, CheckBox_IC_EdgeChrome_MultiUser,
                                              CheckBox_IC_Opera_MultiUser, CheckBox_IC_Edge_MultiUser});

  Skin_ButtonsOnPanel(Panel_Unten);

  const QString general = MESSAGE_IC_OPTIONS_BROWSERDESC_GENERAL;
  // The descriptions combine the general text, the must-be-closed sentence for Opera and the
  // Chromium browsers, and a further no-trusted-sites sentence for legacy Edge. Each "%1", in any
  // case, becomes the HTML-escaped browser name; the Firefox description is not set here.
  const QString mustBeClosed = general + QLatin1Char(' ') + MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_MUSTBECLOSED;
  const auto describe = [](THTMLabel* label, QString text, const QString& browser) {
    label->SetHTMLText(text.replace(QStringLiteral("%1"), HtmlEscape(browser), Qt::CaseInsensitive));
  };
  describe(HTMLabel_IC_IE_Desc, general, MESSAGE_IC_FILTER_BROWSER1);
  describe(HTMLabel_IC_Edge_Desc,
           mustBeClosed + QLatin1Char(' ') + MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_NOSAFECOOKIES, MESSAGE_IC_FILTER_BROWSER6);
  describe(HTMLabel_IC_Opera_Desc, mustBeClosed, MESSAGE_IC_FILTER_BROWSER3);
  describe(HTMLabel_IC_Chrome_Desc, mustBeClosed, MESSAGE_IC_FILTER_BROWSER4);
  describe(HTMLabel_IC_EdgeChrome_Desc, mustBeClosed, MESSAGE_IC_FILTER_BROWSER7);

  QImage back(win::HostPathOf(SkinFolder + QStringLiteral("\\navi_options.bmp")));
  // When the skin bitmap is missing, a solid blue image of the panel's size stands in, so the
  // tiles can still be skinned.
  if (back.isNull()) {
    back = QImage(Panel_Navi->size(), QImage::Format_RGB32);
    back.fill(QColor(0x2b, 0x57, 0x9a));
  }
  Image_Navi_Back->SetPicture(back);
  // Lowered so the three tiles stay above the background image.
  Image_Navi_Back->lower();
  // The tiles are skinned from the background scaled to the panel's size, matching what the
  // stretched Image_Navi_Back shows.
  const QImage stretched = back.scaled(Panel_Navi->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Skin_NaviOptionsButton(stretched, PelgarMouseImage3State1, MESSAGE_OPTIONS_NAVI1, 127);
  Skin_NaviOptionsButton(stretched, PelgarMouseImage3State5, MESSAGE_MODULNAME_IC, 87);
  Skin_NaviOptionsButton(stretched, PelgarMouseImage3State10, MESSAGE_MODULNAME_UNDELETER, 105);

  // Sheet pictures, 48 px, from the icon strip.
  const std::pair<QWidget*, int> pictures[] = {
      {TabSheet_SKIN, 24},          {TabSheet_LANG, 40},          {TabSheet_OTHER, 22},
      {TabSheet_Undeleter1, 105},   {TabSheet_IC_IE, 111},        {TabSheet_IC_SafeCookies, 124},
      {TabSheet_IC_FireFox, 112},   {TabSheet_IC_Chrome, 115},    {TabSheet_IC_Opera, 113},
      {TabSheet_IC_EdgeChrome, 250}, {TabSheet_IC_Edge, 220},     {TabSheet_MultiUser, 122},
      {TabSheet_BrowserProfile, 164}};
  // Each picture sits in the sheet's 80 px margin; without the icon strip it stays empty.
  for (const auto& [sheet, icon] : pictures) {
    auto* picture = new TImage(sheet);
    picture->setObjectName(sheet->objectName() + QStringLiteral("_Image"));
    picture->setGeometry(16, 16, 48, 48);
    if (StripeSkinner_Instance)
      picture->SetPicture(StripeSkinner_Instance->GetOnePngImage(48, icon, false, 1.0f));
  }

  FillLanguageList();
  // The enabling is first applied to the design defaults. When LOAD_OPTIONS then changes a
  // master's state, its toggled connection applies the enabling again.
  for (QCheckBox* master : masters_)
    Enable_SheetCheckBoxes(master);
  // Opens on the first tile, whose sheets are the general ones.
  PelgarMouseImage3State1Click(PelgarMouseImage3State1);
  LOAD_OPTIONS();
}

void TForm_Options::FillLanguageList() {
  ListView_Options_Language->clear();
  ListView_Options_Language->setHeaderLabels({MESSAGE_OPTIONS_LANGUAGELIST_LANGUAGE, MESSAGE_OPTIONS_LANGUAGELIST_TRANSLATOR});
  // languageBaseNames_ runs parallel to the rows: each row stores its index as user data in column
  // 1, and SAVE_OPTIONS maps that index back to a base name.
  languageBaseNames_.clear();
  Get_Available_nLangFiles(TranslationFolder());
  // Languages are named in the language the program shows; the system's name when the
  // translation has none for it.
  TLang shown;
  shown.Load_Translation(Lang_TranslationFile(TranslationFolder(), UI_LanguageName), Lang_IndexFile(TranslationFolder()));
  for (int i = 0; i < nLang_Names.size(); ++i) {
    const QString base = nLang_Names[i];
    auto* row = new QTreeWidgetItem(ListView_Options_Language);
    QString caption = shown.Get_StringW(QStringLiteral("LANGUAGES"), nLang_Codes[i]);
    // The caption falls back in steps: first the shown translation's name, then the system's
    // display name for the LCID, then the file's base name.
    if (caption.isEmpty())
      caption = GetLanguageDisplayName(nLang_LCIDs[i].toInt());
    row->setText(0, caption.isEmpty() ? base : caption);
    const QImage flag(win::HostPathOf(AppDir + QStringLiteral("\\Flags\\") + nLang_Codes[i] + QStringLiteral(".bmp")));
    if (!flag.isNull())
      row->setIcon(0, QIcon(QPixmap::fromImage(flag)));
    // Each language's own file is loaded only to read its translator name.
    TLang lang;
    lang.Load_Translation(Lang_TranslationFile(TranslationFolder(), base), Lang_IndexFile(TranslationFolder()));
    row->setText(1, lang.Get_StringW(QStringLiteral("MESSAGES"), QStringLiteral("MESSAGE_TRANSLATOR_NAME")));
    row->setData(1, Qt::UserRole, i);
    languageBaseNames_.append(base);
  }
  // No row stays selected, so SAVE_OPTIONS writes a forced language only after the user picks one.
  ListView_Options_Language->clearSelection();
  ListView_Options_Language->setCurrentItem(nullptr);
}

void TForm_Options::FillBrowserProfileList() {
  ListView_BrowserProfile->clear();
  const QString groupNames[] = {QStringLiteral("Firefox"), QStringLiteral("Chrome"), QStringLiteral("Edge")};
  const int groupIcons[] = {112, 115, 250};
  QTreeWidgetItem* groups[3] = {};
  // Profiles come only from the hook; without it the list stays empty.
  const QList<TOptionsProfileRow> rows = Hooks().BrowserProfiles ? Hooks().BrowserProfiles() : QList<TOptionsProfileRow>{};
  for (const TOptionsProfileRow& profile : rows) {
    // Out-of-range groups are clamped: -1 falls into Firefox and 5 into Edge.
    const int g = std::clamp(profile.Group, 0, 2);
    // A group header is made when its first profile arrives, so a browser without profiles gets no
    // header; headers are enabled but can be neither selected nor ticked.
    if (!groups[g]) {
      groups[g] = new QTreeWidgetItem(ListView_BrowserProfile, {groupNames[g]});
      groups[g]->setFlags(Qt::ItemIsEnabled);
      groups[g]->setFirstColumnSpanned(true);
      if (StripeSkinner_Instance)
        groups[g]->setIcon(0, QIcon(QPixmap::fromImage(StripeSkinner_Instance->GetOnePngImage(16, groupIcons[g],
                                                                                            false, 1.0f))));
      groups[g]->setExpanded(true);
    }
    auto* row = new QTreeWidgetItem(groups[g], {profile.Caption, profile.FullFolder});
    // Rows can be ticked but not selected; the tick is the only state SAVE_OPTIONS writes back.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    row->setCheckState(0, profile.Checked ? Qt::Checked : Qt::Unchecked);
  }
  ListView_BrowserProfile->expandAll();
}

// Gives the registry value name of a box: its own name when Stored, valueName when Inverted, and
// empty for Unstored or unknown boxes.
QString TForm_Options::OptionValueName(const QCheckBox* box) {
  const TOptionBoxRow* row = RowOf(box);
  if (!row || row->storage == TStorage::Unstored)
    return {};
  return row->storage == TStorage::Inverted ? QLatin1String(row->valueName) : QLatin1String(row->name);
}

void TForm_Options::LOAD_OPTIONS() {
  FillSkinList(*ListBox_Skins);
  for (const TOptionBoxRow& row : kBoxes) {
    QCheckBox* box = this->*row.member;
    // Unstored boxes keep whatever state they have, which after a close without OK is their design
    // default.
    if (row.storage == TStorage::Stored)
      LoadCheckBoxFromRegistry(HKEY_LOCAL_MACHINE, kOptionsKey, box);
    else if (row.storage == TStorage::Inverted)
      LoadCheckBoxFromRegistryValue(HKEY_LOCAL_MACHINE, kOptionsKey, QLatin1String(row.valueName), true, box);
  }
  SafeCookies_EnsureDataFolder();
  ListBox_Cookies->clear();
  ListBox_Cookies->addItems(Load_SafeCookies());
  FillBrowserProfileList();
}

// Writes only the given box; an unknown or Unstored box is ignored.
void TForm_Options::SAVE_OPTION(QCheckBox* box) {
  const TOptionBoxRow* row = RowOf(box);
  if (!row || row->storage == TStorage::Unstored)
    return;
  if (row->storage == TStorage::Stored)
    SaveCheckBoxToRegistry(HKEY_LOCAL_MACHINE, kOptionsKey, box);
  else
    SaveCheckBoxToRegistryValue(HKEY_LOCAL_MACHINE, kOptionsKey, QLatin1String(row->valueName), true, box);
}

bool TForm_Options::SAVE_SAFECOOKIES() {
  QStringList list;
  for (int i = 0; i < ListBox_Cookies->count(); ++i)
    list.append(ListBox_Cookies->item(i)->text());
  return Save_SafeCookies(list);
}

void TForm_Options::SAVE_OPTIONS() {
  // The skin is saved only when a row is current and that row is actually selected.
  if (ListBox_Skins->currentRow() >= 0 && ListBox_Skins->currentItem()->isSelected())
    SaveSelectedSkin(*ListBox_Skins);
  if (const QList<QTreeWidgetItem*> selected = ListView_Options_Language->selectedItems(); !selected.isEmpty()) {
    // The language comes from the row's stored index, not from its caption; an index outside
    // languageBaseNames_ writes nothing.
    const int index = selected.first()->data(1, Qt::UserRole).toInt();
    if (index >= 0 && index < languageBaseNames_.size()) {
      const QString base = languageBaseNames_[index];
      // Without the hook, the base name is written directly to ForceLanguage_LCID.
      if (Hooks().SaveForcedLanguage)
        Hooks().SaveForcedLanguage(base);
      else
        Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"), base);
    }
  }
  for (const TOptionBoxRow& row : kBoxes)
    SAVE_OPTION(this->*row.member);
  SAVE_SAFECOOKIES();
  // Only listed profiles change: one missing at this discovery keeps its stored state.
  for (int g = 0; g < ListView_BrowserProfile->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = ListView_BrowserProfile->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i) {
      const QTreeWidgetItem* row = group->child(i);
      const QString folder = row->text(1);
      // A row without a folder cannot name a registry value and is skipped.
      if (folder.isEmpty())
        continue;
      // Ticked deletes the profile's value, and unticked writes DWORD 1 under the folder name.
      if (row->checkState(0) == Qt::Checked) {
        Reg_DeleteValue(HKEY_LOCAL_MACHINE, kProfilesKey, folder);
      } else {
        const DWORD one = 1;
        Reg_WriteValue(HKEY_LOCAL_MACHINE, kProfilesKey, folder, &one, sizeof one, REG_DWORD);
      }
    }
  }
}

// Resets every table box to its design default and drops the language choice; it writes nothing to
// the registry.
void TForm_Options::RestoreDesignDefaults() {
  for (const TOptionBoxRow& row : kBoxes)
    (this->*row.member)->setChecked(row.designDefault);
  ListView_Options_Language->clearSelection();
  ListView_Options_Language->setCurrentItem(nullptr);
}

void TForm_Options::done(int result) {
  // Closing without OK: the boxes go back to what is stored, so nothing unconfirmed is acted on
  // by a page or written by a later save.
  if (result != QDialog::Accepted && !SIGNAL_RECREATE_FORM) {
    // Defaults first, then stored values: Unstored boxes end at their design default and the
    // others at their registry state. After Reset, SIGNAL_RECREATE_FORM is set and the reload is
    // skipped.
    RestoreDesignDefaults();
    LOAD_OPTIONS();
  }
  QDialog::done(result);
}

void TForm_Options::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows coming from the window system do not reload; only a show the program requests reloads
  // the options and jumps to the tile of the current page.
  if (event->spontaneous())
    return;
  LOAD_OPTIONS();
  const QString page = Hooks().CurrentPageClassName ? Hooks().CurrentPageClassName().toUpper() : QString();
  // Compared upper case, so a page class reported as "TForm_IC" opens the browser tile and
  // "TForm_Undelete" the undelete tile.
  if (page == QLatin1String("TFORM_UNDELETE"))
    PelgarMouseImage3State1Click(PelgarMouseImage3State10);
  else if (page == QLatin1String("TFORM_IC"))
    PelgarMouseImage3State1Click(PelgarMouseImage3State5);
}

void TForm_Options::Button_OkClick() {
  // Saving comes before accept, so done() sees Accepted and does not reload over the new values.
  SAVE_OPTIONS();
  accept();
}

void TForm_Options::Button_ResetClick() {
  // Without the ask hook, or when the answer is no, Reset does nothing.
  if (!Hooks().AskYesOrNo || !Hooks().AskYesOrNo(this, MESSAGEHTML_OPTIONS_ASKER_SURETORESET))
    return;
  // Then, for DC-Files2 and DC-Folders2, the data file is overwritten by its _default copy when
  // both files exist; a failed copy is only logged.
  Reg_DeleteKey(HKEY_LOCAL_MACHINE, kOptionsKey);
  for (const char* base : {"DC-Files2", "DC-Folders2"}) {
    const QString file = AppDir + QStringLiteral("\\data\\") + QLatin1String(base) + QStringLiteral(".txt");
    const QString original = AppDir + QStringLiteral("\\data\\") + QLatin1String(base) + QStringLiteral("_default.txt");
    if (win::FileExists(file) && win::FileExists(original) && !ReplaceFileWithCopy(original, file))
      win::DebugLine(QStringLiteral("*** Options reset: cannot copy ") + original);
  }
  // Rejects with the flag set, so done() leaves the boxes as they are instead of reloading.
  SIGNAL_RECREATE_FORM = true;
  reject();
}

void TForm_Options::Button_SafeCookies_ZV20Click() {
  if (!Hooks().ManageSafeSites)
    return;
  QStringList list;
  for (int i = 0; i < ListBox_Cookies->count(); ++i)
    list.append(ListBox_Cookies->item(i)->text());
  // A cancelled manager leaves both the list box and the stored list untouched.
  if (!Hooks().ManageSafeSites(this, list))
    return;
  // Sorted before it is shown and saved, so the list box and the stored file agree.
  SafeCookies_Sort(list);
  ListBox_Cookies->clear();
  ListBox_Cookies->addItems(list);
  // The manager's OK confirms the list only; the other boxes wait for the dialog's OK.
  SAVE_SAFECOOKIES();
}

void TForm_Options::Button_ConfigChannelsClick() {
  if (Hooks().ConfigChannels)
    Hooks().ConfigChannels(this);
}

void TForm_Options::HTMLabel_Options_GUI_TranslationLinkTargetAnchorClick() {
  if (Hooks().OpenLinkTarget)
    Hooks().OpenLinkTarget(QStringLiteral("translation"));
}

bool TForm_Options::eventFilter(QObject* watched, QEvent* event) {
  if (watched == HTMLabel_Options_GUI_TranslationLink && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    HTMLabel_Options_GUI_TranslationLinkTargetAnchorClick();
    // Returning true consumes the release, so the label itself never sees it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm_Options::CheckBox_IC_IEClick(QCheckBox* master) { Enable_SheetCheckBoxes(master); }

// Every check box below the master's parent, except the master, follows the master's checked
// state; findChildren also reaches nested boxes, and a master without a parent changes nothing.
void TForm_Options::Enable_SheetCheckBoxes(QCheckBox* master) {
  QWidget* sheet = master ? master->parentWidget() : nullptr;
  if (!sheet)
    return;
  for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
    if (box != master)
      box->setEnabled(master->isChecked());
}

QList<QWidget*> TForm_Options::TileSheets(const TPelgarMouseImage3State* tile) const {
  if (tile == PelgarMouseImage3State1)
    return {TabSheet_LANG, TabSheet_MultiUser, TabSheet_BrowserProfile, TabSheet_OTHER};
  if (tile == PelgarMouseImage3State5)
    return {TabSheet_IC_FireFox, TabSheet_IC_Chrome, TabSheet_IC_EdgeChrome, TabSheet_IC_SafeCookies};
  if (tile == PelgarMouseImage3State10)
    return {TabSheet_Undeleter1};
  // An unknown tile gives no sheets.
  return {};
}

// The chosen tile is disabled and drawn pressed, and the others are enabled and drawn normal, so
// the current tile cannot be clicked again.
void TForm_Options::PelgarMouseImage3State1Click(TPelgarMouseImage3State* tile) {
  for (TPelgarMouseImage3State* t : {PelgarMouseImage3State1, PelgarMouseImage3State5, PelgarMouseImage3State10}) {
    const bool selected = t == tile;
    t->setEnabled(!selected);
    t->SetPicture(selected ? t->Picture_Pressed() : t->Picture_Normal());
  }
  selectedTile_ = tile;
  Show_TabSet(AdvOfficeTabSet1, PageControl1, TileSheets(tile));
  // Called directly so the page follows whichever tab is current after the tab set is rebuilt.
  AdvOfficeTabSet1Change();
}

void TForm_Options::AdvOfficeTabSet1Change() {
  // Tab data holds a PageControl1 index; with no current tab, or a tab without data, the page
  // stays as it is.
  const int tab = AdvOfficeTabSet1->currentIndex();
  if (tab < 0)
    return;
  const QVariant page = AdvOfficeTabSet1->tabData(tab);
  if (page.isValid())
    PageControl1->setCurrentIndex(page.toInt());
}
