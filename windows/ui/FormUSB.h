#pragma once
// The USB devices page: every USB device the Windows tree recorded, under its category row,
// with mass-storage and last-seen filters, a search by name or serial and a details dialog.
// It only reads.
#include "frame/lib/ui/ListPage.h"
#include "platform/model/vtree_store.h"
#include "windows/nogui_USB.h"

#include <QDateTime>
#include <QImage>
#include <QList>

#include <functional>

class QDialog;
struct TVTPaintInfo;

struct TUSBNodeData {
  bool IsCategory = false;
  int Category = kUSBNoCategory;
  TUSBDevice Device;   // empty for a category row
};

class TForm_USB : public TListPage {
  Q_OBJECT
 public:
  explicit TForm_USB(QWidget* parent = nullptr);
  ~TForm_USB() override;
  Q_DISABLE_COPY_MOVE(TForm_USB)

  TVirtualDrawTree*& VirtualDrawTree_USB = Tree;   // the list's own name
  // The action place holds Details: the page only reads.
  TToskButton2*& ToskButton_Details = ToskButton_Delete;
  TToskButton2* ToskButton_Filter_ShowAll = nullptr;
  TToskButton2* ToskButton_Filter_ShowStorage = nullptr;
  QAction* MenuItem_Filter_ShowMassStorageOnly = nullptr;
  QAction* MenuItem_Filter_Last_Ignore = nullptr;
  QAction* MenuItem_Filter_Last_24 = nullptr;
  QAction* MenuItem_Filter_last_72 = nullptr;
  QAction* MenuItem_Filter_last_336 = nullptr;
  QMenu* AdvPopupMenu_Downloads = nullptr;
  QAction* MenuItem_OpenDir = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  void MenuItem_RefreshClick();
  void Apply_Filter() override;
  void ToskButton_DetailsClick();
  void ToskButton_Filter_ShowAllClick(bool showStorage);
  VNode Find_CategoryNode(const QString& caption) const;
  int Count_CategoryNodes() const;
  // Device rows (all, and those the search leaves).
  int DeviceCount() const;
  int VisibleDeviceCount() const;
  const TUSBNodeData* Row(VNode node) const;

  // "Now" of the last-seen filters (tests set it).
  std::function<QDateTime()> Now;
  // Shows the details dialog (tests look at it before it closes).
  std::function<void(QDialog&)> ShowDetails;
  const QString& Problem() const { return problem_; }

 protected:
  void Refresh_Clicked() override { MenuItem_RefreshClick(); }
  void Delete_Clicked() override { ToskButton_DetailsClick(); }

 private:
  void CreateControls();
  void FilterChanged();
  int LastHours() const;
  void DrawCell(const TVTPaintInfo& info);
  QAction* AddFilterItem(const char* name, const QString& caption, bool radio);
  QList<QImage> icons_;
  QString problem_;
  bool reading_ = false;
};

void Register_Page_USB();
