#include "frame/Unit1.h"

#include "frame/PagePlaceholder.h"
#include "frame/ProgramStart.h"
#include "frame/lib/EConvertError.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ui/InetMenu.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_INI.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/model/pngimagelist.h"
#include "platform/ui/timage.h"
#include "platform/model/vcl_events.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/winuser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <iterator>

TForm_ZV7* Form_ZV7 = nullptr;

// --- Geometry rules ---

TMainConstraints MainConstraints(int workAreaHeight, int desktopHeight) {
  TMainConstraints c;
  c.minWidth = 1122;
  c.minHeight = 737;
  c.maxHeight = std::min(workAreaHeight + 12, desktopHeight - 2);
  // On a screen lower than the minimum the maximum would undercut it; the minimum wins.
  c.maxHeight = std::max(c.maxHeight, c.minHeight);
  return c;
}

QRect HostPanelRect(QSize client, int breadNaviWidth) {
  return QRect(breadNaviWidth, kTitleBarHeight - 1, client.width() - breadNaviWidth,
               client.height() - (kTitleBarHeight - 1));
}

QPoint SizeGripPosition(QSize client, QSize grip) {
  return QPoint(client.width() - grip.width() - 3, client.height() - grip.height() - 5);
}

TMaximizePictures MaximizeButtonPictures(bool maximized) {
  if (maximized)
    return {QStringLiteral("\\but_unmax_normal.png"), QStringLiteral("\\but_unmax_hover.png"),
            QStringLiteral("\\but_unmax_normal.png")};
  return {QStringLiteral("\\but_maximize.png"), QStringLiteral("\\but_maximize_hover.png"),
          QStringLiteral("\\but_maximize.png")};
}

int BreadNaviIconTop(int rowTop, int iconHeight) {
  return rowTop + static_cast<int>(std::lround((kBreadNaviRowHeight - iconHeight) / 2.0));
}

int BreadNaviLogoTopMargin(int titleBarHeight, int headerLogoHeight) {
  return titleBarHeight == 40 ? 1 - headerLogoHeight : -headerLogoHeight;
}

int BreadNaviRowTop(int row) { return kBreadNaviFirstRowTop + row * kBreadNaviRowHeight; }

QRect BreadNaviBottomPictureRect(QSize panel, QSize picture, int entriesBottom) {
  const QRect r(0, panel.height() - picture.height(), picture.width(), picture.height());
  if (picture.isEmpty() || r.top() < entriesBottom)
    return QRect();
  return r;
}

// --- The breadcrumb table ---

const std::vector<TBreadNaviEntry>& BreadNaviEntries() {
  static const std::vector<TBreadNaviEntry> entries = {
      {1, "TForm_QX_Start", nullptr, 227, 238},       {8, "TForm_JumpLists", "jumplists", 234, 245},
      {14, "TForm_Activity", "activity", 257, 257},   {2, "TForm_Websites", "websites", 228, 239},
      {3, "TForm_WebVisits", "webvisits", 229, 240},  {4, "TForm_WebDownloads", "downloads", 230, 241},
      {5, "TForm_WebSearch", "websearch", 231, 242},  {6, "TForm_WebLogIns", "logins", 237, 248},
      {13, "TForm_WebFormData", "formdata", 232, 232}, {9, "TForm_KDWin10", "jq", 235, 246},
      {10, "TForm_IC", "ic", 236, 247},               {16, "TForm_GlobalSearch", nullptr, 60, 60},
      {7, "TForm_DNS", "dns", 125, 125},              {11, "TForm_FW", "fw", 94, 94},
      {12, "TForm_UNDELETE", "undelete", 233, 233},   {15, "TForm_USB", "usb", 129, 129},
      {17, "TForm_ADS2", nullptr, 249, 249},
  };
  return entries;
}

const TBreadNaviEntry* BreadNaviEntry(int number) {
  for (const TBreadNaviEntry& e : BreadNaviEntries())
    if (e.number == number)
      return &e;
  return nullptr;
}

// --- Internet library and screen ---

namespace {
TInternetLibrary& Library() {
  static TInternetLibrary library = DefaultInternetLibrary();
  return library;
}

TScreenMetricsSource& MetricsSource() {
  static TScreenMetricsSource source = [](const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
      return TScreenMetrics{1040, 1080};
    return TScreenMetrics{screen->availableGeometry().height(), screen->geometry().height()};
  };
  return source;
}

bool IsInside(const QWidget* widget, const QWidget* page) {
  return widget == page || page->isAncestorOf(widget);
}

QImage SkinPicture(const QString& name) {
  QImage picture;
  const QString host = win::HostPathOf(SkinFolder + name);
  if (!host.isEmpty())
    picture.load(host);
  return picture;
}

QColor SkinColour(const char* section, const char* key) {
  return Skin_ReadColor(QString::fromLatin1(section), QString::fromLatin1(key));
}

// The glyph's shape in one colour: an entry without its own selected icon would show its
// coloured glyph on the coloured selection picture, where it can hardly be seen.
QImage TintedIcon(const QImage& icon, const QColor& colour) {
  QImage out = icon.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      line[x] = qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(line[x]));
  }
  return out;
}

void HideToolTip() {
  if (ToolTips_Instance)
    ToolTips_Instance->OnCustomOnMouseLeave(nullptr);
}

QString LastPathPart(const QString& path) {
  QString p = path;
  while (p.endsWith(QLatin1Char('\\')) || p.endsWith(QLatin1Char('/')))
    p.chop(1);
  const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
  return p.mid(cut + 1);
}
}  // namespace

