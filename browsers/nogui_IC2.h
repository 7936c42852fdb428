#pragma once
// The internet-trace engine: finds the traces that Firefox, Chrome and Edge (Chromium) leave
// in the users' profile folders, lists them in a result tree it does not own, keeps the
// cookie trust list, counts and sorts the rows, and deletes the checked items.
//
// Threads: the tree belongs to the thread that created the engine. Finders running on a
// worker never touch it; what they add and every progress step goes through the hand-over
// queue, which that thread drains (ApplyHandOver). Called on the owning thread, additions
// go straight into the tree.
#include "browsers/nogui_IC2_types.h"
#include "frame/lib/HandOver.h"
#include "frame/lib/PumpedWorker.h"
#include "platform/model/vtree_counts.h"
#include "platform/model/vtree_store.h"
#include "platform/win/fileapi.h"
#include "platform/win/tlhelp32.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct TICFinders;
class TICDeleteRefs;
class TSQLiteDatabase;

// What the worker hands to the owning thread.
struct TICHandOverItem {
  enum Kind : std::uint8_t { AddItem, ProgressStep, ItemDeleted };
  Kind What = ProgressStep;
  TICParent Parent;                   // AddItem: the header it belongs under
  TInternetCleaner2NodeData Record;   // AddItem
  VNode Node;                         // ItemDeleted: the node of the result tree
};

// One checked item of the result tree, as the delete worker receives it.
struct TICDeleteItem {
  VNode Node;
  TInternetCleaner2NodeData Record;
};

class TInternetCleaner2 {
 public:
  // `finders` defaults to the finders of this build (DefaultICFinders).
  explicit TInternetCleaner2(VTreeStore* tree, const TICFinders* finders = nullptr);
  virtual ~TInternetCleaner2();
  TInternetCleaner2(const TInternetCleaner2&) = delete;
  TInternetCleaner2& operator=(const TInternetCleaner2&) = delete;

  // ---- the tree it fills (not owned) and its icon lists
  VTreeStore* fTree;
  QList<QIcon> ImageList_FixedIcons;   // filled by the page: index 2 Firefox, 4 Chrome, 7 Edge (Chromium)

  // ---- folders of the current user pass (Windows paths with trailing "\")
  QString FUserDataPath_Roaming;
  QString FUserDataPath_Local;
  QString Cached_FUserDataPath_Roaming;
  QString Cached_FUserDataPath_Local;
  QStringList FireFox_ProfileDirs;
  QString FCurrentUser;
  QStringList FUserFolders;
  QString FUsersParentFolder;   // "C:\Users", without trailing "\"

  // ---- options, set by the page before a search
  bool FLAG_TRUST_WEBSITEDATA = true;
  bool FLAG_SEARCH_PROFILES_CHROME = false;
  bool FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = false;
  bool FLAG_SEARCHOTHERUSERFOLDERS_CHROME = false;
  bool FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME = false;
  // Full folder paths of the browser profiles the user switched off; never searched.
  QStringList DisabledProfileFolders;

  // ---- counters (written by the worker, read by the owning thread after it ended)
  std::atomic<std::uint32_t> Stat_ScannedFiles{0};
  std::atomic<std::uint32_t> Stat_ScannedFolders{0};
  std::atomic<std::uint32_t> Stat_ScannedRegValues{0};
  std::atomic<std::uint32_t> Stat_ScannedDBEntries{0};
  std::atomic<std::uint32_t> Stat_DeletedFiles{0};
  std::atomic<std::uint32_t> Stat_DeletedRegValues{0};
  std::atomic<std::uint32_t> Stat_DeletedDBEntries{0};
  std::atomic<std::uint32_t> Stat_DeletedTreeObjects_forWartungsScan{0};
  std::atomic<std::int64_t> Stat_DeletedBytes{0};
  // The sizes of the items the last delete took out of the tree, as the page sums its items
  // (rows, tables and files already gone too), next to Stat_DeletedTreeObjects_forWartungsScan.
  std::atomic<std::int64_t> Stat_DeletedTreeBytes{0};
  // Sum of the sizes of the file items added since NewSearch.
  std::atomic<std::int64_t> Found_Bytes_Total{0};
  // Set when a database or finder failed during the run, or a trace could not be read for
  // another reason than a browser holding it: the result is incomplete.
  std::atomic<bool> Search_Incomplete{false};
  // Checked items that a delete was asked for and left in place (locked, held, refused);
  // items left by Stop are not counted. Zeroed by NewSearch.
  std::atomic<std::uint32_t> Stat_NotDeleted{0};

