#pragma once
// The internet-trace page: searches the browsers' traces on a worker, lists them by browser
// and category, lets the user check, filter, trust cookie sites and report, deletes the checked
// ones on a worker and keeps every delete of its life in a second tree.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_run.h"
#include "browsers/nogui_IC2_status.h"
#include "browsers/ui/CleanerZV20.h"
#include "browsers/ui/FormIC_Links.h"
#include "frame/lib/ui/PageHost.h"
#include "platform/model/vtree_counts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QProgressBar;
class THTMLabel;
class TToskButton2;
class TToskThreadTimer;
class TVirtualDrawTree;

class TForm_IC : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_IC(QWidget* parent = nullptr, TICPageLinks links = DefaultICPageLinks());
  ~TForm_IC() override;
  Q_DISABLE_COPY_MOVE(TForm_IC)

  // ---- state the start page and the global search read
  bool SEARCH_COMPLETE = false;
  bool AutoStartSearch = true;
  TCleanerStatus CurrentStatus;
  std::unique_ptr<TInternetCleaner2> IC;
  TICRunOutcome LastSearchOutcome = TICRunOutcome::None;
  TICRunOutcome LastDeleteOutcome = TICRunOutcome::None;

  std::unique_ptr<TCleanerZV20> CleanerZV20;

  // ---- controls
  QWidget* Panel_Oben = nullptr;
  THTMLabel* HTMLabel_Marked = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  QComboBox* ComboBoxEx1 = nullptr;
  QProgressBar* ProgressBar_IC = nullptr;
  TVirtualDrawTree* VirtualDrawTree_IC = nullptr;
  TVirtualDrawTree* VirtualDrawTree_Deleted = nullptr;
  QLabel* Image_Animation = nullptr;
  QLabel* Label_Animation = nullptr;
  THTMLabel* HTMLabel_Warning = nullptr;   // incomplete runs and the saved-passwords categories
  TToskButton2* ToskButton_SwitchView = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_MainMenu = nullptr;
  TToskButton2* ToskButton_Options = nullptr;
  TToskButton2* ToskButton_Options_SafeWebSites = nullptr;
  TToskButton2* ToskButton_MoreFunctions = nullptr;
  TToskButton2* ToskButton_Stop = nullptr;
  TToskButton2* ToskButton_Search = nullptr;
  TToskButton2* ToskButton_Delete = nullptr;
  TToskThreadTimer* ToskThreadTimer_AutoStartSearch = nullptr;
  QMenu* AdvPopupMenu_IC = nullptr;
  QAction* MenuItem_IC_MarkSelected = nullptr;
  QAction* MenuItem_IC_UnmarkSelected = nullptr;
  QAction* MenuItem_IC_MakeSafeCookies_ZV20 = nullptr;
  QAction* MenuItem_ExpandAll = nullptr;
  QAction* MenuItem_CollapseAll = nullptr;
  QAction* MenuItem_CheckAll = nullptr;
  QAction* MenuItem_UncheckAll = nullptr;
  QAction* MenuItem_Report_ZV27 = nullptr;
  QAction* MenuItem_Report_Deleted = nullptr;

  // ---- operations
  void Refresh_Status_IC();
  void Update_Status_Counts();
  void Apply_Tree_Filter();
  void Build_Category_Nodes(TVirtualDrawTree* tree);
  void Show_FoundObjects();
  void Show_DeletedObjects();
  bool IC_Auswahl_Contains_FilterableCookies() const;
  // A delete now would take saved passwords (they go without a question).
  bool PasswordsChecked() const;
  // Writes the report, says where, and opens it for the desktop user (else a box names the
  // file); returns the file written (empty when the tree is empty or it failed).
  QString Export_Text_Report(const QString& fileName, TVirtualDrawTree* tree, bool deleted);
  // The folder the reports go to: the desktop user's documents folder, else the temporary folder.
  static QString ReportFolder();
  // Where this page's reports go (Links.ReportPlace).
  TReportPlace PageReportPlace() const;
  // The line that says where the last report went (empty before the first).
  const QString& ReportNote() const { return reportNote_; }
  bool Running() const;   // a search or delete goes on
  bool IsBusy() const override { return Running() || TModulePage::IsBusy(); }

  // ---- event handlers
  void ToskThreadTimer_AutoStartSearchTimer();
  void AdvToolBarButton_IC_SearchClick();
  void AdvToolBarButton_IC_DeleteClick();
  void AdvToolBarButton_IC_StopClick();
  void ComboBoxEx1Change();
  void AdvPopupMenu_ICPopup();   // sets the menu items' enable state
  void MenuItem_IC_MakeSafeCookies_ZV20Click();
  void ToskButton_Options_SafeWebSitesClick();
  void ToskButton_MoreFunctionsClick();

  // Checked/total items and checked bytes below a header (0 for others), from the count cache.
  using THeaderCounts = VCounts;
  THeaderCounts HeaderCounts(TVirtualDrawTree* tree, VNode header);
  // How many times the count caches walked a tree (the benchmark and tests read it).
  int CountWalks() const { return foundCounts_->Walks() + deletedCounts_->Walks(); }
  int StatusRefreshes() const { return statusRefreshes_; }

  TICPageLinks Links;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void SetupTree(TVirtualDrawTree* tree, bool checkBoxes);
  void SetRunning(bool running);
  void ShowAnimation(const QString& gif, const QString& text);
  void HideAnimation();
  void ShowTreeOf(bool deletedView);
  TVirtualDrawTree* ShownTree() const;
  bool DeletedView() const;
  VTreeCounts& CountsOf(TVirtualDrawTree* tree);
  void PaintHeaderRow(TVirtualDrawTree* tree, QPainter* canvas, VNode node, const QRect& rect);
  TICSearchOptions SearchSnapshot(const TICPageOptions& options) const;
  void Check_Browsers_Running(TVirtualDrawTree* tree);
  void Finish_Stats_Search();
  void Trust_Sites(const QStringList& sites);

  bool DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER = false;
  VNode headerInProgress_;
  bool running_ = false;
  bool stoppedByUser_ = false;
  QMovie* movie_ = nullptr;
  std::unique_ptr<VTreeCounts> foundCounts_;
  std::unique_ptr<VTreeCounts> deletedCounts_;
  std::vector<std::pair<VTreeStore*, std::unique_ptr<VTreeObserver>>> watchers_;
  QString reportNote_;
  QList<TBrowserType> passwordBrowsers_;   // the last search looked for their saved passwords
  int statusRefreshes_ = 0;
};

// The browsers the warning names when they run during a search (found none) or a delete of the
// checked items of `found`: switch on, a warning-relevant category on, the hide value not 1,
// and for a delete a browser header that is not unchecked.
TBrowserSet Browsers_To_Warn(const TICPageOptions& options, const VTreeStore* found,
                             const std::function<int(const QString& valueName)>& hideValue,
                             const std::function<bool(TBrowserType)>& isRunning);
// Registers the page for its breadcrumb entry (Big10) in the main window's page factory.
void Register_Page_IC();
