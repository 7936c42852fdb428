#pragma once
// The global search without widgets: the hit of one record of another page's tree (its text,
// time, user and icon by that page's rule), the walk over such a tree in slices, and the walk
// over one drive's file and folder names through the volume reader.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/nogui_IC2_types.h"
#include "platform/model/vtree_store.h"
#include "platform/volume/undelete.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct TActivityNodeData;
struct TInternetCleaner2NodeData;
struct TJumpListNodeData;
struct TWebDownloadsNodeData;
struct TWebFormDataNodeData;
struct TWebLogInsNodeData;
struct TWebSearchNodeData;
struct TWebSitesNodeData;

// Where a hit comes from; the filter and Details go by it, the caption is only shown.
enum class TGlobalSearchSource : std::uint8_t {
  JumpLists, Activity, Websites, Downloads, WebSearch, LogIns, FormData, IC, Files
};
inline constexpr int kGlobalSearchPageSources = 8;   // all but Files, in search order

struct TGlobalSearchHit {
  TDateTime Time = 0;           // local; 0 = none
  QString Text;
  QString UserName;
  TGlobalSearchSource Source = TGlobalSearchSource::Files;
  TBrowser Browser = browser_Windows;
  bool IsFolder = false;        // drive hits
  VNodeKey Node;                // page hits: the node in the source page's store
  QString AccessFile;           // internet-trace hits: the file whose last access is the time
};

// The hit of one record for the upper-cased search text (not empty), or none. Where several
// fields match, the last one in the page's order gives the text.
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TJumpListNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TActivityNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebSitesNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebDownloadsNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebSearchNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebLogInsNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebFormDataNodeData& d, const QString& upped);
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TInternetCleaner2NodeData& d, const QString& upped);

// The account folder of "C:\Users\<name>\...", else empty.
QString GlobalSearch_UserOfPath(const QString& fullFileName);
TBrowser GlobalSearch_BrowserOf(TBrowserType type);
// Visits the nodes of a source page's store (hidden ones too) from `cursor` (none: the first)
// and appends one hit per matching record, until the deadline. Returns true while nodes are
// left; `cursor` then names the next one.
bool GlobalSearch_CollectSlice(TGlobalSearchSource source, const VTreeStore& store, VNode& cursor,
                               const QString& upped, std::vector<TGlobalSearchHit>& out,
                               std::chrono::steady_clock::time_point deadline);
// Sets the internet-trace hits' times from their files' last access (any thread).
void GlobalSearch_ReadAccessTimes(std::vector<TGlobalSearchHit>& hits);

// ---- the drive

// A FILETIME (UTC) as local date-time; 0 only when the whole value is 0.
TDateTime GlobalSearch_DriveTime(const FILETIME& utc);

// The file and folder names below `root` (a directory record) whose path holds the text:
// deleted items are skipped; folders under "{ALL DELETED", with the reader's bit 28 or a
// reparse point are not entered. Walks with a stack of its own and stops (false) once `stop`
// says so; the hits found until then have been handed out.
bool GlobalSearch_WalkRecords(const TFILE_RECORD* root, const QString& rootPath, const QString& upped,
                              const std::function<void(TGlobalSearchHit&&)>& hit,
                              const std::function<bool()>& stop);

// The same walk over a drive that is the host folder `hostRoot` (its Windows root `rootPath`,
// "C:\"), straight on the folders: no link followed, no other mount entered, names that cannot be
// Windows names left out, folders under "{ALL DELETED" not entered; any depth.
bool GlobalSearch_WalkFolder(const QString& hostRoot, const QString& rootPath, const QString& upped,
                             const std::function<void(TGlobalSearchHit&&)>& hit,
                             const std::function<bool()>& stop);

enum class TDriveScanError : std::uint8_t { None, NotLoadable, EntryMissing, VolumeNil, OpenFailed, SnapshotFailed,
                                            ScanFailed };   // the scan gave no tree (a damaged image)
// The reader's fixed English box text of an error (empty for None).
QString DriveScanErrorText(TDriveScanError error);

struct TDriveScanResult {
  TDriveScanError Error = TDriveScanError::None;
  bool Stopped = false;      // STOP_NOW ended it
};

// Scans drive `root` ("C:\") with flags 0x0D and walks its names; a plain folder drive of the
// built-in reader is walked straight (GlobalSearch_WalkFolder), with no record tree. Runs on any
// thread: STOP_NOW stops it (only the reader's pump request is answered "stop"); `progress` gets 0..1000.
// Every handle the reader gave is released, in the reverse order, on every path.
TDriveScanResult GlobalSearch_ScanDrive(const QString& root, const QString& upped,
                                        const std::function<void(TGlobalSearchHit&&)>& hit,
                                        std::atomic<int>* progress);
