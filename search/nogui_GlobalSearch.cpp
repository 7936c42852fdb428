/*
 * Turns records from other pages' trees into search hits, walks a page's store in time-bounded
 * slices, and scans a drive's names through the volume reader. Each GlobalSearch_HitOf overload
 * tests its record's fields against the already upper-cased text and builds the hit with PageHit.
 * GlobalSearch_CollectSlice picks the overload by source and resumes from a cursor across calls.
 * Internet-trace hits carry a file whose last access GlobalSearch_ReadAccessTimes later turns into
 * the time. GlobalSearch_ScanDrive acquires library, volume and snapshot in turn, walks either the
 * folder directly or the record tree, and releases what it holds in reverse order.
 */
#include "search/nogui_GlobalSearch.h"

#include "browsers/nogui_WebDownloads.h"
#include "browsers/nogui_WebFormData.h"
#include "browsers/nogui_WebLogIns.h"
#include "browsers/nogui_WebSearch.h"
#include "browsers/nogui_WebSites.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "windows/nogui_Activity_types.h"
#include "windows/nogui_JumpLists.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Only the field is upper-cased here, so `upped` must already be upper-case; an empty field never
// matches.
bool Holds(const QString& field, const QString& upped) { return !field.isEmpty() && field.toUpper().contains(upped); }

// Source and Node are left to the caller: CollectSlice overwrites Source and sets Node for every
// hit it keeps.
TGlobalSearchHit PageHit(TGlobalSearchSource source, QString text, TDateTime time, const QString& user, TBrowser browser) {
  TGlobalSearchHit h;
  h.Source = source;
  h.Text = std::move(text);
  h.Time = time;
  h.UserName = user;
  h.Browser = browser;
  return h;
}

// The text of the last field of `fields` that holds the text; none when none does.
std::optional<QString> LastMatch(std::initializer_list<const QString*> fields, const QString& upped) {
  // Later fields overwrite earlier ones, so with {URL, Title} both matching, the Title becomes the
  // text.
  std::optional<QString> text;
  for (const QString* f : fields)
    if (Holds(*f, upped))
      text = *f;
  return text;
}

// 100-ns ticks between 1601-01-01 and 1899-12-30.
constexpr double kTicksPerDay = 864000000000.0;
// A day is 86400 s times 10^7 ticks of 100 ns, which gives 864000000000.
constexpr double kDaysFrom1601To1899 = 109205.0;

}  // namespace

// Characters 1 to 8 are compared case-insensitively to ":\USERS\" whatever the drive letter, and
// the name runs from index 9 to the next backslash or the end. "D:\Users\ann\x.txt" gives "ann",
// "C:\Users\ann" gives "ann", and the 9-character "C:\Users\" fails the size test.
QString GlobalSearch_UserOfPath(const QString& fullFileName) {
  if (fullFileName.size() < 10 || fullFileName.mid(1, 8).toUpper() != QLatin1String(":\\USERS\\"))
    return {};
  const qsizetype end = fullFileName.indexOf(QLatin1Char('\\'), 9);
  return fullFileName.mid(9, end < 0 ? -1 : end - 9);
}

// Both Opera types map to one browser, and any type not listed counts as Windows.
TBrowser GlobalSearch_BrowserOf(TBrowserType type) {
  switch (type) {
    case bt_ie: return browser_ie;
    case bt_opera:
    case bt_Opera2024: return browser_Opera;
    case bt_FireFox: return browser_FireFox;
    case bt_Chrome: return browser_Chrome;
    case bt_Edge: return browser_Edge;
    case bt_EdgeChrome: return browser_EdgeChrome;
    default: return browser_Windows;
  }
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TJumpListNodeData& d, const QString& upped) {
  if (!Holds(d.Path, upped) && !Holds(d.App, upped))
    return {};
  // The app comes in brackets before the path, as in "[notepad] C:\a.txt".
  return PageHit(TGlobalSearchSource::JumpLists, QLatin1Char('[') + d.App + QStringLiteral("] ") + d.Path, d.LastAccess,
                 d.UserName, browser_Windows);
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TActivityNodeData& d, const QString& upped) {
  if (!Holds(d.FileName, upped) && !Holds(d.Path, upped))
    return {};
  QString text;
  // Path "C:\Docs" with "a.txt" gives "C:\Docs\a.txt", and "C:\" with "a.txt" gives "C:\a.txt".
  if (!d.Path.isEmpty() && !d.FileName.isEmpty())
    // A drive root keeps its backslash ("C:\"): never a second one.
    text = d.Path + (d.Path.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\")) + d.FileName;
  else
    text = d.Path.isEmpty() ? d.FileName : d.Path;
  return PageHit(TGlobalSearchSource::Activity, text, d.Time, d.UserName, browser_Windows);
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebSitesNodeData& d, const QString& upped) {
  auto text = LastMatch({&d.URL, &d.Title}, upped);
  if (!text)
    return {};
  return PageHit(TGlobalSearchSource::Websites, *text, d.LastVisit, d.UserName, d.Browser);
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebDownloadsNodeData& d, const QString& upped) {
  auto text = LastMatch({&d.TargetPath, &d.URL}, upped);
  if (!text)
    return {};
  return PageHit(TGlobalSearchSource::Downloads, *text, d.StartTime, d.UserName, d.Browser);
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebSearchNodeData& d, const QString& upped) {
  auto text = LastMatch({&d.Term, &d.URL}, upped);
  if (!text)
    return {};
  return PageHit(TGlobalSearchSource::WebSearch, *text, d.LastUsed, d.UserName, d.Browser);
}

// The URL is the fallback text; a matching personal field later in the list wins and is shown with
// the URL in brackets, as in "Ann [site]".
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebLogInsNodeData& d, const QString& upped) {
  std::optional<QString> text;
  if (Holds(d.URL, upped))
    text = d.URL;
  for (const QString* f : {&d.FullName, &d.StreetAddress, &d.Email, &d.Phone, &d.City, &d.ZipCode})
    if (Holds(*f, upped))
      text = *f + QStringLiteral(" [") + d.URL + QLatin1Char(']');
  if (!text)
    return {};
  return PageHit(TGlobalSearchSource::LogIns, *text, d.LastUsed, d.UserName, d.Browser);
}

