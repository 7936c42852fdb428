#pragma once
// What the tool pages (wiper, undeleter, data streams) stand on besides the page kit: their
// plain boxes and drive dialog, the drive list, the list panel with its context menu, the bottom
// buttons, the progress bar fed by an engine, the four marking items of a list's menu, Stop, and
// the tree's events let go when the page closes. The pages that scan a drive (undeleter, data
// streams) derive from TToolPage, which owns what they share.
#include "frame/lib/ui/FormDriveSelect.h"
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageHost.h"
#include "tools/nogui_VolumeScan.h"

#include <QList>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFont;
class QPainter;
class QRect;
class QMenu;
class QProgressBar;
class QVBoxLayout;
class QWidget;
class THTMLabel;
class TImage;
class TToskButton2;
class TVirtualDrawTree;
class VTreeCounts;
class VTreeStore;
struct TVTPaintInfo;

// A plain box captioned with the program title, owned by `owner`.
void ShowToolBox(QWidget* owner, const QString& text, TUndeleterBox icon);
// The drive dialog shown modally: true when a drive was confirmed.
bool RunDriveDialogModal(TForm_DriveSelect& dialog);
// The page's hidden drive combo ("DriveComboBoxEx1"), the drive dialog's memory of the choice.
QComboBox* AddHiddenDriveCombo(QWidget* page);
// The drives as the combo's items (letter as data), the first one current.
void FillDriveCombo(QComboBox* combo, const QList<TDriveItem>& drives);
// An engine's progress on a bar.
void ShowProgressOn(QProgressBar* bar, const TUndeleterProgress& progress);

// The white middle of a page: a panel named "Panel_Middle" in `root` (stretching) with the
// list `treeName` in its layout, which `layout` gets for more widgets below the list.
TVirtualDrawTree* AddListPanel(QWidget* page, QVBoxLayout* root, const QString& treeName, QVBoxLayout** layout = nullptr);
// `menu` pops up where the list is right-clicked, after `before` (enabling its items).
void PopupOnRightClick(TVirtualDrawTree* tree, QMenu* menu, std::function<void()> before);
// The list's checks are refused while `running` is set; `checked` follows every check.
void RefuseChecksWhile(VTreeStore& store, const bool& running, std::function<void()> checked);
// The tree's own events let go (drawing, checks, sorting), before the page frees its rows.
void ReleaseTreeEvents(TVirtualDrawTree* tree);

// One cell of a list: `fill` gives the text and its alignment, and may paint before it and move
// the cell's left edge; the text is drawn elided in the middle, with the font `font` made, white
// on the focused list's selection.
struct TCellText {
  QString Text;
  int Flags = Qt::AlignVCenter | Qt::AlignLeft;
};
void DrawToolCell(const TVTPaintInfo& info, TVirtualDrawTree* tree, const std::function<void(QFont&)>& font,
                  const std::function<void(QPainter&, QRect& cell, TCellText& text)>& fill);

// A translated button of a page's bottom row; `click` runs on every click.
TToskButton2* AddToolButton(QWidget* parent, const char* name, const QString& caption, std::function<void()> click);
// The "Main menu" and "Options" buttons of the main window's tool pages.
TToskButton2* AddMainMenuButton(QWidget* parent);
TToskButton2* AddOptionsButton(QWidget* parent);
// Stop pressed: STOP_NOW set, the button off, the event loop turned once for the engine to see it.
void StopToolRun(TToskButton2* stop);

// "Mark selected", "Unmark selected", "Mark all" and "Mark none" of a list's context menu, with
// the strip icons given (-1: none). Nothing runs while `running` is set; `marked` follows.
struct TMarkItems {
  QAction* MarkSelected = nullptr;
  QAction* UnmarkSelected = nullptr;
  QAction* MarkAll = nullptr;
  QAction* MarkNone = nullptr;

  void Create(QMenu* menu, TVirtualDrawTree* tree, const bool& running, const int (&icons)[4],
              std::function<void()> marked);
  // The selection's items with a selection, the others with visible rows; none while running.
  void Enable(int selected, int visible, bool running) const;
};

// The base of the pages that scan a drive and list what they found there (undeleter, data
// streams): the bottom row's Main menu, Options, Search and Stop, the hidden drive combo, the
// info bar's status and checked counters, the progress bar, the marking items, the person at
// the keyboard and the run's state. A page lays them out and adds its list and its action.
class TToolPage : public TModulePage {
  Q_OBJECT
 public:
  ~TToolPage() override;
  Q_DISABLE_COPY_MOVE(TToolPage)

  bool ONSHOW_DONE = false;

  // ---- controls
  TToskButton2* ToskButton_MainMenu = nullptr;
  TToskButton2* ToskButton_Options = nullptr;
  TToskButton2* ToskButton_Search = nullptr;
  TToskButton2* ToskButton_Stop = nullptr;
  QComboBox* DriveComboBoxEx1 = nullptr;
  THTMLabel* HTMLabel_Status = nullptr;
  TImage* Image_InfoBar = nullptr;
  QLabel* Label_Status_Selected = nullptr;
  QLabel* Label_Status_SelectedMB = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QAction* PopUp_MarkSelected = nullptr;
  QAction* PopUp_UnmarkSelected = nullptr;
  QAction* PopUp_MarkAll = nullptr;
  QAction* PopUp_MarkNone = nullptr;

  bool Running() const { return running_; }
  int VisibleCount() const { return visible_; }

  // The person at the keyboard: plain boxes (program title), the question and the drive dialog
  // (default: shown modally). Tests script them.
  std::function<void(const QString& text, TUndeleterBox icon)> ShowBox;
  std::function<bool(const QString& text)> AskYesNo;
  std::function<bool(TForm_DriveSelect& dialog)> RunDriveDialog;

 protected:
  TToolPage(QWidget* parent, const QString& formClass, const QString& formName);

  // The info bar's status text and its 48-pixel strip icon.
  void SetStatus(const QString& html, int icon);
  // The four marking items on `menu` for `tree`, with the strip icons given; `marked` follows.
  void Create_MarkItems(QMenu* menu, TVirtualDrawTree* tree, const int (&icons)[4], std::function<void()> marked);

  TInfoBar info_;
  TMarkItems marks_;
  std::unique_ptr<VTreeCounts> counts_;
  TUndeleterProgress progress_;
  QList<TDriveItem> drives_;
  int visible_ = 0;
  bool running_ = false;
  bool engineBoxShown_ = false;
  bool closed_ = false;
};
