#pragma once
// The data-stream page: asks for an NTFS drive, lists the named streams of its live files,
// describes the selected one, filters (search text, hide known streams) and removes the checked
// streams after a question. Scans and removals run on the scanner, which turns the event loop
// between its steps; the page is busy meanwhile (checks, Search and Remove do nothing) and Stop
// ends the run.
#include "frame/lib/ui/FormDriveSelect.h"
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageHost.h"
#include "platform/model/vtree_store.h"
#include "windows/nogui_ADS.h"
#include "tools/ui/ToolPage.h"

#include <QString>

#include <functional>
#include <memory>

class QUrl;
struct TVTPaintInfo;

class TForm_ADS2 final : public TToolPage, private VTreeObserver {
  Q_OBJECT
 public:
  explicit TForm_ADS2(QWidget* parent = nullptr);
  ~TForm_ADS2() override;
  Q_DISABLE_COPY_MOVE(TForm_ADS2)

  std::unique_ptr<TADS_Scanner> ADS;

  // ---- controls
  TVirtualDrawTree* VirtualDrawTree_ADS = nullptr;
  TToskButton2* ToskButton_Delete = nullptr;
  TToskButton2* ToskButton_Filter = nullptr;
  QWidget* Panel_InfoBar = nullptr;
  QLabel* Label_Status_Unknown = nullptr;
  QLabel* Label_Total = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  QMenu* AdvPopupMenu_Filter = nullptr;
  QAction* MenuItem_Filter_HideKnown = nullptr;
  QMenu* AdvPopupMenu_ADS = nullptr;
  QAction* PopUp_SearchOnline = nullptr;

  // ---- handlers
  void onShow() override;
  void onClose() override;
  void pressStop() override;
  void AdvToolBarButton_RefreshClick();
  void AdvToolBarButton_StopClick();
  void ToskButton_DeleteClick();
  void ToskButton_FilterClick();
  void Apply_Filter();
  void AdvPopupMenu_ADSPopup();
  void PopUp_SearchOnlineClick();
  void VirtualDrawTree_ADSChange();

  bool NothingDoneShown() const;
  // The web-search address of a stream name (the name percent-encoded).
  static QString SearchAddress(const QString& streamName);

  // Besides the base's: the skinned warning and the web search. Tests script them.
  std::function<void(const QString& html)> ShowWarning;
  std::function<void(const QString& address)> OpenAddress;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void DrawCell(const TVTPaintInfo& info);
  void SetIdle();
  void Detach();
  void TreeChanged(VTreeChange kind) override;

  TListPageControls c_;
  bool searched_ = false;   // a search has run: the header counts its rows
};

void Register_Page_ADS2();
