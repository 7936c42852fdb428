#pragma once
// The global search page: one text looked up in what the jump-list, activity, browser data and
// internet-trace pages hold right now, and optionally in one drive's file and folder names; a
// hit leads to its item on its own page. It only reads, and it holds other pages' items by
// references that go stale, never by pointers.
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageNodeRef.h"
#include "search/nogui_GlobalSearch.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QActionGroup;
class QComboBox;
class QProgressBar;
struct TVTPaintInfo;

struct TGlobalSearchNodeData {
  TDateTime Time = 0;
  QString Text;
  QString ModuleCaption;      // shown only: the filter and Details go by Source
  QString UserName;
  TBrowser Browser = browser_Windows;
  bool IsFolder = false;
  TGlobalSearchSource Source = TGlobalSearchSource::Files;
  TPageNodeRef SourceNode;    // page hits; resolves to none once that page searched again
};

// The breadcrumb entry and page class of a source page.
int GlobalSearch_EntryOf(TGlobalSearchSource source);
QString GlobalSearch_ClassOf(TGlobalSearchSource source);
// The tree of a live source page (null for another class or a page not built).
TVirtualDrawTree* GlobalSearch_TreeOf(TGlobalSearchSource source, TModulePage* page);

struct TGlobalSearchFilterCounts {
  int Total = 0;
  int Visible = 0;
};
// Shows the hits of `user` (empty: all) from `source` (none: all).
TGlobalSearchFilterCounts Apply_GlobalSearchFilter(VTreeStore& store, const QString& user,
                                                   std::optional<TGlobalSearchSource> source);

class TForm_GlobalSearch : public TListPage {
  Q_OBJECT
 public:
  explicit TForm_GlobalSearch(QWidget* parent = nullptr);
  ~TForm_GlobalSearch() override;
  Q_DISABLE_COPY_MOVE(TForm_GlobalSearch)

  QString SearchTerm, SearchTerm_Upped;
  // Captions of the sources, in TGlobalSearchSource order (the last one is CAPTION_FILES).
  std::array<QString, kGlobalSearchPageSources + 1> Captions;

  // ---- the search form
  QWidget* Panel_Search = nullptr;
  TImage* Image_Search = nullptr;
  THTMLabel* HTMLabel_Search2 = nullptr;
  // The list's search box stands in the search form.
  QCheckBox* CheckBox_SearchDrive = nullptr;
  QComboBox* DriveComboBoxEx1 = nullptr;
  TToskButton2* ToskButton_StartSearch = nullptr;
  // ---- the hits
  TVirtualDrawTree*& VirtualDrawTree_GlobalSearch = Tree;   // the list's own name
  TToskButton2*& ToskButton_Search = ToskButton_Refresh;    // new search (stops a drive scan)
  TToskButton2*& ToskButton_Details = ToskButton_Delete;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Image_Animation = nullptr;
  QAction* MenuItem_Filter_Modules_All = nullptr;
  std::array<QAction*, kGlobalSearchPageSources + 1> MenuItem_Filter_Modules{};   // by source

  void ToskButton_SearchClick();
  void ToskButton_StartSearchClick();
  void ToskButton_DetailsClick();
  void Apply_Filter() override;

  // The plain error box of the volume reader (tests record it).
  std::function<void(const QString& text)> ShowError;
  bool Running() const { return running_; }
  bool Scanning() const { return scanning_; }
  // The user item chosen; empty for all users.
  QString SelectedUser() const;
  std::optional<TGlobalSearchSource> SelectedSource() const;
  void pressStop() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Refresh_Clicked() override { ToskButton_SearchClick(); }
  void Delete_Clicked() override { ToskButton_DetailsClick(); }
  void Starter_Ticked() override;
  void Filter_Text_Changed() override;
  // The search form and the animation are centred with the nothing-found panel.
  void PlaceNothingFound() override;

 private:
  void CreateControls();
  void CreateSearchForm(QWidget* middle);
  void CreateFilterMenu();
  void Show_Animation(bool show);
  void Update_Details();
  void Reveal_Hit(TModulePage* page, TVirtualDrawTree* tree, VNode target);
  VNode Add_Hit(const TGlobalSearchHit& hit);
  void Draw_Cell(TVirtualDrawTree* tree, const TVTPaintInfo& info) const;

  QActionGroup* sources_ = nullptr;
  std::array<QPointer<TModulePage>, kGlobalSearchPageSources> searched_;   // the pages of the last search
  QImage fileIcon_, folderIcon_;
  bool running_ = false;
  bool scanning_ = false;
};

void Register_Page_GlobalSearch();
