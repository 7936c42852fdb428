#pragma once
// The search-terms page: the terms of Chrome, Edge (Chromium) and Firefox, and the console
// user's Explorer search-box terms, with their result page or source.
#include "browsers/nogui_WebSearch.h"
#include "browsers/ui/FormWebData.h"

#include <memory>

class TForm_WebSearch : public TForm_WebData {
  Q_OBJECT
 public:
  explicit TForm_WebSearch(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_WebSearch() override;
  Q_DISABLE_COPY_MOVE(TForm_WebSearch)

  std::unique_ptr<TWebSearch> WebSearch;
  QAction* MenuItem_Filter_ShowFull = nullptr;
  QAction* MenuItem_Filter_Browser_Windows = nullptr;

 protected:
  void Engine_Flags() override;
  TWebReadNotes Read_Rows(const QStringList& users) override;
  bool Fill_Slice(std::chrono::steady_clock::time_point deadline) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  void Before_Delete() override;
  QStringList Filter_Fields(VNode node) const override;
  QString Cell_Text(VNode node, int column) const override;
  TBrowser Icon_Of(VNode node) const override;
  QStringList Delete_Scope_Browsers() const override;

 private:
  const TWebSearchNodeData* Row(VNode node) const;
  TWebSearchRead read_;
  std::size_t filled_ = 0;
  bool explorer_ = false;      // the delete takes the Explorer terms (the list shows some)
  QString firstUser_;          // the pass that takes them
};

// Registers the page for its breadcrumb entry (Big5).
void Register_Page_WebSearch();