  // Called on the owning thread for every progress step the worker handed over.
  std::function<void()> OnProgressStep;

  // ---- search
  void NewSearch();
  void Get_LocalPaths_forUser(const QString& userName);
  bool is_Browser_running(TBrowserType browser);
  // Holds one process snapshot for a whole search or delete run: every running test inside
  // the scope reads it instead of listing the processes again. Scopes nest; the outermost
  // one takes and drops the snapshot (and the database ReadOnlyDatabase keeps).
  class ProcessScope final {
   public:
    explicit ProcessScope(TInternetCleaner2& engine);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

   private:
    TInternetCleaner2& engine_;
    bool owner_;
  };
  // A read-only open of the database `file` (throws ESQLiteException). Inside a ProcessScope the
  // last one opened stays open for the next call until the scope ends: the history finders
  // count three tables of one places.sqlite, and a database with a log is read through a
  // private copy, made once so.
  std::shared_ptr<TSQLiteDatabase> ReadOnlyDatabase(const QString& file);
  bool is_ProfileDisabled(const QString& profileFolder) const;
  // Runs the finders of one browser and kind (bt_Any: all three browsers; bo_Any: all kinds).
  void Search(TBrowserType browser, TObjectType kind);
  static VNode Find_RootNode_ForBrowser(const VTreeStore& tree, TBrowserType browser, TObjectType kind);
  // The header an item of that kind is listed under.
  static TObjectType HeaderCategory(TObjectType kind);

  // ---- adding items (any thread)
  bool Add_File_To_Tree(const TICParent& parent, const QString& fileName, std::int64_t size,
                        TBrowserType browser, TObjectType kind, bool checkInUse, const QString& extraInfo = {});
  void Add_FilesFromDir(const QString& folder, const QString& mask, const TICParent& parent,
                        TBrowserType browser, TObjectType kind, bool recursive, bool checkInUse, int& count,
                        const QString& extraInfo = {});
  // A database row or whole-table item that a finder built; listed checked.
  void Add_Record_To_Tree(const TICParent& parent, const TInternetCleaner2NodeData& record);
  void Progress_Step();
  // True when the file cannot be taken: another process holds it (a running browser: skipped
  // quietly), or it cannot be opened for writing for another reason (a read-only drive, no
  // access: the search is marked incomplete, with one "***" line).
  bool File_InUse(const QString& file);
  // A database that could not be read: one "***" line, and the result is marked incomplete.
  void Note_DatabaseFailure(const QString& dbFile, const QString& what);

  // ---- site names and the trust list
  QString Get_Final_Cookie(TBrowserType browser, TObjectType kind, const QString& hostOrPath) const;
  static QString Normalize_CookieHost(const QString& host);
  bool is_TrustedCookie(const QString& host) const;
  int Add_to_TrustedCookies(const QStringList& entries);
  void Clear_TrustedCookies();
  const QStringList& Trusted_Cookies() const { return LIST_COOKIES_TRUST; }
  int Uncheck_Safe_Cookies_inTree();

  // ---- counting (owning thread)
  std::uint32_t Count_Objects(VNode start, TBrowserType browser, TObjectType kind, std::uint32_t& checkedCount,
                              std::int64_t& checkedBytes) const;
  std::uint32_t Count_Objects_IgnoreChecked(VNode start, TBrowserType browser, TObjectType kind,
                                            std::uint32_t& totalCount, std::int64_t& totalBytes) const;
  static std::uint32_t Count_Objects_without_Headers(const VTreeStore& tree, TBrowserType browser, bool checkedOnly);
  // What a count cache over a result or deleted tree counts: the items (not the headers), by
  // their sizes.
  static VTreeCounts::TRules ItemCountRules();

