#pragma once
// The options dialog and the run's live option store: pages read its check boxes directly
// (Form_Options->CheckBox_MultiUser_WebSites->isChecked()). Boxes hold the stored options
// from creation on; closing without OK puts every box back to its stored state.
#include "platform/win/wintypes.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QFrame;
class QListWidget;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QWidget;
class THTMLabel;
class TImage;
class TPelgarMouseImage3State;
class TToskButton2;

// One row of the browser-profile list. Group 0 Firefox, 1 Chrome, 2 Edge (Chromium).
struct TOptionsProfileRow {
  int Group = 0;
  QString Caption;      // "[" + user + "] " + display name
  QString FullFolder;   // the registry value name under DisabledBrowserProfile
  bool Checked = true;  // the profile is active
};

// What the dialog needs from layers above frame/lib; the frame fills these at start-up.
// Empty hooks do nothing (no profiles, no manager, the question answered No).
struct TForm_Options_Hooks {
  std::function<QList<TOptionsProfileRow>()> BrowserProfiles;  // a fresh discovery over all users
  // The trusted-sites manager over a copy of the list; true when it ended with OK.
  std::function<bool(QWidget* parent, QStringList& list)> ManageSafeSites;
  std::function<void(QWidget* parent)> ConfigChannels;      // the info-channel settings
  std::function<void(const QString& target)> OpenLinkTarget;
  std::function<bool(QWidget* parent, const QString& html)> AskYesOrNo;  // default answer No
  std::function<QString()> CurrentPageClassName;           // the main window's current page
  std::function<void(const QString& baseName)> SaveForcedLanguage;
};
void Set_FormOptions_Hooks(TForm_Options_Hooks hooks);
const TForm_Options_Hooks& FormOptions_Hooks();

class TForm_Options : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Options(QWidget* parent = nullptr);
  ~TForm_Options() override;

  // --- option boxes, named like their registry values ---
#define QX_OPTION_BOX(name, sheet, on, storage, value) QCheckBox* name = nullptr;
#include "frame/lib/ui/FormOptions_boxes.inc"
#undef QX_OPTION_BOX

  // --- sheets (tabs hidden; the tab set leads to them) ---
  QWidget* TabSheet_SKIN = nullptr;
  QWidget* TabSheet_LANG = nullptr;
  QWidget* TabSheet_MultiUser = nullptr;
  QWidget* TabSheet_BrowserProfile = nullptr;
  QWidget* TabSheet_OTHER = nullptr;
  QWidget* TabSheet_IC_FireFox = nullptr;
  QWidget* TabSheet_IC_Chrome = nullptr;
  QWidget* TabSheet_IC_EdgeChrome = nullptr;
  QWidget* TabSheet_IC_SafeCookies = nullptr;
  QWidget* TabSheet_Undeleter1 = nullptr;
  QWidget* TabSheet_IC_IE = nullptr;
  QWidget* TabSheet_IC_Opera = nullptr;
  QWidget* TabSheet_IC_Edge = nullptr;

  // --- other controls ---
  QWidget* Panel_Navi = nullptr;
  TImage* Image_Navi_Back = nullptr;
  TPelgarMouseImage3State* PelgarMouseImage3State1 = nullptr;
  TPelgarMouseImage3State* PelgarMouseImage3State5 = nullptr;
  TPelgarMouseImage3State* PelgarMouseImage3State10 = nullptr;
  QTabBar* AdvOfficeTabSet1 = nullptr;
  QFrame* Shape_Tabs = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_Reset = nullptr;
  TToskButton2* ToskButton_Ok = nullptr;
  QListWidget* ListBox_Skins = nullptr;
  QListWidget* ListBox_Cookies = nullptr;        // trusted sites, sorted without regard to case
  QTreeWidget* ListView_BrowserProfile = nullptr;
  QTreeWidget* ListView_Options_Language = nullptr;
  THTMLabel* HTMLabel_Options_GUI_TranslationLink = nullptr;
  TToskButton2* Button_SafeCookies_ZV20 = nullptr;
  TToskButton2* Button_ConfigChannels = nullptr;
  THTMLabel* HTMLabel_IC_FireFox_Desc = nullptr;
  THTMLabel* HTMLabel_IC_Chrome_Desc = nullptr;
  THTMLabel* HTMLabel_IC_EdgeChrome_Desc = nullptr;
  THTMLabel* HTMLabel_IC_IE_Desc = nullptr;
  THTMLabel* HTMLabel_IC_Opera_Desc = nullptr;
  THTMLabel* HTMLabel_IC_Edge_Desc = nullptr;

  // --- fields ---
  QObject* Current_Sender = nullptr;  // the control that opened the dialog
  bool SIGNAL_RECREATE_FORM = false;  // set by the reset: free, create anew, show again

  void LOAD_OPTIONS();
  // Stores everything the dialog holds (OK).
  void SAVE_OPTIONS();
  // Saves from outside the dialog: only the named box, or only the trusted-sites list.
  void SAVE_OPTION(QCheckBox* box);
  bool SAVE_SAFECOOKIES();

  // The registry value a box is stored under; empty for a box that is not stored.
  static QString OptionValueName(const QCheckBox* box);
  // The sheets of a tile, in tab order.
  QList<QWidget*> TileSheets(const TPelgarMouseImage3State* tile) const;
  TPelgarMouseImage3State* SelectedTile() const { return selectedTile_; }

  void Button_OkClick();
  void Button_ResetClick();
  void Button_SafeCookies_ZV20Click();
  void Button_ConfigChannelsClick();
  void HTMLabel_Options_GUI_TranslationLinkTargetAnchorClick();
  void CheckBox_IC_IEClick(QCheckBox* master);
  void PelgarMouseImage3State1Click(TPelgarMouseImage3State* tile);
  void AdvOfficeTabSet1Change();
  // Enables the sheet's other boxes when `master` is checked, disables them otherwise.
  void Enable_SheetCheckBoxes(QCheckBox* master);

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  void done(int result) override;              // closing without OK restores the boxes
  bool eventFilter(QObject* watched, QEvent* event) override;  // the translation link's anchor

 private:
  void FormCreate();
  void BuildControls();
  void FillLanguageList();
  void FillBrowserProfileList();
  void RestoreDesignDefaults();

  QList<QCheckBox*> masters_;
  TPelgarMouseImage3State* selectedTile_ = nullptr;
  QStringList languageBaseNames_;
};

// The one instance, created by the frame start-up; replaced after a reset.
extern TForm_Options* Form_Options;
TForm_Options* Create_Form_Options(QWidget* parent);