void SetInternetLibrary(TInternetLibrary library) { Library() = std::move(library); }

TInternetLibrary DefaultInternetLibrary() {
  TInternetLibrary lib;
  lib.menuItemsCount = [](int menu) { return Inet().GetMenuItemsCount(menu); };
  lib.menuItemId = [](int menu, int index) { return Inet().GetMenuItemsID(menu, index); };
  lib.menuItemText = [](int menu, int index) { return Inet().GetMenuItemsText(menu, index); };
  lib.menuItemIcon = [](int menu, int index) { return Inet().GetMenuItemsImage(menu, index); };
  lib.processMenuItem = [](QWidget* window, int id) { return Inet().ProcessMenuItem(window, id); };
  lib.openLinkTarget = [](const QString& target) { Inet_OpenLinkTarget(target); };
  lib.addFeature = [](const QString& feature, int count) { Inet().AnalyticsManagerAddFeature(feature, count); };
  return lib;
}
const TInternetLibrary& InternetLibrary() { return Library(); }
void SetScreenMetricsSource(TScreenMetricsSource source) { MetricsSource() = std::move(source); }

// --- The window ---

TForm_ZV7::TForm_ZV7(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form_ZV7"));
  Inet_InstallNotices();   // every link that does not open says so, from its first use
  setWindowTitle(ProductTitle);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(894, 631);
  resize(1122, 737);
  QFont standard(QStringLiteral("Tahoma"));
  standard.setPixelSize(11);
  setFont(standard);
  PROGRAM_IS_CLOSING = false;

  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("Central"));
  central_->setAutoFillBackground(true);
  setCentralWidget(central_);

  TitleBarPanel1_ = new QWidget(central_);
  TitleBarPanel1_->setObjectName(QStringLiteral("TitleBarPanel1"));
  TitleBarPanel1_->setAutoFillBackground(true);
  Image_Header_Logo_ = new TImage(TitleBarPanel1_);
  Image_Header_Logo_->setObjectName(QStringLiteral("Image_Header_Logo"));
  Image_Header_Logo_->setGeometry(0, 0, kBreadNaviWidth, kTitleBarHeight);
  Image_Header_Logo_->installEventFilter(this);
  static const char* const buttonNames[TitleButtonCount] = {
      "Image_Feedback", "Image_InternetMenu", "Image_Options", "Image_Help",
      "Image_Minimize", "Image_Maximize",     "Image_Close"};
  for (int i = 0; i < TitleButtonCount; ++i) {
    auto* b = new TPelgarMouseImage3State(TitleBarPanel1_);
    b->setObjectName(QString::fromLatin1(buttonNames[i]));
    b->resize(32, 32);
    b->setCursor(Qt::PointingHandCursor);
    titleButtons_[i] = b;
  }
  titleButtons_[Feedback]->OnClick = [this](QObject*) { FeedbackButtonClick(); };
  titleButtons_[Internet]->OnClick = [this](QObject*) { InternetButtonClick(); };
  titleButtons_[Options]->OnClick = [this](QObject* sender) { MenuItem_OptionsClick(sender); };
  titleButtons_[Help]->OnClick = [this](QObject*) { HelpButtonClick(); };
  titleButtons_[Minimize]->OnClick = [this](QObject*) { MinimizeButtonClick(); };
  titleButtons_[Maximize]->OnClick = [this](QObject*) { MaximizeButtonClick(); };
  titleButtons_[Close]->OnClick = [this](QObject*) { CloseButtonClick(); };

  Panel_BreadNavi_ = new QWidget(central_);
  Panel_BreadNavi_->setObjectName(QStringLiteral("Panel_BreadNavi"));
  Image_BreadNavi_Stretch_ = new TImage(Panel_BreadNavi_);
  Image_BreadNavi_Stretch_->setObjectName(QStringLiteral("Image_BreadNavi_Stretch"));
  Image_BreadNavi_Stretch_->SetStretch(true);
  Image_BreadNavi_Stretch_->installEventFilter(this);
  Image_BreadNavi_Logo_ = new TImage(Panel_BreadNavi_);
  Image_BreadNavi_Logo_->setObjectName(QStringLiteral("Image_BreadNavi_Logo"));
  Image_BreadNavi_Logo_->installEventFilter(this);
  Image_BreadNavi_Down_ = new TImage(Panel_BreadNavi_);
  Image_BreadNavi_Down_->setObjectName(QStringLiteral("Image_BreadNavi_Down"));
  Image_BreadNavi_Down_->hide();
  Image_Navi_Unten_ = new TImage(Panel_BreadNavi_);
  Image_Navi_Unten_->setObjectName(QStringLiteral("Image_Navi_Unten"));
  QFont breadFont(QStringLiteral("Segoe UI"));
  breadFont.setPixelSize(16);
  for (int n = 1; n <= 17; ++n) {
    auto* label = new QLabel(Panel_BreadNavi_);
    label->setObjectName(QStringLiteral("Label_BreadNavi_Big%1_QX").arg(n));
    label->setProperty("Tag", n > 2 ? 1 : 0);  // entries 1 and 2 take message texts
    label->setFont(breadFont);
    label->setCursor(Qt::PointingHandCursor);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(QString::fromLatin1(BreadNaviEntry(n)->formClass).mid(6));
    label->installEventFilter(this);
    labels_[n - 1] = label;
    auto* icon = new TImage(Panel_BreadNavi_);
    icon->setObjectName(QStringLiteral("Image_BreadNavi%1").arg(n));
    icon->resize(24, 24);
    icon->setCursor(Qt::PointingHandCursor);
    icon->installEventFilter(this);
    icons_[n - 1] = icon;
  }

  Panel1_ = new QWidget(central_);
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  Panel1_->setGeometry(kBreadNaviWidth, 48, 800, 479);
  Panel1_->installEventFilter(this);
  // Keys belong to the shown page: focus that lands in a kept page beneath it (a control of the
  // shown one hidden, a kept page's late handler) goes back to the shown page.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && currentModuleForm_ && Panel1_->isAncestorOf(now) && !IsInside(now, currentModuleForm_))
      currentModuleForm_->setFocus(Qt::OtherFocusReason);
  });

  Image_SizeGrip_ = new TImage(central_);
  Image_SizeGrip_->setObjectName(QStringLiteral("Image_SizeGrip"));
  Image_SizeGrip_->resize(24, 24);
  Image_SizeGrip_->setCursor(Qt::SizeFDiagCursor);
  Image_Schnellzugriff_ = new TImage(central_);
  Image_Schnellzugriff_->setObjectName(QStringLiteral("Image_Schnellzugriff"));
  Image_Schnellzugriff_->resize(24, 24);
  Image_Schnellzugriff_->setCursor(Qt::PointingHandCursor);
  Image_Schnellzugriff_->hide();

  menuHelp_ = new QMenu(this);
  menuHelp_->setObjectName(QStringLiteral("AdvPopupMenu_Help"));
  menuItemHelpHelp_ = menuHelp_->addAction(QStringLiteral("&Help"));
  menuItemHelpHelp_->setObjectName(QStringLiteral("MenuItem_help_Help"));
  menuItemHelpHelp_->setProperty("Tag", 1);
  menuItemHelpAbout_ = menuHelp_->addAction(QStringLiteral("&About"));
  menuItemHelpAbout_->setObjectName(QStringLiteral("MenuItem_help_About"));
  menuItemHelpAbout_->setProperty("Tag", 1);
  connect(menuItemHelpHelp_, &QAction::triggered, this, [this] { MenuItem_help_HelpClick(); });
  connect(menuItemHelpAbout_, &QAction::triggered, this, [this] { MenuItem_help_AboutClick(); });
  menuIM_ = new QMenu(this);
  menuIM_->setObjectName(QStringLiteral("AdvPopupMenu_IM"));
  connect(menuIM_, &QMenu::aboutToShow, this, [this] { INIT_INTERNETMENU(); });
  menuItemOptions_ = new QAction(QStringLiteral("&Options"), this);
  menuItemOptions_->setObjectName(QStringLiteral("MenuItem_Options"));
  menuItemOptions_->setProperty("Tag", 1);
  connect(menuItemOptions_, &QAction::triggered, this, [this] { MenuItem_OptionsClick(this); });
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [this] { MenuItem_help_HelpClick(); });

  PngImageList_16_ = new TPngImageList(16, 16);
  switcher_ = new QTimer(this);
  switcher_->setInterval(50);
  connect(switcher_, &QTimer::timeout, this, [this] { PollSwitcher(); });

  win::WindowCallbacks callbacks;
  callbacks.show = [this](int command) {
    // A restore (what a second start asks for) brings the window back as it was before it
    // was minimised or hidden: a maximised window stays maximised.
    if (command == SW_RESTORE) {
      if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
      show();
    } else if (command == SW_SHOWNORMAL)
      showNormal();
    else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
      showMinimized();
    else if (command == SW_HIDE)
      hide();
    else
      show();
  };
  callbacks.foreground = [this] {
    raise();
    activateWindow();
  };
  callbacks.isMinimized = [this] { return isMinimized(); };
  // The window class is how a second start finds this window.
  handle_ = win::RegisterTopLevelWindow(QString::fromLatin1(metaObject()->className()), std::move(callbacks));
  PlaceChildren();
  LayoutBreadNavi();
}

