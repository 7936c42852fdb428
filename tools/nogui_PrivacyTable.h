#pragma once
// The Windows privacy settings the privacy page shows: one row per control with where the setting
// lives, when the control shows checked, what each state writes, the Windows versions it takes part
// on, its state after a reset to defaults and in the secure preset. TPrivacySettings carries the
// table out over a state per control, without widgets; every registry change goes through the
// backup setters.
#include "platform/win/winreg.h"
#include "tools/Backup_Registry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

enum class TPrivacyGroup { Win10, Edge, QX2, Classic };
enum class TPrivacyVersion { Win10, Win10w, All, Not11, Major6 };
enum class TPrivacyDefaults { Initial, Kept, Untouched };
enum class TPrivacySecure { None, Checked, Unchecked };

enum class TPrivacyRule {
  DwordEq, DwordNe,          // value exists and reads n / the opposite
  TextEq, TextNe,            // upper-cased text equals `text` / the opposite
  TextExact,                 // text is exactly `text`
  ByteMissingOrEq,           // missing, or exactly one byte that is n
  ServiceDisabled,           // start type 4
  KeyExists,
  TelemetryServices,         // row 1
  Task,                      // row 34
  Report,                    // row 51 (radio buttons)
};

struct TPrivacyWrite {
  enum class Kind { None, Dword, Delete, Text, Byte, Start, DeleteKey, Extension } kind = Kind::None;
  std::uint32_t n = 0;
  const char16_t* text = nullptr;
};

struct TPrivacyRow {
  int number;
  const char* control;
  TPrivacyGroup group;
  bool currentUser;          // HKCU, mapped to the console user's hive
  const char16_t* key;       // or the service name for service rows
  const char16_t* value;
  TPrivacyRule rule;
  std::int32_t n;
  const char16_t* text;
  TPrivacyWrite checkedWrites;
  TPrivacyWrite uncheckedWrites;
  TPrivacyVersion version;
  bool initiallyChecked;
  TPrivacyDefaults defaults;
  TPrivacySecure secure;
};

// The rows in reading and writing order.
const std::vector<TPrivacyRow>& PrivacyRows();

struct TPrivacyControl {
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  int radio = 1;             // row 51: 1, 2 or 3
};

struct TPrivacyOs {
  bool win10 = true;
  bool win11 = false;
  std::uint32_t major = 10;
  // The release of the Windows tree the program works on, as the start-up read it.
  static TPrivacyOs Current();
};

// A row a write left unchanged, with the hive (or task) and why.
struct TPrivacyRefusal {
  int row = 0;
  QString control;
  QString place;     // the hive file, or the task
  QString reason;
  bool noBackup = false;   // refused because its backup entry could not be written
};

// The preset rows in the order the preset walks them.
const std::vector<int>& SecurePresetOrder();

// Where backups go: AppDir\Backups, else the user's data folder of the program.
QStringList PrivacyBackupFolders();

class TPrivacySettings {
 public:
  explicit TPrivacySettings(TPrivacyOs os);

  // Reads every group (defaults mode: the initial states, but for the kept rows), then counts
  // the preset rows that differ from the preset.
  void GET_INFOS(bool SetToDefaults);
  // Writes every group (or only the given rows) into one backup file; its name, empty when none
  // could be made (then nothing was written). Rows left unchanged are in `refused()`;
  // `backupFailed` tells that one was refused for want of its backup entry.
  QString SET_INFOS();
  QString SET_INFOS(const std::vector<int>& rows);
  // Sets each enabled preset control that differs from its target; how many, and which.
  int ApplySecurePreset(std::vector<int>* rows = nullptr);
  void Count_SubOptimalSettings(std::uint32_t& maxSettingsCount);

  TPrivacyControl& control(int row) { return state_[row]; }
  bool backupFailed() const { return backupFailed_; }
  const std::vector<TPrivacyRefusal>& refused() const { return refused_; }
  // The folder a backup was tried in last, and the backup folders to try (first that can be
  // written).
  const QString& backupFolderTried() const { return folderTried_; }
  void setBackupFolders(const QStringList& folders) { folders_ = folders; }
  // Why the hives the table writes refuse writes (one line per hive); empty when all can be
  // written.
  QStringList ReadOnlyHives() const;
  // The text shown when no backup file can be made.
  static QString BackupErrorText();

  // Preset rows that differ from the preset, and how many apply on this release: after each read.
  std::uint32_t LastKnown_SubOptimal_Settings = 0;
  std::uint32_t LastKnown_MaxCount_Settings = 0;

 private:
  bool takesPart(const TPrivacyRow& row, bool writing) const;
  void read(const TPrivacyRow& row, bool defaults);
  bool shown(const TPrivacyRow& row, const TPrivacyControl& current) const;
  void write(const TPrivacyRow& row, const QString& file);
  bool apply(const TPrivacyRow& row, const TPrivacyWrite& w, const QString& file);
  bool note(const TPrivacyRow& row, TBackupResult result, HKEY root, const QString& key);
  QString newBackupFile();
  QString write(const std::vector<int>* rows);

  TPrivacyOs os_;
  std::map<int, TPrivacyControl> state_;
  std::map<int, TPrivacyControl> lastRead_;
  bool taskChecked_ = false;
  bool backupFailed_ = false;
  std::vector<TPrivacyRefusal> refused_;
  QStringList folders_;
  QString folderTried_;
};
