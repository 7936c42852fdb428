#pragma once
// The main window: own title bar with image buttons, the breadcrumb list of 17 entries on the
// left, and Panel1, in which exactly one page is hosted at a time.
#include "frame/lib/ui/PageHost.h"
#include "platform/win/wintypes.h"

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QAction;
class QTimer;
class TImage;
class TPelgarMouseImage3State;
class TPngImageList;

// --- Geometry rules, kept apart from the window so they can be tested without a screen ---

inline constexpr int kBreadNaviWidth = 228;
inline constexpr int kTitleBarHeight = 40;
inline constexpr int kBreadNaviRowHeight = 38;
inline constexpr int kBreadNaviFirstRowTop = 39;

struct TMainConstraints {
  int minWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;  // no maximum width
};
TMainConstraints MainConstraints(int workAreaHeight, int desktopHeight);
// Panel1's place in the client area.
QRect HostPanelRect(QSize client, int breadNaviWidth);
// The window's size grip: client width - grip width - 3, client height - grip height - 5.
QPoint SizeGripPosition(QSize client, QSize grip);
// Pictures of the maximise button (normal, highlight, pressed), as skin file names.
struct TMaximizePictures {
  QString normal, highlight, pressed;
};
TMaximizePictures MaximizeButtonPictures(bool maximized);
// Top of the icon of a breadcrumb row.
int BreadNaviIconTop(int rowTop, int iconHeight);
// Top margin of the breadcrumb logo under the title bar.
int BreadNaviLogoTopMargin(int titleBarHeight, int headerLogoHeight);
// Top of breadcrumb row `row` (0-based) in the breadcrumb panel.
int BreadNaviRowTop(int row);
// Where the bottom picture goes in a panel of `panel` size: the left edge and the bottom, but
// only below the last entry (whose bottom is `entriesBottom`); an empty rectangle when the
// picture does not fit there, so it never covers an entry.
QRect BreadNaviBottomPictureRect(QSize panel, QSize picture, int entriesBottom);

// --- The breadcrumb table ---

struct TBreadNaviEntry {
  int number;            // Big<number>
  const char* formClass;
  const char* helpKeyword;  // nullptr: the entry leaves the keyword as it was
  int normalIcon;
  int selectedIcon;
};
// The 17 entries in row order.
const std::vector<TBreadNaviEntry>& BreadNaviEntries();
const TBreadNaviEntry* BreadNaviEntry(int number);

// --- The maker's internet library as the window uses it (menu 1, feedback, usage counts) ---

struct TInternetLibrary {
  std::function<int(int menu)> menuItemsCount;
  std::function<int(int menu, int index)> menuItemId;
  std::function<QString(int menu, int index)> menuItemText;
  std::function<QIcon(int menu, int index)> menuItemIcon;  // a null icon: invalid handle
  std::function<int(QWidget* window, int id)> processMenuItem;
  std::function<void(const QString& target)> openLinkTarget;
  std::function<void(const QString& feature, int count)> addFeature;
};
// The window's library: our internet library by default; tests set their own.
void SetInternetLibrary(TInternetLibrary library);
TInternetLibrary DefaultInternetLibrary();
const TInternetLibrary& InternetLibrary();

// Screen metrics of SetMainConstraints; tests set their own.
struct TScreenMetrics {
  int workAreaHeight = 0;
  int desktopHeight = 0;
};
using TScreenMetricsSource = std::function<TScreenMetrics(const QWidget* window)>;
void SetScreenMetricsSource(TScreenMetricsSource source);

class TForm_ZV7 : public QMainWindow, public TPageHost {
  Q_OBJECT
 public:
  explicit TForm_ZV7(QWidget* parent = nullptr);
  ~TForm_ZV7() override;
  HWND Handle() const { return handle_; }

  // Second stage of the set-up: caption, translation, skin, icon strip, switcher.
  void Perform_EveryThingAfterOnCreate();
  void APPLY_Translation_and_Skin();
  void ApplyBreadNaviSkin();

  void BreadNavi_SetBig(QLabel* label);
  // The click handler of entry Big<number>.
  void BreadNaviClick(int number);
  // Hosts a page of the class registered as formClass (a placeholder page when none is).
  void ChangeModule_Real(int number, bool isStartPage);
  void ShowMainmenu_Real();
  void ClearStopFlag() { STOP_NOW = false; }
  void KeepFormLoaded_ClearAll();
  void Update_MaximizeButtons_and_Sizegrip();
  void SetMainConstraints();
  void INIT_INTERNETMENU();
  void HideCurvyEdits(QWidget* page);
  static TImage* FindModuleSizeGrip(QWidget* page);

