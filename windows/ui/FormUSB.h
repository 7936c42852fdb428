#pragma once
// The USB devices page: every USB device the Windows tree recorded, under its category row,
// with mass-storage and last-seen filters, a search by name or serial and a details dialog.
// It only reads.
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageHost.h"
#include "platform/model/vtree_store.h"
#include "windows/nogui_USB.h"

#include <QDateTime>
#include <QImage>
#include <QList>

#include <functional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class THTMLabel;
class TImage;
class TToskButton2;
class TToskThreadTimer;
class TVirtualDrawTree;
struct TVTPaintInfo;

struct TUSBNodeData {
  bool IsCategory = false;
  int Category = kUSBNoCategory;
  TUSBDevice Device;   // empty for a category row
};

class TForm_USB : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_USB(QWidget* parent = nullptr);
  ~TForm_USB() override;
  Q_DISABLE_COPY_MOVE(TForm_USB)

  QWidget* Panel_Oben = nullptr;
  QLabel* Label_Total = nullptr;
  TToskButton2* ToskButton_Filter = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  TVirtualDrawTree* VirtualDrawTree_USB = nullptr;
  QWidget* Panel_NothingFound = nullptr;
  TImage* Image_NothingFound = nullptr;
  THTMLabel* HTMLabel_NothingFound = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_Filter_ShowAll = nullptr;
  TToskButton2* ToskButton_Filter_ShowStorage = nullptr;
  TToskButton2* ToskButton_Refresh = nullptr;
  TToskButton2* ToskButton_Details = nullptr;
  QMenu* AdvPopupMenu_Filter = nullptr;
  QAction* MenuItem_Filter_ShowMassStorageOnly = nullptr;
  QAction* MenuItem_Filter_Last_Ignore = nullptr;
  QAction* MenuItem_Filter_Last_24 = nullptr;
  QAction* MenuItem_Filter_last_72 = nullptr;
  QAction* MenuItem_Filter_last_336 = nullptr;
  QMenu* AdvPopupMenu_Downloads = nullptr;
  QAction* MenuItem_OpenDir = nullptr;
  QAction* MenuItem_Refresh = nullptr;
  TToskThreadTimer* ToskThreadTimer_Starter = nullptr;

  void MenuItem_RefreshClick();
  void Apply_Filter();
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
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void FilterChanged();
  int LastHours() const;
  void DrawCell(const TVTPaintInfo& info);
  QAction* AddFilterItem(const char* name, const QString& caption, bool radio);
  TListPageControls list_;
  QList<QImage> icons_;
  QString problem_;
  bool shownOnce_ = false;
  bool reading_ = false;
};

void Register_Page_USB();