// The Firefox template takes a leading "1" argument that the autofill template does not.
std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TWebFormDataNodeData& d, const QString& upped) {
  if (!Holds(d.Domain, upped) && !Holds(d.FieldName, upped) && !Holds(d.Value, upped))
    return {};
  // The form-data page's own row texts: Firefox's form history has its own template.
  const QString text = d.Kind == kind_FireFoxForm
                           ? FormatMessageText(MESSAGE_WEBFORMDATA_TYP_FF_FORMHISTORY_DATA1,
                                                  {QStringLiteral("1"), d.FieldName, d.Value})
                           : FormatMessageText(MESSAGE_WEBFORMDATA_TYP_AUTOFILL_DATA, {d.FieldName, d.Value});
  return PageHit(TGlobalSearchSource::FormData, text, d.LastUsed, d.UserName, d.Browser);
}

std::optional<TGlobalSearchHit> GlobalSearch_HitOf(const TInternetCleaner2NodeData& d, const QString& upped) {
  // The file name is kept in a local because LastMatch takes the addresses of the fields it tests.
  const QString file = d.FullFileName();
  auto text = LastMatch({&d.Name, &d.PathText, &file, &d.Site()}, upped);
  if (!text)
    return {};
  // The time stays 0 here, GlobalSearch_ReadAccessTimes fills it from AccessFile, and the user
  // comes from the file's path.
  TGlobalSearchHit h = PageHit(TGlobalSearchSource::IC, *text, 0, GlobalSearch_UserOfPath(file), GlobalSearch_BrowserOf(d.Browser));
  h.AccessFile = file;
  return h;
}

namespace {

template <class Record>
bool CollectSlice(TGlobalSearchSource source, const VTreeStore& store, VNode& cursor, const QString& upped,
                  std::vector<TGlobalSearchHit>& out, std::chrono::steady_clock::time_point deadline) {
  // A null cursor starts at the first node, and a set cursor resumes at the node where the last
  // slice stopped.
  VNode n = cursor ? cursor : store.GetFirst();
  for (int i = 0; n; n = store.GetNext(n), ++i) {
    // The clock is read only once per 1024 nodes, so a slice can run up to 1023 records past the
    // deadline. The node found at that check is not tested: the cursor points to it, and the next
    // slice starts there.
    if ((i & 1023) == 1023 && std::chrono::steady_clock::now() >= deadline) {
      cursor = n;
      return true;
    }
    // Nodes whose data is not of this record type are passed over.
    if (const Record* d = store.GetNodeData<Record>(n))
      if (auto hit = GlobalSearch_HitOf(*d, upped)) {
        hit->Source = source;
        hit->Node = store.KeyOf(n);
        out.push_back(std::move(*hit));
      }
  }
  // A cleared cursor and false tell the caller the store is done.
  cursor = {};
  return false;
}

}  // namespace

