#pragma once
// The web-sites page: every address the browsers keep, or one row per host in the compact
// view; search online for a row's host; the delete takes the history and refreshes the other
// browser data pages that are loaded.
#include "browsers/nogui_WebSites.h"
#include "browsers/ui/FormWebData.h"

#include <functional>
#include <memory>

class TForm_Websites : public TForm_WebData {
  Q_OBJECT
 public:
  explicit TForm_Websites(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_Websites() override;
  Q_DISABLE_COPY_MOVE(TForm_Websites)

  std::unique_ptr<TWebSites> WebSites;
  QAction* MenuItem_Filter_CompactView = nullptr;
  QAction* MenuItem_Filter_CompactView_WWW = nullptr;
  QAction* MenuItem_Filter_HideLocalFiles = nullptr;
  QMenu* AdvPopupMenu_WebSites = nullptr;
  QAction* MenuItem_SearchOnline = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  void MenuItem_SearchOnlineClick();

 protected:
  void Engine_Flags() override;
  TWebReadNotes Read_Rows(const QStringList& users) override;
  bool Fill_Slice(std::chrono::steady_clock::time_point deadline) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  bool May_Delete() override;
  void After_Delete() override;
  QStringList Filter_Fields(VNode node) const override;
  QString Cell_Text(VNode node, int column) const override;

 private:
  const TWebSitesNodeData* Row(VNode node) const;
  bool compact_ = true;
  TWebSitesRead read_;
  std::size_t filled_ = 0;
};

// Registers the page for its breadcrumb entry (Big2).
void Register_Page_Websites();
