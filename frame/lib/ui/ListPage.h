#pragma once
// The controls a list page stands on: the header row (total, filter button, search box), the
// list with its nothing-found panel in the white middle, and the Refresh and Delete row; their
// skinning, the nothing-found panel's place, and the buttons a running search turns off. The
// list pages derive from TListPage, which owns them.
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/model/vtree_store.h"

#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QWidget;
class QCheckBox;
class THTMLabel;
class TImage;
class TToskThreadTimer;
class TVirtualDrawTree;

struct TListPageControls {
  QWidget* Panel_Oben = nullptr;
  QLabel* Label_Total = nullptr;
  TToskButton2* ToskButton_Filter = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  TVirtualDrawTree* Tree = nullptr;
  QWidget* Panel_NothingFound = nullptr;
  TImage* Image_NothingFound = nullptr;
  THTMLabel* HTMLabel_NothingFound = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_Refresh = nullptr;
  TToskButton2* ToskButton_Delete = nullptr;

  // Lays them out on `page`; Refresh and Delete start disabled.
  void Create(QWidget* page, const QString& treeName, int nodeHeight);
  // Puts a widget into the header row before the filter button.
  void Add_BeforeFilter(QWidget* widget, int spacingAfter = 0);
  // Puts a widget into the bottom row, left, after those put there before.
  void Add_BottomLeft(QWidget* widget);
  // After the translation: skins, button sizes, menu styles, size grip, search-box icon
  // (`searchIcon`, else AppDir\skins\searchbar_icon.png) and placeholder, nothing-found icon
  // and text.
  void Finish(const QList<QMenu*>& menus, const QString& nothingFoundHtml);
  void Finish(const QList<QMenu*>& menus, const QString& nothingFoundHtml, const QImage& searchIcon);
  void Place_NothingFound();
  // The panel instead of the list, or the list again.
  void Show_NothingFound(bool show);
  // The panel's text, centred: `html`, then on a line of its own the escaped `problem` when
  // there is one.
  void Set_NothingFoundText(const QString& html, const QString& problem = {});
  // Refresh, filter and search box; Delete also needs rows.
  void Set_Buttons(bool enabled);
};

// The base of the list pages: the controls above under their own names, the filter menu the
// filter button pops up, the starter timer, the "All users" item, OpenAddress and the page's
// first-use box. Refresh, the starter and the search box run the page's handlers.
class TListPage : public TModulePage, protected TListPageControls {
  Q_OBJECT
 public:
  ~TListPage() override;
  Q_DISABLE_COPY_MOVE(TListPage)

  using TListPageControls::CurvyEdit_Filter;
  using TListPageControls::HTMLabel_NothingFound;
  using TListPageControls::Image_NothingFound;
  using TListPageControls::Label_Total;
  using TListPageControls::Panel_NothingFound;
  using TListPageControls::Panel_Oben;
  using TListPageControls::Panel_Unten;
  using TListPageControls::ToskButton_Delete;
  using TListPageControls::ToskButton_Filter;
  using TListPageControls::ToskButton_Refresh;
  using TListPageControls::Tree;
  QMenu* AdvPopupMenu_Filter = nullptr;
  // Made by Add_AllUsersItem; null on a page without one.
  QAction* MenuItem_Filter_AllUsers = nullptr;
  TToskThreadTimer* ToskThreadTimer_Starter = nullptr;

  // The starter's tick: switches it off and refreshes; returns when the refresh has ended.
  void ToskThreadTimer_StarterTimer();
  // Pops the filter menu up under the filter button, not while the page is busy.
  void ToskButton_FilterClick();
  // Shows the rows the search box and the filter menu pass.
  virtual void Apply_Filter() = 0;

  // Opens an https address for the desktop user; a refused one is named in a box (tests record it).
  std::function<bool(const QString& address)> OpenAddress;

  // A new run as far as the first-use boxes go.
  static void Forget_FirstUse_ForTests();

 protected:
  // `treeName`: the list's object name; `nodeHeight`: its rows' height.
  TListPage(QWidget* parent, const QString& formClass, const QString& formName, const QString& treeName, int nodeHeight);

  // What Refresh and the starter run.
  virtual void Refresh_Clicked() = 0;
  // The starter's tick (default: Refresh_Clicked).
  virtual void Starter_Ticked() { Refresh_Clicked(); }
  // The search box's text changed (default: Apply_Filter).
  virtual void Filter_Text_Changed() { Apply_Filter(); }
  // What Delete runs (default: nothing).
  virtual void Delete_Clicked() {}
  // Delete is offered while this holds (default: the list has rows).
  virtual bool Delete_Enabled() const;

  // Refresh, filter and search box; Delete also needs Delete_Enabled.
  void SetButtons(bool enabled);
  void ShowNothingFound(bool show);
  // Centres the nothing-found panel (on showing and resizing the page).
  virtual void PlaceNothingFound();
  using TListPageControls::Add_BeforeFilter;
  using TListPageControls::Add_BottomLeft;
  using TListPageControls::Finish;
  using TListPageControls::Set_NothingFoundText;

  // The "All users" item at the end of the filter menu, radio group `group`, checked; the
  // user items built after it pass their clicks to Apply_Filter.
  QAction* Add_AllUsersItem(int group);

  // The page's first-use box: once per run of the program (a page made anew on each visit
  // does not bring it back), 150 ms after the page is first shown, while the option box that
  // `optionBox` finds is checked.
  void Use_FirstUse(const QString& caption, const QString& html, QCheckBox* (*optionBox)());
  // The same, titled with the caption of breadcrumb entry `entry`.
  void Use_FirstUse(int entry, const QString& html, QCheckBox* (*optionBox)());
  // The same box, at the end of the first refresh that runs to its end (First_Refresh_Ended)
  // instead of after the first showing.
  void Use_FirstUse_AfterRefresh(int entry, const QString& html, QCheckBox* (*optionBox)());
  // A refresh ran to its end: brings the box of Use_FirstUse_AfterRefresh.
  void First_Refresh_Ended();

  // The columns that share the list's width, fitted again on a resize.
  void Set_FitColumns(const QList<int>& columns) { fitColumns_ = columns; }
  virtual void Fit_Columns();

  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<int> fitColumns_;
  QCheckBox* (*firstUseBox_)() = nullptr;
  int firstUseEntry_ = -1;
  bool firstUseAfterRefresh_ = false;
  QString firstUseCaption_;
  QString firstUseHtml_;
  bool shownOnce_ = false;
};

// Shows the rows of a two-level list that `matches` accepts: a top row that `isGroup` calls a
// group is shown while one of its children is. Returns how many rows that are no group are shown.
int Filter_TwoLevels(VTreeStore& store, const std::function<bool(VNode)>& isGroup,
                     const std::function<bool(VNode)>& matches);

// How many rows that `isGroup` calls no group are shown (their own flag).
int Count_Shown(const VTreeStore& store, const std::function<bool(VNode)>& isGroup);

// The info bar of a page: a 48-pixel strip icon, the HTML status beside it and counters, each
// a label after a 16-pixel strip icon.
struct TInfoBar {
  QWidget* Panel_InfoBar = nullptr;
  TImage* Image_InfoBar = nullptr;
  THTMLabel* HTMLabel_Status = nullptr;

  void Create(QWidget* parent);
  QLabel* AddCounter(const char* name, int icon);
  void SetStatus(const QString& html, int icon);
};

// A translated item of a page's popup menu with a 16-pixel strip icon; `click` runs on trigger.
QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, int icon, std::function<void()> click);