bool GlobalSearch_CollectSlice(TGlobalSearchSource source, const VTreeStore& store, VNode& cursor, const QString& upped,
                               std::vector<TGlobalSearchHit>& out, std::chrono::steady_clock::time_point deadline) {
  using S = TGlobalSearchSource;
  switch (source) {
    case S::JumpLists: return CollectSlice<TJumpListNodeData>(source, store, cursor, upped, out, deadline);
    case S::Activity: return CollectSlice<TActivityNodeData>(source, store, cursor, upped, out, deadline);
    case S::Websites: return CollectSlice<TWebSitesNodeData>(source, store, cursor, upped, out, deadline);
    case S::Downloads: return CollectSlice<TWebDownloadsNodeData>(source, store, cursor, upped, out, deadline);
    case S::WebSearch: return CollectSlice<TWebSearchNodeData>(source, store, cursor, upped, out, deadline);
    case S::LogIns: return CollectSlice<TWebLogInsNodeData>(source, store, cursor, upped, out, deadline);
    case S::FormData: return CollectSlice<TWebFormDataNodeData>(source, store, cursor, upped, out, deadline);
    case S::IC: return CollectSlice<TInternetCleaner2NodeData>(source, store, cursor, upped, out, deadline);
    // Files has no page store; it ends at once with the cursor cleared.
    case S::Files: break;
  }
  cursor = {};
  return false;
}

void GlobalSearch_ReadAccessTimes(std::vector<TGlobalSearchHit>& hits) {
  for (TGlobalSearchHit& h : hits) {
    // Once stopped, the remaining internet-trace hits keep time 0.
    if (STOP_NOW)
      return;
    if (h.Source == TGlobalSearchSource::IC && !h.AccessFile.isEmpty())
      h.Time = DateTimeFromQDateTime(GetFileAccessTime(h.AccessFile));
  }
}

// A zero value means no time. A failed local conversion also gives 0. Otherwise the result is days
// since 1899-12-30, with the time of day as the fraction.
TDateTime GlobalSearch_DriveTime(const FILETIME& utc) {
  const std::uint64_t value = (std::uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  if (value == 0)
    return 0;
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local))
    return 0;
  const std::uint64_t ticks = (std::uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  return double(ticks) / kTicksPerDay - kDaysFrom1601To1899;
}

