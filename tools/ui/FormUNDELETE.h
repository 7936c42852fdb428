#pragma once
// The undeleter page: asks for a drive, lists the deleted files the engine finds there, filters
// and checks them, and restores the checked ones into a folder. Searches and restores run on
// the kit's pumped worker, their rows handed over in slices; the page is busy meanwhile
// (checks, Search and Undelete do nothing), Stop ends the run, and a close waits for its end.
#include "frame/lib/PumpedWorker.h"
#include "tools/nogui_Undeleter.h"
#include "tools/ui/ToolPage.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TPageRun;
class QPushButton;
struct TVTPaintInfo;

class TForm_UNDELETE final : public TToolPage {
  Q_OBJECT
 public:
  explicit TForm_UNDELETE(QWidget* parent = nullptr);
  ~TForm_UNDELETE() override;
  Q_DISABLE_COPY_MOVE(TForm_UNDELETE)

  bool SPECIAL_RECYCLER_MODE = false;
  std::unique_ptr<TUndeleter> Undeleter;

  // ---- controls
  TVirtualDrawTree* VirtualDrawTree_Undeleter = nullptr;
  TToskButton2* ToskButton_Undelete = nullptr;
  QPushButton* ButtonTest = nullptr;
  QLabel* Label_Status_Total = nullptr;
  QLabel* Label_Status_Visible = nullptr;
  QLabel* Label_Filter = nullptr;
  QLineEdit* AdvDirectoryEdit_Filter = nullptr;
  TToskButton2* Button_FilterFolder = nullptr;
  QWidget* Panel_NothingDoneYet = nullptr;
  THTMLabel* HTMLabel_NothingDoneYet_ZV15 = nullptr;
  QMenu* AdvPopupMenu_Undelete = nullptr;
  QAction* PopUp_SetAsFilter = nullptr;

  // ---- handlers
  void onShow() override;
  void onClose() override;
  void pressStop() override;
  void ToskThreadTimer1Timer();
  void ToskThreadTimer_ContextCheckTimer();
  void ButtonTestClick();
  void AdvToolBarButton_RefreshClick();
  void AdvToolBarButton_StopClick();
  void AdvToolBarButton_UndeleteClick();
  void Update_Labels();
  void Apply_Filter();
  void AdvPopupMenu_UndeletePopup();
  void PopUp_SetAsFilterClick();
  // The directory dialog's start folder for the filter's text.
  QString FilterDialogStart() const;

  // The checked-size text: KB below 1 MiB, MB below 1000 MiB, GB above, with the locale's
  // thousands separators.
  static QString CheckedSizeText(std::int64_t bytes, const QLocale& locale = QLocale());

  // Besides the base's: the folder picker. Tests script it.
  std::function<QString(const QString& title, const QString& preselected)> PickFolder;
  // The first command-line argument (default: the program's, as the start gave it).
  std::function<QString()> FirstArgument;
  static void SetStartArgument(const QString& argument) { startArgument_ = argument; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static inline QString startArgument_;
  void CreateControls();
  void DrawCell(const TVTPaintInfo& info);
  void SetIdleButtons();
  void Copy_DisplayFlags();
  void PlaceNothingDoneYet();
  void Detach();
  void FreeRowsAndEngine();
  // Runs `steps` with the engine in use: a close meanwhile only stops it, and the rows and the
  // engine are freed after the steps; false then (Undeleter is null).
  bool WithEngine(const std::function<void()>& steps);
  // The engine's part of a search or restore on the worker, its rows drained in slices.
  TWorkerOutcome Work(TPageRun& run, const std::function<void(TUndeleter&)>& body, bool search);
  // The count and the first names of `paths`, as lines below a box's text.
  static QString Named(const QStringList& paths);
  int CountVisible() const;
  QString TargetOutsideDrives(const QString& folder) const;
  bool SameVolume(const QString& folder) const;
  // The restore can write into the folder (or the nearest folder above it that exists).
  static bool TargetWritable(const QString& folder);

  // running_: from the drive dialog to the end of a search or restore.
  bool noSpaceShown_ = false;
  bool working_ = false;      // the engine is in use (see WithEngine)
};

void Register_Page_Undelete();