TForm_ZV7::~TForm_ZV7() {
  switcher_->stop();
  // The pages' deletes below move the focus; the watcher must not see a page half gone.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // Pages go before the window's own children, each through its close handler.
  if (!closeQueryDone_) {
    for (TKeepForm& slot : keepFormsLoaded_)
      if (slot.Form && slot.Form != currentModuleForm_) {
        slot.Form->onClose();
        delete slot.Form.data();
      }
    if (currentModuleForm_) {
      currentModuleForm_->onClose();
      delete currentModuleForm_;
    }
  }
  currentModuleForm_ = nullptr;
  if (MainForm_Ref == this)
    MainForm_Ref = nullptr;
  win::UnregisterTopLevelWindow(handle_);
  delete PngImageList_16_;
  if (Form_ZV7 == this)
    Form_ZV7 = nullptr;
}

void TForm_ZV7::Perform_EveryThingAfterOnCreate() {
  currentModuleForm_ = nullptr;
  lastHelpKeyword_.clear();
  setWindowTitle(windowTitle() + QStringLiteral(" (Version ") + QStringLiteral("3.00.10") + QLatin1Char(')'));
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Image_SizeGrip_->SetPicture(SkinPicture(QStringLiteral("\\grip.png")));
  Image_SizeGrip_->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    if (button == Qt::LeftButton && !isMaximized() && windowHandle())
      windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
  };
  MainForm_Ref = this;
  StripeSkinner_CreateInstance();
  PngImageList_16_->Clear();
  for (int index : {26, 23, 24, 57, 2, 3, 55, 37, 76})
    if (StripeSkinner_Instance)
      StripeSkinner_Instance->AddOneToImageList(*PngImageList_16_, index, false, 1.0f);
  menuItemHelpHelp_->setIcon(QIcon(QPixmap::fromImage(PngImageList_16_->Image(4))));
  menuItemHelpAbout_->setIcon(QIcon(QPixmap::fromImage(PngImageList_16_->Image(5))));
  APPLY_Translation_and_Skin();
  ApplyBreadNaviSkin();
  flag_ShowMainMenuNow_ = false;
  switcher_->start();
}

