#pragma once
// The saved log-ins page: Chromium log-ins and address profiles, Firefox log-ins, each row with
// a check box; only checked rows are deleted.
#include "browsers/nogui_WebLogIns.h"
#include "browsers/ui/FormWebData.h"
#include "platform/model/vtree_counts.h"

#include <memory>

class TForm_WebLogIns : public TForm_WebData {
  Q_OBJECT
 public:
  explicit TForm_WebLogIns(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_WebLogIns() override;
  Q_DISABLE_COPY_MOVE(TForm_WebLogIns)

  std::unique_ptr<TWebLogIns> WebLogIns;
  TToskButton2* ToskButton_MoreFunctions = nullptr;
  QMenu* AdvPopupMenu_LogIns = nullptr;
  QAction* MenuItem_CheckAll = nullptr;
  QAction* MenuItem_UncheckAll = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  // Every row, hidden ones included, through the tree's check operation.
  void CheckAll(bool checked);
  int CheckedCount();
  // The stored-data column: "User name: %1" for a log-in with a user name, the address
  // profile's parts, else the size of what the row stores.
  static QString StoredDataText(const TWebLogInsNodeData& d);

 protected:
  TWebReadNotes Read_Rows(const QStringList& users) override;
  bool Fill_Slice(std::chrono::steady_clock::time_point deadline) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  void Before_Delete() override;
  QString Delete_Question() const override;
  bool Delete_Enabled() const override;
  QStringList Filter_Fields(VNode node) const override;
  QString Cell_Text(VNode node, int column) const override;

 private:
  const TWebLogInsNodeData* Row(VNode node) const;
  TWebLogInsRead read_;
  std::size_t filled_ = 0;
  std::vector<TWebLogInsNodeData> checked_;
  std::unique_ptr<VTreeCounts> counts_;
};

// Registers the page for its breadcrumb entry (Big6).
void Register_Page_WebLogIns();
