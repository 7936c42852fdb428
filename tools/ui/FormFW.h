#pragma once
// The file-wiper page: a list of files, folders, the Recycle Bin and drives' free space, wiped
// on a worker with the method the user chose; the window keeps turning meanwhile, navigation
// is locked and one busy flag keeps the list still until the last dummy is gone.
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/PageRun.h"
#include "tools/nogui_FileWiper.h"
#include "tools/nogui_WipeSession.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class THTMLabel;
class TToskButton2;
class TVirtualDrawTree;
struct TVTPaintInfo;

// Elapsed time as h:mm:ss in total hours ("27:04:10"), each part at least two digits.
QString FW_FormatClock(std::int64_t seconds);
// Percent done, two decimals in the locale's format, with "%".
QString FW_FormatPercent(std::int64_t position, std::int64_t max);
// Seconds left from the position reached after `elapsedMs`; -1 when not yet known.
std::int64_t FW_RemainingSeconds(std::int64_t position, std::int64_t max, std::int64_t elapsedMs);
// The text of an error reason in the language in use.
QString FW_FailureMessage(TWipeFailure reason);

class TForm_FW final : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_FW(QWidget* parent = nullptr);
  ~TForm_FW() override;
  Q_DISABLE_COPY_MOVE(TForm_FW)

  // ---- protocol of the page's life
  std::int64_t Protocol_StartTime = 0;   // ms since the epoch of the last wipe's start
  std::int64_t Protocol_Duration_ms = 0;
  QString Protocol_Methode;
  QStringList Protocol_Files, Protocol_Folders, Protocol_Others;
  QList<TWipeError> Protocol_Errors;
  QStringList Protocol_Notes;   // copy-on-write file systems, dot folders, leftovers removed

  std::unique_ptr<TFileWiper> FW;

  // ---- controls
  QWidget* Panel_Oben = nullptr;
  THTMLabel* HTMLabel_Status = nullptr;
  QLabel* Label_Files = nullptr;
  QLabel* Label_Folders = nullptr;
  QLabel* Label_Percent = nullptr;
  QLabel* Label_Elapsed = nullptr;
  QLabel* Label_Remaining = nullptr;
  QProgressBar* ProgressBar_FW = nullptr;
  TVirtualDrawTree* VirtualDrawTree_FW = nullptr;
  QWidget* Panel_Nothing = nullptr;
  QLabel* Label_Nothing = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_Add = nullptr;
  TToskButton2* ToskButton_Remove = nullptr;
  TToskButton2* ToskButton_Clear = nullptr;
  TToskButton2* ToskButton_Protocol = nullptr;
  TToskButton2* ToskButton_Stop = nullptr;
  TToskButton2* ToskButton_Start = nullptr;
  QMenu* PopupMenu_Add = nullptr;
  QMenu* PopupMenu_FreeSpace = nullptr;
  QMenu* PopupMenu_List = nullptr;
  QAction* MenuItem_AddFolder = nullptr;
  QAction* MenuItem_AddFiles = nullptr;
  QAction* MenuItem_AddRecycleBin = nullptr;
  QAction* MenuItem_ClearList = nullptr;
  QAction* MenuItem_Remove = nullptr;
  QAction* MenuItem_Wipe = nullptr;
  QTimer* Timer_Clock = nullptr;

  // ---- operations
  void Update_Counts();
  // Remove is there for the selected rows only.
  void Update_RemoveButton();
  void Rebuild_FreeSpaceMenu();   // the drives B-Z, fixed and removable; listed ones disabled
  void AddFolderClick();
  void AddFilesClick();
  void AddRecycleBinClick();
  void AddFreeSpace(QChar drive);
  void RemoveClick();
  void ClearClick();
  void StartClick();
  void StopClick();
  void ShowProtocolClick();
  // The protocol's file name in the report folder (one file, written anew by each click).
  static QString ProtocolFileName() { return QStringLiteral("FileWiper_protocol.html"); }
  // Adds host paths dropped on the window; refused ones are named in a box.
  void AddDropped(const QStringList& hostPaths);
  // The protocol page's text (THTMLReport over the template); empty when it cannot be read.
  QString ProtocolHtml(const QString& templateFile, const QString& dateTime, const QString& computerName) const;
  bool Wiping() const { return wiping_; }
  bool IsBusy() const override { return wiping_ || TModulePage::IsBusy(); }
  void pressStop() override { StopClick(); }
  void onShow() override;
  void onClose() override;

  // Started with "-CONTEXTFWRECYCLE": the first page shown adds the bin and starts the wipe.
  static void SetContextRecycleBin(bool on) { contextRecycle_ = on; }

  // Test seam: the open-file dialog (host folder to start in -> chosen host files).
  inline static std::function<QStringList(const QString& startFolder)> FilesDialog;

  // The longest the window waited for a turn of the event loop during the last wipe (ms).
  std::int64_t LongestGapMs() const { return longestGapMs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  // A row: its picture (the path's type, the bin, a drive's free space), then its text.
  void DrawRow(const TVTPaintInfo& info);
  void SetWiping(bool on);
  void UpdateClock();
  void HookDrops(bool on);
  bool Listed(std::int32_t kind, const QString& path) const;
  // A Windows path for a host path, or empty (a box names it) when no drive holds it whole.
  QString WindowsPathOrRefuse(const QString& hostPath);

  QList<std::pair<QLabel*, QLabel*>> labelIcons_;   // label, its icon
  std::unique_ptr<VTreeObserver> listWatch_;
  bool wiping_ = false;
  std::optional<TNavigationLock> wipeLock_;   // while wiping
  bool dummyPhase_ = false;
  QPointer<QWidget> dropTarget_;
  QElapsedTimer clock_;
  std::atomic<std::int64_t> position_{0}, max_{0};
  std::atomic<int> dummies_{-1};
  std::int64_t lastTurn_ = 0, longestGapMs_ = 0;
  bool onShowDone_ = false;
  inline static bool contextRecycle_ = false;
};

void Register_Page_FW();