void TForm_ZV7::APPLY_Translation_and_Skin() {
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  const QColor header = SkinColour("Header", "Color");
  for (QWidget* w : {static_cast<QWidget*>(TitleBarPanel1_), central_}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, header);
    w->setPalette(p);
  }
  Image_Schnellzugriff_->raise();
  Panel1_->setGeometry(Panel1_->x(), 48, 800, 479);
  struct Pictures {
    TitleButtonIndex button;
    const char* normal;
    const char* highlight;
  } const pictures[] = {
      {Close, "\\but_close.png", "\\but_close_hover.png"},
      {Maximize, "\\but_maximize.png", "\\but_maximize_hover.png"},
      {Minimize, "\\but_minimize.png", "\\but_minimize_hover.png"},
      {Help, "\\but_help_normal.png", "\\but_help_hover.png"},
      {Options, "\\but_settings_normal.png", "\\but_settings_hover.png"},
      {Internet, "\\but_internet_normal.png", "\\but_internet_hover.png"},
      {Feedback, "\\but_feedback_normal.png", "\\but_feedback_hover.png"},
  };
  for (const Pictures& p : pictures) {
    const QImage normal = SkinPicture(QString::fromLatin1(p.normal));
    titleButtons_[p.button]->SetPicture_Normal(normal);
    titleButtons_[p.button]->SetPicture_Highlight(SkinPicture(QString::fromLatin1(p.highlight)));
    titleButtons_[p.button]->SetPicture_Pressed(normal);
  }
}

void TForm_ZV7::ApplyBreadNaviSkin() {
  fontColorNormal_ = SkinColour("BrotNavi", "FontColorNormal");
  fontColorDown_ = SkinColour("BrotNavi", "FontColorDown");
  const QImage logo = SkinPicture(QStringLiteral("\\breadnavi_logo.bmp"));
  Image_BreadNavi_Logo_->SetPicture(logo);
  Image_Header_Logo_->SetPicture(logo);
  if (!logo.isNull()) {
    Image_BreadNavi_Logo_->resize(logo.size());
    Image_Header_Logo_->resize(logo.width(), std::min(logo.height(), kTitleBarHeight));
  }
  Image_BreadNavi_Down_->SetPicture(SkinPicture(QStringLiteral("\\breadnavi_down.bmp")));
  const QImage& down = Image_BreadNavi_Down_->Picture();
  Image_BreadNavi_Down_->resize(down.isNull() ? QSize(kBreadNaviWidth, kBreadNaviRowHeight + 4) : down.size());
  Image_BreadNavi_Stretch_->SetPicture(SkinPicture(QStringLiteral("\\breadnavi_tile.bmp")));
  const QImage bottom = SkinPicture(QStringLiteral("\\breadnavi_bottom.png"));
  Image_Navi_Unten_->SetPicture(bottom);
  if (!bottom.isNull())
    Image_Navi_Unten_->resize(bottom.size());
  // Background at the very back, then the logo (its lower part continues the header's picture),
  // then the selection picture; entries and icons stay above them all.
  Image_BreadNavi_Down_->lower();
  Image_BreadNavi_Logo_->lower();
  Image_BreadNavi_Stretch_->lower();
  labels_[0]->setText(MESSAGE_MAINMENU_QX_START);
  labels_[1]->setText(MESSAGE_MAINMENU_QX_WEBSITES);
  PlaceChildren();
  BreadNavi_SetBig(currentBigLabel_);
}

void TForm_ZV7::PlaceChildren() {
  const QSize client = central_->size();
  TitleBarPanel1_->setGeometry(0, 0, client.width(), kTitleBarHeight);
  // The buttons keep their distance to the right edge (designed for an 894-px window).
  static const int designX[TitleButtonCount] = {642, 678, 714, 750, 786, 822, 858};
  for (int i = 0; i < TitleButtonCount; ++i)
    titleButtons_[i]->move(client.width() - (894 - designX[i]), 2);
  const int headerHeight = Image_Header_Logo_->height();
  Panel_BreadNavi_->setGeometry(0, kTitleBarHeight - 1, kBreadNaviWidth, client.height() - (kTitleBarHeight - 1));
  Image_BreadNavi_Stretch_->setGeometry(Panel_BreadNavi_->rect());
  // The logo's top margin pulls it up under the title bar: the panel shows the part of the
  // picture below the header's 40 px, so header and panel show the logo as one picture.
  Image_BreadNavi_Logo_->move(0, BreadNaviLogoTopMargin(kTitleBarHeight, headerHeight));
  const QRect bottom = BreadNaviBottomPictureRect(Panel_BreadNavi_->size(), Image_Navi_Unten_->Picture().size(),
                                                  BreadNaviRowTop(static_cast<int>(BreadNaviEntries().size())));
  Image_Navi_Unten_->setVisible(!bottom.isEmpty());
  if (!bottom.isEmpty())
    Image_Navi_Unten_->setGeometry(bottom);
  if (constraintsSet_)
    Panel1_->setGeometry(HostPanelRect(client, kBreadNaviWidth).adjusted(2, 0, -2, 0));
  Image_SizeGrip_->move(SizeGripPosition(client, Image_SizeGrip_->size()));
  Image_SizeGrip_->raise();
}