  // ---- icons and sorting (owning thread; the page draws the rows)
  // Looks the items' shell icons up once per extension, after the search.
  void Add_Images_To_ImagelistInternal_afterSearch();
  static int DefaultEvent_CompareNodes(const VTreeStore& tree, VNode a, VNode b, int column);
  // The icon an item row shows: its browser's fixed icon, else the one looked up for its
  // extension; null for headers and items without one.
  const QIcon* ItemIcon(const TInternetCleaner2NodeData& d) const;

  // ---- deletion
  // The checked, not yet deleted items below `start` (none: the whole tree), in tree order.
  QList<TICDeleteItem> Collect_Checked_Items(VNode start, TBrowserType browser, TObjectType kind) const;
  // Deletes the given items (any thread); returns the number of file items that ended deleted.
  int DeleteChecked(const QList<TICDeleteItem>& items);
  // The checked items below `start` straight from the tree, without copying their records
  // (the page's delete of a large search). On the owning thread, or on a worker while the
  // owning thread leaves the tree's shape alone and only applies the hand-over.
  int DeleteChecked(VNode start, TBrowserType browser, TObjectType kind);
  // Empties one whole trace table in a transaction; false when the file is missing, locked or
  // busy, or the table is not a trace table.
  bool Delete_SQLiteTable(const QString& dbFile, const QString& table);
  static void MoveDeletedNodes(VTreeStore& resultTree, VTreeStore& deletedTree);
  // The same from `from` on in tree order, until `deadline` has passed; returns the node to
  // go on from (none once the end of the tree was reached), so the owning thread can move a
  // large result in slices between event-loop turns.
  static VNode MoveDeletedNodes(VTreeStore& resultTree, VTreeStore& deletedTree, VNode from,
                                std::chrono::steady_clock::time_point deadline);

  // ---- hand-over
  // Applies what the worker handed over (owning thread only); returns the number applied.
  int ApplyHandOver();
  // The same until `deadline` has passed; what is left stays queued, in order, for the next
  // call. Returns true while items are left.
  bool ApplyHandOver(std::chrono::steady_clock::time_point deadline);
  // Hands the worker's pending batch over now (the worker calls it before it ends).
  void Flush_HandOver();
  // The pumped worker's hooks over this engine's hand-over.
  TPumpedWorkerHooks HandOverHooks();
  bool OnOwningThread() const { return std::this_thread::get_id() == owner_; }

 protected:
  QStringList LIST_COOKIES_TRUST;   // sorted, upper case, normalised like hosts

 private:
  friend struct TICDeletePass;
  void Post(TICHandOverItem&& item);
  void Apply(TICHandOverItem& item);
  void Fill_FireFox_ProfileDirs();
  bool Empty_Table(const QString& dbFile, const char* table);
  bool Add_Split_File(const TICParent& parent, const QString& fileName, const QString& name, const QString& pathText,
                      std::int64_t size, TBrowserType browser, TObjectType kind, bool checkInUse,
                      const QString& extraInfo, const win::FileIdentity* seen = nullptr);
  // Calls visit(node, record) for the checked, not yet deleted items below `start`, in tree order.
  template <class Visit>
  void Walk_Checked(VNode start, TBrowserType browser, TObjectType kind, Visit&& visit) const;
  int Run_Delete(const TICDeleteRefs& items);
  // Calls visit(node, record) for the items a count looks at (a start node: its children).
  template <class Visit>
  void Walk_Items(VNode start, TBrowserType browser, TObjectType kind, Visit&& visit) const;

  const TICFinders* finders_;
  std::unique_ptr<const win::ProcessSnapshot> processes_;   // while a ProcessScope is open
  std::shared_ptr<TSQLiteDatabase> readDb_;                 // ReadOnlyDatabase's, in a ProcessScope
  QString readDbFile_;
  std::thread::id owner_;
  THandOverQueue<TICHandOverItem> handOver_;
  VNode lastHeader_;   // the header the last item went under
  TICParent lastParent_;
  VNode lastTopItem_;   // without a header: the top-level item put there last
  QList<QIcon> FImageList_internal;
};

// RunPumpedWorker over the engine's hand-over (the page uses TPageRun::Work with HandOverHooks).
using TICWorkerResult = TWorkerOutcome;
TICWorkerResult Run_IC_Worker(TInternetCleaner2& engine, const std::function<void()>& body);
