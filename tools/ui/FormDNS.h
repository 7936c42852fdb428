#pragma once
// The DNS cache page: the cache's rows grouped by the name looked up, the hosts file's entries
// as the last group, a search, and clearing the cache where the source can. On a Windows tree
// the source is that Windows' DNS client log and hosts file, and there is nothing to clear.
#include "frame/lib/ui/ListPage.h"
#include "platform/model/vtree_store.h"
#include "tools/nogui_DNS.h"

#include <memory>

struct TVTPaintInfo;

struct TDNSNodeData {
  bool IsGroup = false;
  QString Header;   // a group row's caption
  TDNSRow Row;      // empty for a group row
};

class TForm_DNS : public TListPage {
  Q_OBJECT
 public:
  explicit TForm_DNS(QWidget* parent = nullptr);
  ~TForm_DNS() override;
  Q_DISABLE_COPY_MOVE(TForm_DNS)

  TVirtualDrawTree*& ListView_DNS = Tree;   // the list's own name
  QLabel* Label_Source = nullptr;   // what the list holds, from the source
  // Shown instead of the list while a read runs, centred on the page.
  QLabel* Image_Animation = nullptr;
  QLabel* Label_Animation = nullptr;

  void MenuItem_RefreshClick();
  void ToskButton_DeleteClick();
  void Apply_Filter() override;
  VNode FindGroupByHeader(const QString& header) const;
  // The rows' source; the page reads through it from the next read on.
  void SetSource(std::unique_ptr<TDNSSource> source);

  bool Grouped() const { return grouped_; }
  int RowCount() const { return rows_; }
  int HostsRowCount() const { return hostsRows_; }
  int VisibleRowCount() const;
  const TDNSNodeData* Row(VNode node) const;
  const QString& Problem() const { return problem_; }

 protected:
  void Refresh_Clicked() override { MenuItem_RefreshClick(); }
  void Delete_Clicked() override { ToskButton_DeleteClick(); }
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void DrawCell(const TVTPaintInfo& info);
  void Fill(TDNSList list);
  void UpdateButtons();
  void ShowAnimation(bool on);
  void PlaceAnimation();
  std::unique_ptr<TDNSSource> source_;
  QString problem_;
  bool grouped_ = true;
  int rows_ = 0;
  int hostsRows_ = 0;
  bool running_ = false;
  QMovie* movie_ = nullptr;
};

void Register_Page_DNS();