void TForm_ZV7::LayoutBreadNavi() {
  int row = 0;
  for (const TBreadNaviEntry& e : BreadNaviEntries()) {
    // Rows count from the panel's top, below the logo's lower part.
    const int top = BreadNaviRowTop(row);
    QLabel* label = labels_[e.number - 1];
    TImage* icon = icons_[e.number - 1];
    label->setGeometry(0, top, kBreadNaviWidth, kBreadNaviRowHeight);
    // Set again, the same indent repaints the label: each click redrew every entry.
    if (label->indent() != 48)
      label->setIndent(48);
    icon->move(14, BreadNaviIconTop(top, icon->height()));
    ++row;
  }
}

void TForm_ZV7::BreadNavi_SetBig(QLabel* label) {
  currentBigLabel_ = label;
  LayoutBreadNavi();
  const auto paint = [](QLabel* l, TImage* icon, int index, const QColor& colour) {
    icon->SetPicture(StripPicture(24, index));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
  };
  for (const TBreadNaviEntry& e : BreadNaviEntries())
    paint(labels_[e.number - 1], icons_[e.number - 1], e.normalIcon, fontColorNormal_);
  if (!label)
    return;
  const int number = static_cast<int>(std::find(std::begin(labels_), std::end(labels_), label) - std::begin(labels_)) + 1;
  const TBreadNaviEntry* e = BreadNaviEntry(number);
  if (!e)
    return;
  paint(label, icons_[number - 1], e->selectedIcon, fontColorDown_);
  if (e->selectedIcon == e->normalIcon)
    icons_[number - 1]->SetPicture(TintedIcon(icons_[number - 1]->Picture(), fontColorDown_));
  Image_BreadNavi_Down_->move(0, label->y() - 2);
  Image_BreadNavi_Down_->show();
  Image_BreadNavi_Down_->raise();
  label->raise();
  icons_[number - 1]->raise();
}

QLabel* TForm_ZV7::BreadNaviLabel(int number) const {
  return number >= 1 && number <= 17 ? labels_[number - 1] : nullptr;
}
TImage* TForm_ZV7::BreadNaviImage(int number) const {
  return number >= 1 && number <= 17 ? icons_[number - 1] : nullptr;
}
QString TForm_ZV7::BreadNaviCaption(int number) const {
  const QLabel* label = BreadNaviLabel(number);
  return label ? label->text() : QString();
}

QString TForm_ZV7::MenuStyler_Shared() const {
  const QColor ground = SkinColour("Header", "Color");
  return QStringLiteral("QMenu{background:#ffffff;border:1px solid %1;padding:2px;}"
                        "QMenu::item{padding:5px 24px 5px 28px;}"
                        "QMenu::item:selected{background:%2;color:#ffffff;}"
                        "QMenu::separator{height:1px;background:#d0d0d0;margin:3px 6px;}")
      .arg(ground.name(), ground.name());
}

bool TForm_ZV7::HostingBlocked() const {
  return hosting_ || longOperations_ > 0 || (currentModuleForm_ && currentModuleForm_->IsBusy());
}

void TForm_ZV7::BreadNaviClick(int number) {
  const TBreadNaviEntry* e = BreadNaviEntry(number);
  if (!e || !Modulwechsel_Enabled() || ParamStr1_Upper == QLatin1String("-TASK"))
    return;
  // A switch inside a running switch or long operation would free a page under its own handler.
  if (HostingBlocked() || closeDeferred_ || closeQueryDone_)
    return;
  ClearStopFlag();
  if (number == 16)
    LoadPage(16);
  BreadNavi_SetBig(labels_[number - 1]);
  ChangeModule_Real(number, true);
  if (e->helpKeyword)
    lastHelpKeyword_ = QString::fromLatin1(e->helpKeyword);
  EnableDisable_Modulwechsel(true);
}

namespace {

// A page let go is closed and starts nothing more: a start it deferred (a timer of its show)
// would open a dialog over the next page, or a run whose pumped events free the page under it.
void ClosePage(TModulePage* page) {
  page->onClose();
  for (QTimer* timer : page->findChildren<QTimer*>())
    timer->stop();
}

void DropPage(TModulePage* page) {
  page->hide();
  // Never deleted at once: a handler of the page may still be on the stack below us.
  page->deleteLater();
}

}  // namespace

void TForm_ZV7::FreePage(TModulePage* page) {
  if (!page)
    return;
  ClosePage(page);
  DropPage(page);
}