  // Title-bar buttons and menu entries.
  void CloseButtonClick();
  void MinimizeButtonClick();
  void MaximizeButtonClick();
  void HelpButtonClick();
  void InternetButtonClick();
  void FeedbackButtonClick();
  void MenuItem_help_HelpClick();
  void MenuItem_help_AboutClick();
  void InternetMenuItemClick(int id);

  // TPageHost
  void EnableDisable_Modulwechsel(bool enable) override;
  bool Modulwechsel_Enabled() const override;
  void ShowMainmenu() override;
  void KeepFormLoaded_Add(const QString& formClass, TModulePage* form) override;
  int KeepFormLoaded_isKeepForm(const TModulePage* form) const override;
  int KeepFormLoaded_isKeepFormClass(const QString& formClass) const override;
  TModulePage* CurrentModuleForm() const override { return currentModuleForm_; }
  QPointer<TModulePage> LoadedPage(const QString& formClass) const override;
  QPointer<TModulePage> LoadPage(int number) override;
  void OpenEntry(int number) override { BreadNaviClick(number); }
  QWidget* Panel1() const override { return Panel1_; }
  TImage* Image_SizeGrip() const override { return Image_SizeGrip_; }
  void MenuItem_OptionsClick(QObject* sender) override;
  QObject* AsSender() override { return this; }
  QString BreadNaviCaption(int number) const override;
  QString MenuStyler_Shared() const override;
  void LongOperation_Begin() override;
  void LongOperation_End() override;

  QLabel* BreadNaviLabel(int number) const;
  TImage* BreadNaviImage(int number) const;
  QLabel* BreadNavi_Current_BigLabel() const { return currentBigLabel_; }
  const QString& LastHelpKeyword() const { return lastHelpKeyword_; }
  QMenu* AdvPopupMenu_Help() const { return menuHelp_; }
  QMenu* AdvPopupMenu_IM() const { return menuIM_; }
  QAction* MenuItem_Options() const { return menuItemOptions_; }
  TPelgarMouseImage3State* TitleButton(int index) const { return titleButtons_[index]; }
  TImage* Image_Schnellzugriff() const { return Image_Schnellzugriff_; }
  TModulePage* Form_GlobalSearch() const { return formGlobalSearch_; }
  // A close that waits for a long operation to end.
  bool CloseDeferred() const { return closeDeferred_; }

  // Title-bar buttons, left to right.
  enum TitleButtonIndex { Feedback, Internet, Options, Help, Minimize, Maximize, Close, TitleButtonCount };

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TKeepForm {
    QString FormClass;
    QPointer<TModulePage> Form;
  };
  void FormCloseQuery();
  TModulePage* CreatePage(int number);
  void FreePage(TModulePage* page);
  void LayoutBreadNavi();
  void PlaceChildren();
  void PopupAtButton(QMenu* menu, int button);
  void PollSwitcher();
  void PostDeferredCloseIfIdle();
  bool HostingBlocked() const;

  HWND handle_ = nullptr;
  QWidget* central_ = nullptr;
  QWidget* TitleBarPanel1_ = nullptr;
  TImage* Image_Header_Logo_ = nullptr;
  TPelgarMouseImage3State* titleButtons_[TitleButtonCount] = {};
  QWidget* Panel_BreadNavi_ = nullptr;
  TImage* Image_BreadNavi_Stretch_ = nullptr;
  TImage* Image_BreadNavi_Logo_ = nullptr;
  TImage* Image_BreadNavi_Down_ = nullptr;
  TImage* Image_Navi_Unten_ = nullptr;
  QLabel* labels_[17] = {};
  TImage* icons_[17] = {};
  QWidget* Panel1_ = nullptr;
  TImage* Image_SizeGrip_ = nullptr;
  TImage* Image_Schnellzugriff_ = nullptr;
  QMenu* menuHelp_ = nullptr;
  QAction* menuItemHelpHelp_ = nullptr;
  QAction* menuItemHelpAbout_ = nullptr;
  QMenu* menuIM_ = nullptr;
  QAction* menuItemOptions_ = nullptr;
  TPngImageList* PngImageList_16_ = nullptr;
  std::vector<QIcon> ImageList_IM_;
  QTimer* switcher_ = nullptr;

  TModulePage* currentModuleForm_ = nullptr;
  TModulePage* formGlobalSearch_ = nullptr;
  std::vector<TKeepForm> keepFormsLoaded_;
  QLabel* currentBigLabel_ = nullptr;
  QString lastHelpKeyword_;
  bool fFirstOnShowDone_ = false;
  bool constraintsSet_ = false;
  QColor fontColorNormal_;
  QColor fontColorDown_;
  bool hosting_ = false;
  int longOperations_ = 0;
  bool closeDeferred_ = false;
  bool closeQueryDone_ = false;
  std::atomic<bool> flag_ShowMainMenuNow_{false};
};

extern TForm_ZV7* Form_ZV7;
