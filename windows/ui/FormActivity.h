#pragma once
// The activity page: one timeline of what was done on this Windows (programs run, documents
// opened, folders browsed, starts, shut-downs, crashes, log-ons), narrowed by kind and text, and
// the delete dialog that removes the kinds chosen. The page is kept; the jump-list page drops
// its Recent rows when this page emptied that account's Recent folder, and the other way round.
#include "frame/lib/ui/BusyAnimation.h"
#include "frame/lib/ui/ListPage.h"
#include "windows/nogui_Activity.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QActionGroup;
class QMovie;
class THTMLCheckBox;

// ---- the filter and its header (no widgets)

// The kind items of the filter menu, in menu order; item 0 is All.
inline constexpr int kActivityKindItems = 15;
// Whether a row of kind `typ` shows under kind item `item` (starts with wake-ups, shut-downs
// with sleeps).
bool Activity_KindShown(int item, TActivity_Typ typ);

struct TActivityFilterCounts {
  int Kind = 0;      // rows of the chosen kind
  int Visible = 0;   // of them, rows the text matches
};
// Sets each row's visible flag: the kind item and the text (description, file, path and
// information, not the data source; case-insensitive).
TActivityFilterCounts Apply_ActivityFilter(VTreeStore& store, int kindItem, const QString& text);
// "N items" with " (V shown)" when the text hides some.
QString ActivityHeaderText(const TActivityFilterCounts& counts);
// A date and time of the widest kind the time column shows (two-digit month, day and hour).
extern const QDateTime kWidestActivityTime;
// The online search of a row's file name at the query address of data\\inet.ini: disabled
// (empty) for no name or a drive root.
QString ActivitySearchOnlineAddress(const QString& queryAddress, const QString& fileName);

// ---- the delete dialog

class TForm_ActivityDelete : public QDialog {
  Q_OBJECT
 public:
  // `counts`: rows of each kind in the tree; a kind without rows has its box off and unchecked.
  TForm_ActivityDelete(QWidget* parent, const std::function<int(TActivity_Typ)>& counts, QWidget* hostPanel = nullptr);
  Q_DISABLE_COPY_MOVE(TForm_ActivityDelete)

  // In delete order.
  struct TBox {
    TActivity_Typ Typ;
    THTMLCheckBox* Box;
  };
  QList<TBox> Boxes;
  THTMLCheckBox* CheckBox_Prefetch = nullptr;
  THTMLCheckBox* CheckBox_Recent = nullptr;
  THTMLCheckBox* CheckBox_ShellBags = nullptr;
  THTMLCheckBox* CheckBox_OpenSavePidl = nullptr;
  THTMLCheckBox* CheckBox_RunMRU = nullptr;
  THTMLCheckBox* CheckBox_RecentApps = nullptr;
  THTMLCheckBox* CheckBox_RecentDocs = nullptr;
  QLabel* Label_Header = nullptr;
  THTMLabel* HTMLabel_Text = nullptr;
  QLabel* Label_AboveCheck = nullptr;
  TToskButton2* Button_Abort = nullptr;
  TToskButton2* Button_Delete = nullptr;
  bool OK_CLICKED = false;

  // The kinds checked, in delete order.
  QList<TActivity_Typ> Chosen() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateButtons();
  QImage background_;
};

// ---- the page

class TForm_Activity : public TListPage {
  Q_OBJECT
 public:
  explicit TForm_Activity(QWidget* parent = nullptr);
  ~TForm_Activity() override;
  Q_DISABLE_COPY_MOVE(TForm_Activity)

  std::unique_ptr<TActivity> Activity;

  TVirtualDrawTree*& VirtualDrawTree_Activity = Tree;   // the list's own name
  QLabel* Image_Animation = nullptr;   // with Label_Animation in the list's place while it works
  QLabel* Label_Animation = nullptr;
  QList<QAction*> MenuItem_Filter_Kind;   // All, then the 14 kinds
  QAction* MenuItem_Filter_ShowSource = nullptr;
  QAction* MenuItem_Filter_HideStandard = nullptr;
  QAction* MenuItem_Filter_SumPrefetch = nullptr;
  QMenu* AdvPopupMenu_Activity = nullptr;
  QAction* MenuItem_SearchOnline = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  void ToskButton_RefreshClick();
  void ToskButton_DeleteClick();
  void MenuItem_SearchOnlineClick();
  void Apply_Filter() override;
  bool Running() const { return running_; }

  // The kind item checked (0 = All).
  int CheckedKindItem() const;
  // The delete dialog's run (tests answer it); the default shows it modally.
  std::function<void(TForm_ActivityDelete&)> RunDeleteDialog;
  // How many items the last delete removed; files it found in use.
  int LastDeleted = 0;
  int LastLocked = 0;

 protected:
  void Refresh_Clicked() override { ToskButton_RefreshClick(); }
  void Delete_Clicked() override { ToskButton_DeleteClick(); }
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void ShowBusy(bool busy, bool deleting);
  QString WebSearch() const;
  void Delete_Chosen(const QList<TActivity_Typ>& kinds);

  TBusyAnimation busy_;
  QActionGroup* kinds_ = nullptr;
  bool running_ = false;
};

void Register_Page_Activity();