void TForm_ZV7::ChangeModule_Real(int number, bool /*isStartPage*/) {
  const TBreadNaviEntry* e = BreadNaviEntry(number);
  if (!e || HostingBlocked())
    return;
  hosting_ = true;
  HideToolTip();
  QElapsedTimer ticks;
  ticks.start();
  const QString formClass = QString::fromLatin1(e->formClass);
  if (TModulePage* old = currentModuleForm_) {
    if (KeepFormLoaded_isKeepForm(old) >= 0) {
      win::DebugLine(QStringLiteral("DO NOT Close: ") + old->FormClass());
    } else {
      win::DebugLine(QStringLiteral("Close: ") + old->FormClass());
      if (QWidget* focus = old->focusWidget())
        focus->clearFocus();
      ClosePage(old);   // before the messages: what the page deferred must see it closed
      QCoreApplication::processEvents();
      currentModuleForm_ = nullptr;
      DropPage(old);
    }
    currentModuleForm_ = nullptr;
  }
  TModulePage* page = nullptr;
  const int kept = KeepFormLoaded_isKeepFormClass(formClass);
  if (kept >= 0) {
    page = keepFormsLoaded_[static_cast<size_t>(kept)].Form;
    win::DebugLine(QStringLiteral("KeepForm found: ") + formClass + QStringLiteral(" ; FormName=") + page->objectName());
  } else {
    page = CreatePage(number);
  }
  currentModuleForm_ = page;
  page->setParent(Panel1_);
  page->setWindowFlags(Qt::Widget);
  page->setGeometry(Panel1_->rect());
  page->setVisible(true);
  page->raise();
  if (QWidget* focus = QApplication::focusWidget(); focus && Panel1_->isAncestorOf(focus) && !IsInside(focus, page))
    focus->clearFocus();

  QPointer<TModulePage> guard(page);
  page->onActivate();
  Update_MaximizeButtons_and_Sizegrip();
  SetMainConstraints();
  // The page and the breadcrumb ask for their own paints; a repaint of the whole window here
  // drew everything a second time.
  for (int i = 0; i < 4 && guard; ++i)
    QCoreApplication::processEvents();
  if (guard)
    guard->onShow();
  // The shown page takes the keys unless its handlers gave them to one of its controls.
  if (guard && guard == currentModuleForm_) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !IsInside(focus, guard))
      guard->setFocus(Qt::OtherFocusReason);
  }
  win::DebugLine(QStringLiteral("ms for Creating new Module = ") + QString::number(ticks.elapsed()));
  hosting_ = false;
}

void TForm_ZV7::ShowMainmenu() {
  HideToolTip();
  flag_ShowMainMenuNow_ = true;
}

void TForm_ZV7::PollSwitcher() {
  if (flag_ShowMainMenuNow_.exchange(false))
    ShowMainmenu_Real();
}

void TForm_ZV7::ShowMainmenu_Real() {
  QLabel* label = currentBigLabel_ ? currentBigLabel_ : labels_[0];
  for (int n = 1; n <= 17; ++n)
    if (labels_[n - 1] == label)
      BreadNaviClick(n);
}

