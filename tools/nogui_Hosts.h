#pragma once
// The telemetry block in the system's hosts file: adding it (after a first copy of the file is
// kept), removing it, and putting the copy back. The hosts file is always replaced through a
// temporary file beside it, in the encoding it was read in.
#include "platform/win/textfile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

extern const QString HostsBlockBegin;   // "# added by Brevlon (begin)"
extern const QString HostsBlockEnd;

// The message boxes the actions show; the page binds its own. Unset: a question is declined and
// the texts go to the debugger output.
struct THostsMessageBoxes {
  std::function<bool(const QString& text)> askYesOrNo;   // default answer yes
  std::function<void(const QString& text)> showInfo;
  std::function<void(const QString& text)> showError;
};
void Hosts_SetMessageBoxes(THostsMessageBoxes boxes);

// DataBasePath + "\hosts" (else SysDir\drivers\etc\hosts), expanded; GetFullPath_HostsFile's
// rule. Hosts_Path is empty when the file does not exist.
QString Hosts_FullPath();
QString Hosts_Path();
// The kept copy: beside the hosts file, where only an administrator may write.
QString HostsBackup_Path();
bool Hosts_HasTelemetryBlock();
// The 26 lines "127.0.0.1 <host>" from AppDir\data\hosts-telemetry.txt; empty when that file is
// missing or holds a line that is not a plain host name.
QStringList Hosts_TelemetryEntries();

enum class [[nodiscard]] THostsResult { Done, NothingToDo, Declined, Failed };
// Adds the block (no question). Failed after an error box: no copy could be made, the block
// list is missing, or the hosts file could not be written (then it is unchanged).
THostsResult Hosts_AddTelemetryBlock();
// Asks, then removes the last block.
THostsResult Hosts_RemoveTelemetryBlock();
// Asks (naming the copy's date), then puts the copy back and deletes it.
THostsResult Hosts_RestoreBackup();

// Text lines as the hosts routines read and write them (CR, LF or CR LF; none at the end).
QStringList Hosts_SplitLines(const QString& text);

// A hosts file larger than this is not read (large block lists stay well below it).
inline constexpr std::int64_t kHostsMaxBytes = std::int64_t(32) << 20;
// Reads a hosts file as the text-file layer does (only a regular file, no link followed), but
// only up to kHostsMaxBytes by the size of the open file: a larger or sparse one is refused
// with `failure` saying so.
bool Hosts_ReadText(const QString& path, QString* text, win::TextEncoding* encoding = nullptr, QString* failure = nullptr);
