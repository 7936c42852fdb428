#pragma once
// The Windows privacy settings the privacy page shows: one row per control with where the setting
// lives, when the control shows checked, what each state writes, the Windows versions it takes part
// on, its state after a reset to defaults and in the secure preset. TPrivacySettings carries the
// table out over a state per control, without widgets; every registry change goes through the
// backup setters.
#include <QString>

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
};

class TPrivacySettings {
 public:
  explicit TPrivacySettings(TPrivacyOs os);

  // Reads every group (defaults mode: the initial states, but for the kept rows).
  void GET_INFOS(bool SetToDefaults);
  // Writes every group into one backup file; its name, empty when none could be made (then
  // nothing was written). `backupFailed` tells that a setter refused for want of a backup.
  QString SET_INFOS();
  void ApplySecurePreset();

  TPrivacyControl& control(int row) { return state_[row]; }
  bool backupFailed() const { return backupFailed_; }
  // The text shown when no backup file can be made.
  static QString BackupErrorText();

 private:
  bool takesPart(const TPrivacyRow& row, bool writing) const;
  void read(const TPrivacyRow& row, bool defaults);
  bool shown(const TPrivacyRow& row, const TPrivacyControl& current) const;
  void write(const TPrivacyRow& row, const QString& file);
  bool apply(const TPrivacyRow& row, const TPrivacyWrite& w, const QString& file);

  TPrivacyOs os_;
  std::map<int, TPrivacyControl> state_;
  std::map<int, TPrivacyControl> lastRead_;
  bool taskChecked_ = false;
  bool backupFailed_ = false;
};