void TForm_ZV7::EnableDisable_Modulwechsel(bool enable) {
  HideToolTip();
  Image_Schnellzugriff_->setEnabled(enable);
  Image_Schnellzugriff_->setCursor(enable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QCoreApplication::processEvents();
  if (enable)
    PostDeferredCloseIfIdle();
}

bool TForm_ZV7::Modulwechsel_Enabled() const { return Image_Schnellzugriff_->isEnabled(); }

void TForm_ZV7::LongOperation_Begin() { ++longOperations_; }

void TForm_ZV7::LongOperation_End() {
  if (longOperations_ > 0)
    --longOperations_;
  PostDeferredCloseIfIdle();
}

void TForm_ZV7::PostDeferredCloseIfIdle() {
  // Only a close asked for while something ran is deferred, and the program is closing then: the
  // close waits for the runs alone, not for a lock they left.
  if (!closeDeferred_ || longOperations_ > 0 || (currentModuleForm_ && currentModuleForm_->IsBusy()))
    return;
  closeDeferred_ = false;
  // Queued: the operation's handler unwinds first, then the window closes from the event loop.
  QTimer::singleShot(0, this, [this] { close(); });
}

void TForm_ZV7::KeepFormLoaded_Add(const QString& formClass, TModulePage* form) {
  for (size_t i = keepFormsLoaded_.size(); i-- > 0;)
    if (!keepFormsLoaded_[i].Form) {
      keepFormsLoaded_[i] = TKeepForm{formClass, form};
      win::DebugLine(QStringLiteral("KeepFormLoaded_Add ; Form=") + (form ? form->objectName() : QString()));
      return;
    }
  keepFormsLoaded_.push_back(TKeepForm{formClass, form});
  win::DebugLine(QStringLiteral("KeepFormLoaded_Add ; Form=") + (form ? form->objectName() : QString()));
}

TModulePage* TForm_ZV7::CreatePage(int number) {
  const TBreadNaviEntry* e = BreadNaviEntry(number);
  const TPageRegistration* reg = PageRegistration(number);
  const QString formClass = QString::fromLatin1(e->formClass);
  TModulePage* page = reg && reg->create ? reg->create() : new TForm_Placeholder(BreadNaviCaption(number));
  page->SetFormClass(formClass);
  win::DebugLine(QStringLiteral("Created: ") + formClass + QStringLiteral(" ; FormName=") + page->objectName());
  return page;
}

QPointer<TModulePage> TForm_ZV7::LoadedPage(const QString& formClass) const {
  const int kept = KeepFormLoaded_isKeepFormClass(formClass);
  return kept < 0 ? QPointer<TModulePage>() : keepFormsLoaded_[static_cast<size_t>(kept)].Form;
}

QPointer<TModulePage> TForm_ZV7::LoadPage(int number) {
  const TBreadNaviEntry* e = BreadNaviEntry(number);
  if (!e)
    return {};
  const QString formClass = QString::fromLatin1(e->formClass);
  if (QPointer<TModulePage> kept = LoadedPage(formClass))
    return kept;
  // The global search's page stays one object for the window's life.
  TModulePage* page = number == 16 && formGlobalSearch_ ? formGlobalSearch_ : nullptr;
  if (!page) {
    page = CreatePage(number);
    page->setParent(Panel1_);
    page->hide();
  }
  if (number == 16)
    formGlobalSearch_ = page;
  // A page may keep itself while it is created.
  if (KeepFormLoaded_isKeepForm(page) < 0)
    KeepFormLoaded_Add(formClass, page);
  return page;
}

int TForm_ZV7::KeepFormLoaded_isKeepForm(const TModulePage* form) const {
  if (!form)
    return -1;
  for (size_t i = 0; i < keepFormsLoaded_.size(); ++i)
    if (keepFormsLoaded_[i].Form == form)
      return static_cast<int>(i);
  return -1;
}

int TForm_ZV7::KeepFormLoaded_isKeepFormClass(const QString& formClass) const {
  for (size_t i = 0; i < keepFormsLoaded_.size(); ++i)
    if (keepFormsLoaded_[i].Form && keepFormsLoaded_[i].FormClass == formClass)
      return static_cast<int>(i);
  return -1;
}

void TForm_ZV7::HideCurvyEdits(QWidget* page) {
  if (!page)
    return;
  for (QObject* child : page->children())
    if (child->inherits("TCurvyEdit"))
      static_cast<QWidget*>(child)->setVisible(false);
}

void TForm_ZV7::KeepFormLoaded_ClearAll() {
  win::DebugLine(QStringLiteral("KeepFormLoaded_ClearAll"));
  for (size_t i = keepFormsLoaded_.size(); i-- > 0;) {
    TModulePage* form = keepFormsLoaded_[i].Form;
    if (!form)
      continue;
    win::DebugLine(QStringLiteral("KeepFormLoaded_ClearAll ; Close=") + form->objectName());
    if (form == currentModuleForm_) {
      win::DebugLine(QStringLiteral("KeepFormLoaded_ClearAll ; this is the current MainForm ; clear currentmainform"));
      HideCurvyEdits(form);
      currentModuleForm_ = nullptr;
    }
    try {
      FreePage(form);
    } catch (...) {
    }
    keepFormsLoaded_[i].Form = nullptr;
  }
  keepFormsLoaded_.clear();
  formGlobalSearch_ = nullptr;
}

TImage* TForm_ZV7::FindModuleSizeGrip(QWidget* page) {
  if (!page)
    return nullptr;
  for (QObject* child : page->children()) {
    if (auto* image = qobject_cast<TImage*>(child)) {
      if (image->cursor().shape() == Qt::SizeFDiagCursor)
        return image;
    } else if (auto* panel = qobject_cast<QWidget*>(child)) {
      if (TImage* found = FindModuleSizeGrip(panel))
        return found;
    }
  }
  return nullptr;
}

void TForm_ZV7::Update_MaximizeButtons_and_Sizegrip() {
  const QSize client = central_->size();
  const bool maximized = isMaximized();
  Image_SizeGrip_->move(SizeGripPosition(client, Image_SizeGrip_->size()));
  Image_SizeGrip_->setVisible(!maximized);
  if (TImage* grip = FindModuleSizeGrip(currentModuleForm_))
    grip->setVisible(!maximized);
  const TMaximizePictures pictures = MaximizeButtonPictures(maximized);
  TPelgarMouseImage3State* button = titleButtons_[Maximize];
  button->SetPicture_Normal(SkinPicture(pictures.normal));
  button->SetPicture_Highlight(SkinPicture(pictures.highlight));
  button->SetPicture_Pressed(SkinPicture(pictures.pressed));
  button->setEnabled(true);
  PlaceChildren();
}

void TForm_ZV7::SetMainConstraints() {
  const TScreenMetrics metrics = MetricsSource()(this);
  const TMainConstraints c = MainConstraints(metrics.workAreaHeight, metrics.desktopHeight);
  setMinimumSize(c.minWidth, c.minHeight);
  setMaximumSize(QWIDGETSIZE_MAX, c.maxHeight);
  constraintsSet_ = true;
  PlaceChildren();
}

void TForm_ZV7::PopupAtButton(QMenu* menu, int button) {
  menu->setStyleSheet(MenuStyler_Shared());
  const QPoint at = geometry().topLeft() + titleButtons_[button]->pos() + QPoint(0, 32);
  menu->popup(at);
}

void TForm_ZV7::CloseButtonClick() { close(); }
void TForm_ZV7::MinimizeButtonClick() { showMinimized(); }

void TForm_ZV7::MaximizeButtonClick() {
  if (isMaximized())
    showNormal();
  else
    showMaximized();
  QCoreApplication::processEvents();
  Update_MaximizeButtons_and_Sizegrip();
}

void TForm_ZV7::HelpButtonClick() { PopupAtButton(menuHelp_, Help); }
void TForm_ZV7::InternetButtonClick() { PopupAtButton(menuIM_, Internet); }

void TForm_ZV7::FeedbackButtonClick() {
  if (Library().openLinkTarget)
    Library().openLinkTarget(QStringLiteral("feedback"));
  else
    OpenLinkTarget(QStringLiteral("feedback"));
}

void TForm_ZV7::MenuItem_help_HelpClick() {
  OpenOnlineHelp(!lastHelpKeyword_.isEmpty() && currentModuleForm_ ? lastHelpKeyword_ : QStringLiteral("main"));
}

void TForm_ZV7::MenuItem_help_AboutClick() {
  if (AboutBoxHook())
    AboutBoxHook()(this, menuItemHelpAbout_->text().remove(QLatin1Char('&')));
}

void TForm_ZV7::INIT_INTERNETMENU() {
  if (ParamStr1_Upper == QLatin1String("-SAVE"))
    return;
  menuIM_->clear();
  ImageList_IM_.clear();
  const TInternetLibrary& lib = Library();
  const int count = lib.menuItemsCount ? lib.menuItemsCount(1) : 0;
  for (int i = 0; i < count; ++i) {
    const int id = lib.menuItemId ? lib.menuItemId(1, i) : 0;
    const QString text = lib.menuItemText ? lib.menuItemText(1, i) : QString();
    if (text.isEmpty()) {
      menuIM_->addSeparator();
      continue;
    }
    QAction* item = menuIM_->addAction(text);
    item->setData(id);
    const QIcon icon = lib.menuItemIcon ? lib.menuItemIcon(1, i) : QIcon();
    if (!icon.isNull()) {
      ImageList_IM_.push_back(icon);
      item->setIcon(icon);
    }
    connect(item, &QAction::triggered, this, [this, id] { InternetMenuItemClick(id); });
  }
}

void TForm_ZV7::InternetMenuItemClick(int id) {
  const int result = Library().processMenuItem ? Library().processMenuItem(this, id) : 0;
  win::DebugLine(QStringLiteral("vlnet_ProcessMenuItem RETURNED = ") + QString::number(result));
  if (result == 1 || result == 7) {
    CloseButtonClick();
    return;
  }
  // Rebuilt from the event loop: clearing the menu here would delete the running action.
  QTimer::singleShot(0, this, [this] { INIT_INTERNETMENU(); });
}

void TForm_ZV7::MenuItem_OptionsClick(QObject* sender) {
  if (Library().addFeature)
    Library().addFeature(QStringLiteral("ZV12.OTHER.OPTIONS"), 1);
  const TOptionsDialogHook& hook = OptionsDialogHook();
  if (!hook.showModal)
    return;
  for (;;) {
    const QString language = UI_LanguageName;
    const QString skin = LastPathPart(SkinFolder);
    if (!hook.showModal(sender)) {
      const QString forced = Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"));
      const QString useSkin = Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"));
      // Names of translations and skin folders are matched without regard to case elsewhere too.
      if ((!forced.isEmpty() && forced.compare(language, Qt::CaseInsensitive) != 0) ||
          (!useSkin.isEmpty() && useSkin.compare(skin, Qt::CaseInsensitive) != 0))
        Show_Info(MESSAGEHTML_OPTIONS_SKINORLANG_CHANGED);
      return;
    }
    if (hook.recreate)
      hook.recreate();
  }
}

// --- Events ---

void TForm_ZV7::FormCloseQuery() {
  win::DebugLine(QStringLiteral("ZV16: FormCloseQuery"));
  PROGRAM_IS_CLOSING = true;
  STOP_NOW = true;
  QThread::msleep(50);
  win::DebugLine(QStringLiteral("MAINFormCloseQuery 1"));
  if (currentModuleForm_ && currentModuleForm_->FormClass() == QLatin1String("TForm_UNDELETE")) {
    currentModuleForm_->pressStop();
    QThread::msleep(100);
  }
  setUpdatesEnabled(false);
  KeepFormLoaded_ClearAll();
  if (TModulePage* page = currentModuleForm_) {
    HideCurvyEdits(page);
    currentModuleForm_ = nullptr;
    FreePage(page);
  }
  win::DebugLine(QStringLiteral("MAINFormCloseQuery 2"));
  win::DebugLine(QStringLiteral("ZV16: FormCloseQuery DONE"));
}

void TForm_ZV7::closeEvent(QCloseEvent* event) {
  if (closeQueryDone_) {
    event->accept();
    return;
  }
  // Once the program closes, a navigation lock that outlives every run holds nothing (a page
  // whose run ended on the close leaves the screen alone, the lock included).
  const bool running = longOperations_ > 0 || (currentModuleForm_ && currentModuleForm_->IsBusy());
  if (HostingBlocked() || running || (!Modulwechsel_Enabled() && !PROGRAM_IS_CLOSING)) {
    // A long operation runs below us: ask it to stop and close once it has unwound.
    PROGRAM_IS_CLOSING = true;
    STOP_NOW = true;
    if (currentModuleForm_)
      currentModuleForm_->pressStop();
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  FormCloseQuery();
  closeQueryDone_ = true;
  switcher_->stop();
  event->accept();
}

void TForm_ZV7::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceChildren();
}

void TForm_ZV7::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!fFirstOnShowDone_ && !PROGRAM_IS_CLOSING) {
    fFirstOnShowDone_ = true;
    win::DebugLine(QStringLiteral("MainForm -> OnShow Done"));
  }
}

void TForm_ZV7::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange)
    Update_MaximizeButtons_and_Sizegrip();
}

bool TForm_ZV7::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1_ && event->type() == QEvent::Resize) {
    for (QObject* child : Panel1_->children())
      if (auto* page = qobject_cast<TModulePage*>(child))
        page->setGeometry(Panel1_->rect());
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        (watched == Image_Header_Logo_ || watched == Image_BreadNavi_Logo_ || watched == Image_BreadNavi_Stretch_)) {
      if (windowHandle())
        windowHandle()->startSystemMove();
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (int n = 1; n <= 17; ++n)
      if (watched == labels_[n - 1] || watched == icons_[n - 1]) {
        BreadNaviClick(n);
        return true;
      }
  }
  return QMainWindow::eventFilter(watched, event);
}
