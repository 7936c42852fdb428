#pragma once
// The privacy settings page: thirteen sheets of Windows privacy settings behind navigation
// tiles, bound by control name to the privacy table; apply, reset to Windows defaults and the
// secure preset back up every registry change first; the telemetry sheet blocks the telemetry
// servers in the hosts file. It reads the settings while it is created and stays loaded.
#include "frame/lib/ui/PageHost.h"
#include "tools/nogui_PrivacyTable.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QRadioButton;
class QStackedWidget;
class THTMLabel;
class TImage;
class TPageRun;
class TPelgarMouseImage3State;
class TToskButton2;

class TForm_KDWin10 : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_KDWin10(QWidget* parent = nullptr, TPrivacyOs os = TPrivacyOs::Current());
  ~TForm_KDWin10() override;
  Q_DISABLE_COPY_MOVE(TForm_KDWin10)

  bool TelemetryTaskCheckBoxChecked = true;
  std::uint32_t LastKnown_SubOptimal_Settings = 0;
  std::uint32_t LastKnown_MaxCount_Settings = 0;

  // ---- controls
  QWidget* Panel_Navi = nullptr;
  TImage* Image_Navi_Back = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QWidget* Panel_Unten = nullptr;
  THTMLabel* HTMLabel_ReadOnly = nullptr;   // the hives that refuse writes, and why
  TToskButton2* ToskButton_Apply = nullptr;
  TToskButton2* ToskButton_Refresh = nullptr;
  TToskButton2* ToskButton_SetToSecureSettings = nullptr;
  TToskButton2* ToskButton_SetToDefaults = nullptr;
  TToskButton2* Button_Telemetry_Hostsfile_Set = nullptr;
  TToskButton2* Button_Telemetry_Hostsfile_Remove = nullptr;
  TToskButton2* Button_Telemetry_Hostsfile_Backup = nullptr;

  // The 13 tiles in design order (1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15, 13) and the sheets in
  // page order (TabSheet0 … TabSheet_Edge).
  const QList<TPelgarMouseImage3State*>& Tiles() const { return tiles_; }
  TPelgarMouseImage3State* Tile(int number) const;
  QWidget* Sheet(const QString& name) const;
  // The sheet a tile shows.
  QWidget* TileSheet(const TPelgarMouseImage3State* tile) const;

  // The control of a table row (row 51: its first radio button).
  QCheckBox* CheckBoxOf(int row) const;
  QRadioButton* RadioButton_Report(int n) const;
  TPrivacySettings& Settings() { return settings_; }

  // ---- handlers
  void PelgarMouseImage3State1Click(TPelgarMouseImage3State* tile);
  void AdvToolBarButton_RefreshClick();
  void AdvGlowButton_ApplyClick();
  void AdvToolBarButton_SetToDefaultsClick();
  void AdvToolBarButton_SetToSecureSettingsClick();
  void Button_Telemetry_Hostsfile_SetClick();
  void Button_Telemetry_Hostsfile_RemoveClick();
  void Button_Telemetry_Hostsfile_BackupClick();

  // False when the window began closing meanwhile, or the read failed.
  bool GET_INFOS(bool SetToDefaults);
  void Count_SubOptimalSettings(std::uint32_t& maxSettingsCount);

  void onActivate() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void SkinTiles();
  void ToScreen();
  void FromScreen();
  void SetButtons(bool enabled);
  void SetHostsButtons(bool block, bool copy);
  // Runs one action (apply, reset, preset, read, hosts): refused while another runs.
  void RunAction(const std::function<void()>& action);
  bool OnWorker(const std::function<void()>& body);
  // Writes the rows (all when empty) into one backup pair; what the person is told follows.
  void WriteAndReport(const QString& action, const std::vector<int>* rows, int presetCount);
  void Report(const QString& file, std::uint32_t saved, int presetCount);
  void ShowRefusals();

  TPrivacyOs os_;
  TPrivacySettings settings_;
  QList<TPelgarMouseImage3State*> tiles_;
  QList<QWidget*> sheets_;
  bool running_ = false;
  TPageRun* run_ = nullptr;
  bool writable_ = true;
  int skinnedHeight_ = 0;
  QString pendingHostsInfo_;
  std::function<void()> report_;   // the boxes of the action that ran, shown after it
};

void Register_Page_KDWin10();
