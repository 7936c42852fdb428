#pragma once
// The kinds and the node record of the activity timeline. The page, the start page's counts,
// the jump-list page and the global search read the record directly: the fields keep this
// order and meaning.
#include <QString>

#include <cstdint>

enum TActivity_Typ : std::uint8_t {
  activity_Any = 0,              // no item has it
  activity_prefetch = 1,         // prefetch files
  activity_recent = 2,           // recent-item links
  activity_taskrun = 3,          // last run of a scheduled task
  activity_software = 4,         // installed software
  activity_systemstart = 5,      // System log
  activity_systemshutdown = 6,   // System log
  activity_Sleep = 7,            // System log
  activity_WakeUp = 8,           // System log
  activity_crash = 9,            // Application log
  activity_UserLogOn = 10,       // Security log
  activity_UserLogOff = 11,      // Security log
  activity_ShellBagMRU = 12,     // shell bags
  activity_OpenSavePidlMRU = 13, // open/save dialog history
  activity_RunMRU = 14,          // Run dialog history
  activity_RecentApps = 15,      // recently launched apps
  activity_RecentDocs = 16,      // recent documents
};

inline constexpr int kActivityTypCount = 17;

// A new record is zeroed: every field a source does not set stays empty or 0.
struct TActivityNodeData {
  TActivity_Typ Typ = activity_Any;  // column 1 sorts by it
  QString Description;               // the kind's translated name (column 1)
  QString FileName;                  // file, program, entry or task name (column 2)
  QString Path;                      // folder, key or task path (column 3)
  QString UserName;                  // the user name given to the search
  QString Info;                      // run count, next run, event details (column 4)
  QString DataSource;                // file, registry key or log it was read from (column 5)
  double Time = 0;                   // local date-time (days since 1899-12-30); 0 = no time (column 0)
  std::int32_t Count = 0;            // run or launch count where the source has one
  std::int32_t IconIndex = -1;       // TActivity::ItemIcons: the file's shell icon, looked up when added
  // What the text filter searches: the upper-cased Description, FileName, Path and Info, each
  // ended by a NUL; filled when the row is added (empty: the filter upper-cases the fields).
  QString SearchKey;
};

// Flags of a prefetch search: sum the run counts of all prefetch files of one program path.
struct TActivityFlags {
  bool FLAG_PrefetchIgnoreHash = false;
};

// The kind's translated name (its MESSAGE_ACTIVITY_TYP_ text); empty for activity_Any and
// values out of range. The engine fills Description with it when a source leaves it empty.
QString ActivityTypDescription(TActivity_Typ typ);
// Fills an empty Description with the kind's name and sets SearchKey from the fields.
void Activity_PrepareRow(TActivityNodeData& d);
// Whether the row's description, file, path or information holds `upper` (upper-cased text;
// the data source is never searched).
bool Activity_RowMatches(const TActivityNodeData& d, const QString& upper);