bool GlobalSearch_WalkRecords(const TFILE_RECORD* root, const QString& rootPath, const QString& upped,
                              const std::function<void(TGlobalSearchHit&&)>& hit, const std::function<bool()>& stop) {
  auto driveHit = [&](const QString& text, const TFILE_RECORD& r, bool folder) {
    TGlobalSearchHit h;
    h.Source = TGlobalSearchSource::Files;
    h.Text = text;
    h.IsFolder = folder;
    h.Time = GlobalSearch_DriveTime(r.TimeLastWrite);
    h.Browser = browser_Windows;
    hit(std::move(h));
  };
  struct Dir {
    const TFILE_RECORD* Record;
    QString Path;   // ends in "\"
  };
  std::vector<Dir> stack;
  // A record met a second time is skipped at once, so a loop in the links cannot make the walk
  // endless.
  std::unordered_set<const TFILE_RECORD*> seen;   // a damaged image may link a folder twice
  if (root)
    stack.push_back({root, rootPath});
  while (!stack.empty()) {
    if (stop())
      return false;
    // The entry is moved out before the pop, because pop_back destroys the back element.
    Dir dir = std::move(stack.back());
    stack.pop_back();
    const TFILE_RECORD& r = *dir.Record;
    if (!seen.insert(dir.Record).second)
      continue;
    // Bit 28 of the flags is not set by our reader: nothing there to skip by it.
    if (dir.Path.toUpper().contains(QLatin1String("{ALL DELETED")) || (r.Flags & 0x10000000u) ||
        (r.Attr & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    // The trailing backslash is dropped except on a bare root: "C:\Docs\" gives "C:\Docs", but
    // "C:\" stays "C:\".
    const QString folder = dir.Path.size() > 3 ? dir.Path.left(dir.Path.size() - 1) : dir.Path;
    if (folder.toUpper().contains(upped))
      driveHit(folder, r, true);
    std::vector<Dir> subfolders;
    for (DWORD i = 0; i < r.NumDirItems; ++i) {
      // The stop callback pumps events, so it is called only once per 256 items.
      if ((i & 255) == 255 && stop())
        return false;
      const TDIR_ITEM& item = r.DirItems[i];
      // Items without a name or record, or with a deleted record, are left out; names that are
      // blank once trimmed are skipped below.
      if (!item.FileName || !item.aRecord || (item.aRecord->Flags & FILE_RECORD_FLAG_DELETED))
        continue;
      const QString name = item.FileName->Name.trimmed();
      if (name.isEmpty())
        continue;
      if (item.aRecord->IsDir) {
        subfolders.push_back({item.aRecord, dir.Path + name + QLatin1Char('\\')});
      } else {
        const QString path = dir.Path + name;
        if (path.toUpper().contains(upped))
          driveHit(path, *item.aRecord, false);
      }
    }
    // Reversed onto the stack: folders are walked in their listed order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
      stack.push_back(std::move(*it));
  }
  return true;
}

QString DriveScanErrorText(TDriveScanError error) {
  switch (error) {
    case TDriveScanError::None: return {};
    case TDriveScanError::NotLoadable: return QStringLiteral("Error loading Undelete-DLL! Handle=0 ?");
    case TDriveScanError::EntryMissing: return QStringLiteral("Error in accessing Undelete.dll!");
    case TDriveScanError::VolumeNil: return QStringLiteral("Error: Volume=nil");
    case TDriveScanError::OpenFailed: return QStringLiteral("Error: OpenVolume failed");
    case TDriveScanError::SnapshotFailed: return QStringLiteral("Error: NewSnapShot failed");
    case TDriveScanError::ScanFailed: return QStringLiteral("Error: UpdateSnapshot failed");
  }
  // Reached only for a value outside the listed enumerators.
  return {};
}

namespace {

// Kind 0 asks for a pump and is the only answer that stops; kind 2 is progress 0..1000; the
// answers to the other kinds mean nothing to the scan.
BOOL ScanProgress(DWORD kind, DWORD value, void* context) {
  switch (kind) {
    case 0:
      ProcessEventsOnMainThread();
      return STOP_NOW ? TRUE : FALSE;
    case 2:
      // A null context is allowed, and values above 1000 are clamped to 1000.
      if (auto* progress = static_cast<std::atomic<int>*>(context))
        progress->store(int(std::min<DWORD>(value, 1000)));
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

TDriveScanResult GlobalSearch_ScanDrive(const QString& root, const QString& upped,
                                        const std::function<void(TGlobalSearchHit&&)>& hit, std::atomic<int>* progress) {
  TDriveScanResult result;
  // Each later failure releases exactly what was acquired before it: nothing after NewVolume, the
  // volume after OpenVolume, and the volume closed and freed after NewSnapshot.
  const TUndeleteLibrary lib = LoadUndeleteLibrary();
  if (lib.State == TUndeleteLoad::NotLoadable) {
    result.Error = TDriveScanError::NotLoadable;
    return result;
  }
  const TUNDELETE_EXPORT_TABLE* t = lib.Table;
  if (lib.State == TUndeleteLoad::EntryMissing || !t) {
    result.Error = TDriveScanError::EntryMissing;
    return result;
  }
  const HUVOLUME volume = t->NewVolume();
  if (!volume) {
    result.Error = TDriveScanError::VolumeNil;
    return result;
  }
  // The reader gets a pointer to `root`'s UTF-16 buffer, which stays valid because `root` lives
  // for the whole call.
  if (!t->OpenVolume(volume, reinterpret_cast<LPCWSTR>(root.utf16()))) {
    result.Error = TDriveScanError::OpenFailed;
    t->FreeVolume(volume);
    return result;
  }
  const HUSNAPSHOT snapshot = t->NewSnapshot(volume);
  if (!snapshot) {
    result.Error = TDriveScanError::SnapshotFailed;
    t->CloseVolume(volume);
    t->FreeVolume(volume);
    return result;
  }
  if (progress)
    progress->store(0);
  // The walk's stop test also pumps the main thread's events.
  const auto stop = [] {
    ProcessEventsOnMainThread();
    return bool(STOP_NOW);
  };
  // A folder drive of our own reader needs no record tree: its names are walked straight.
  const win::DriveMapping* folder = t == UndeleteDLLEntryW() ? win::Machine().drive(root.at(0).toUpper()) : nullptr;
  if (folder && folder->rawImage.isEmpty()) {
    result.Stopped = !GlobalSearch_WalkFolder(folder->hostRoot, root, upped, hit, stop);
  } else {
    TFILE_RECORD* top = nullptr;
    const BOOL scanned = t->UpdateSnapshot(snapshot, UNDELETE_SCAN_GLOBAL, &top, ScanProgress, progress, nullptr);
    // STOP_NOW is checked first, so a scan ended by the user reports Stopped rather than
    // ScanFailed.
    if (STOP_NOW)
      result.Stopped = true;
    else if (!scanned || !top)
      result.Error = TDriveScanError::ScanFailed;
    else
      result.Stopped = !GlobalSearch_WalkRecords(top, root, upped, hit, stop);
  }
  // Progress reaches 1000 on the walk, stop and ScanFailed paths alike, once the snapshot exists.
  if (progress)
    progress->store(1000);
  t->FreeSnapshot(snapshot);
  t->CloseVolume(volume);
  t->FreeVolume(volume);
  return result;
}
