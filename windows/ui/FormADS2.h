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

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QUrl;
class THTMLabel;
class TImage;
class TToskButton2;
class TVirtualDrawTree;
class VTreeCounts;
struct TVTPaintInfo;

class TForm_ADS2 final : public TModulePage, private VTreeObserver {
  Q_OBJECT
 public:
  explicit TForm_ADS2(QWidget* parent = nullptr);
  ~TForm_ADS2() override;
  Q_DISABLE_COPY_MOVE(TForm_ADS2)

  bool ONSHOW_DONE = false;
  std::unique_ptr<TADS_Scanner> ADS;

  // ---- controls
  TVirtualDrawTree* VirtualDrawTree_ADS = nullptr;
  TToskButton2* ToskButton_MainMenu = nullptr;
  TToskButton2* ToskButton_Options = nullptr;
  TToskButton2* ToskButton_Search = nullptr;
  TToskButton2* ToskButton_Stop = nullptr;
  TToskButton2* ToskButton_Delete = nullptr;
  TToskButton2* ToskButton_Filter = nullptr;
  QComboBox* DriveComboBoxEx1 = nullptr;
  QWidget* Panel_InfoBar = nullptr;
  TImage* Image_InfoBar = nullptr;
  THTMLabel* HTMLabel_Status = nullptr;
  QLabel* Label_Status_Unknown = nullptr;
  QLabel* Label_Status_Selected = nullptr;
  QLabel* Label_Status_SelectedMB = nullptr;
  QLabel* Label_Total = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* AdvPopupMenu_Filter = nullptr;
  QAction* MenuItem_Filter_HideKnown = nullptr;
  QMenu* AdvPopupMenu_ADS = nullptr;
  QAction* PopUp_MarkSelected = nullptr;
  QAction* PopUp_UnmarkSelected = nullptr;
  QAction* PopUp_MarkAll = nullptr;
  QAction* PopUp_MarkNone = nullptr;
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

  bool Running() const { return running_; }
  int VisibleCount() const { return visible_; }
  bool NothingDoneShown() const;
  // The web-search address of a stream name (the name percent-encoded).
  static QString SearchAddress(const QString& streamName);

  // The person at the keyboard: plain boxes (program title), the skinned question and warning,
  // the drive dialog (default: shown modally) and the web search. Tests script them.
  std::function<void(const QString& text, TUndeleterBox icon)> ShowBox;
  std::function<bool(const QString& html)> AskYesNo;
  std::function<void(const QString& html)> ShowWarning;
  std::function<bool(TForm_DriveSelect& dialog)> RunDriveDialog;
  std::function<void(const QString& address)> OpenAddress;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void DrawCell(const TVTPaintInfo& info);
  void SetStatus(const QString& html, int icon);
  void SetIdle();
  void Detach();
  void TreeChanged(VTreeChange kind) override;

  TListPageControls c_;
  TInfoBar info_;
  TMarkItems marks_;
  std::unique_ptr<VTreeCounts> counts_;
  TUndeleterProgress progress_;
  QList<TDriveItem> drives_;
  int visible_ = 0;
  bool running_ = false;
  bool searched_ = false;   // a search has run: the header counts its rows
  bool engineBoxShown_ = false;
  bool closed_ = false;
};

void Register_Page_ADS2();
