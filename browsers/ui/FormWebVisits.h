#pragma once
// The visited-pages page: every visit of one profile chosen in the combo, as a list or as
// referrer chains. The worker reads; the visits are placed in reading order while it runs.
// The delete empties the profile's history and refreshes the other loaded browser data pages.
#include "browsers/nogui_WebVisits.h"
#include "browsers/ui/FormWebData.h"
#include "platform/model/vtree_store.h"

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QProgressBar;

class TForm_WebVisits : public TForm_WebData {
  Q_OBJECT
 public:
  explicit TForm_WebVisits(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_WebVisits() override;
  Q_DISABLE_COPY_MOVE(TForm_WebVisits)

  std::unique_ptr<TWebVisit> Visits;
  QComboBox* ComboBox_MultiUser = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Image_Animation = nullptr;
  QAction* MenuItem_Filter_List = nullptr;
  QAction* MenuItem_Filter_Tree = nullptr;
  QMenu* AdvPopupMenu_Visits = nullptr;
  QAction* MenuItem_SearchOnline = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  bool TreeView() const;
  // The profile of the combo's item; none without one.
  std::optional<TBrowserProfile> SelectedProfile() const;

 protected:
  void Engine_Flags() override;
  TWebReadNotes Read_Rows(const QStringList& users) override;
  TPumpedWorkerHooks Read_Hooks() override;
  bool Fill_Slice(std::chrono::steady_clock::time_point deadline) override;
  bool Rows_In_Sort_Order() const override;
  void After_Fill() override;
  TWebFilterCounts Filter_Rows(const TWebFilter& filter) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  QString Delete_Question() const override;
  void After_Delete() override;
  QStringList Filter_Fields(VNode node) const override;
  QString Cell_Text(VNode node, int column) const override;
  bool Draw_Row(TVirtualDrawTree* tree, const TVTPaintInfo& info) override;

 private:
  const TWebVisitNodeData* Row(VNode node) const;
  void Fill_Combo();
  void Set_View(bool tree);
  void Show_Reading(bool reading);
  // Holds the tree's change reports back (an update) while a read places visits.
  void Hold_Tree(bool hold);
  std::optional<TBrowserProfile> profile_;   // the one read (worker)
  bool treeView_ = false;
  bool partial_ = false;   // the last read stopped or failed half-way
  std::optional<VTreeUpdate> hold_;
  bool sortedMeanwhile_ = false;   // a header click sorted the rows while a refresh placed them
  bool hidden_ = false;    // the filter may have hidden rows
  QList<VColumn> listColumns_;   // the list's columns, their captions as translated
  std::chrono::steady_clock::time_point lastProgress_, lastShown_;
};

// Registers the page for its breadcrumb entry (Big3).
void Register_Page_WebVisits();
