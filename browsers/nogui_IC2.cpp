/*
 * Collects browser traces (files, folders and database rows) of Firefox, Chrome and Edge into a
 * tree, where they can be checked, counted and drawn. Search sends each category to a finder from
 * the TICFinders table. Finders call the Add_ methods, which build a node record and Post it. A
 * post is applied at once on the owning thread, or queued in handOver_ until the owning thread
 * drains it through ApplyHandOver. A ProcessScope shares one process snapshot and one cached
 * read-only database for its lifetime. The AppData paths start as the process user's own and are
 * rewritten by Get_LocalPaths_forUser for other account folders.
 */
#include "browsers/nogui_IC2.h"

#include "browsers/nogui_IC2_dispatch.h"
#include "browsers/nogui_IC2_sidefiles.h"
#include "frame/lib/UserFolders.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_strings.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/unique.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <iterator>


namespace {

// Appended directly to the AppData roaming path, which is therefore expected to end with a
// backslash.
const QString kBackslash = QStringLiteral("\\");
const QString kFireFoxProfiles = QStringLiteral("Mozilla\\FireFox\\profiles\\");

// Both overloads read the node's record as a TInternetCleaner2NodeData, the record type the
// constructor sets on an empty tree.
TInternetCleaner2NodeData* RecordOf(VTreeStore& tree, VNode n) {
  return tree.GetNodeData<TInternetCleaner2NodeData>(n);
}
const TInternetCleaner2NodeData* RecordOf(const VTreeStore& tree, VNode n) {
  return tree.GetNodeData<TInternetCleaner2NodeData>(n);
}

// bt_Any and bo_Any act as wildcards in the filters below.
bool BrowserMatches(TBrowserType have, TBrowserType want) {
  return want == bt_Any || have == want;
}
bool KindMatches(TObjectType have, TObjectType want) {
  return want == bo_Any || have == want;
}

// The text without the tail that TextAfterLastChar gives and the separator before it.
QString CutLastComponent(const QString& text, QString* tail) {
  *tail = ::TextAfterLastChar(text, QLatin1Char('\\'));
  // An empty tail makes the result empty, which ends the constructor's loop that walks up the
  // folders.
  if (tail->isEmpty())
    return {};
  return text.left(text.size() - tail->size() - 1);
}

QString WithoutBackslash(const QString& folder) {
  return folder.endsWith(kBackslash) ? folder.left(folder.size() - 1) : folder;
}

// Joins the two 32-bit halves, e.g. high 1 and low 0 give 4294967296.
std::int64_t FoundSize(const WIN32_FIND_DATAW& d) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
}

// Links and junctions are never entered: their targets lie outside the browser's folders.
// Names beginning with "." (the "." and ".." entries among them) are not walked either.
bool IsWalkable(const WIN32_FIND_DATAW& d) {
  // Used by WalkFound to decide which subfolders to descend into.
  return !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && d.cFileName[0] != u'.';
}

int CompareUpper(const QString& a, const QString& b) {
  // Both sides are uppercased for ASCII only, and the result is folded to -1, 0 or 1 for the
  // tree's sort.
  const int c = QString::compare(UpperCase_Ascii(a), UpperCase_Ascii(b), Qt::CaseSensitive);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

}  // namespace

// ---- the node record

// A search of a large profile holds hundreds of thousands of records.
static_assert(sizeof(TInternetCleaner2NodeData) <= 96, "keep the node record compact");

// Only records marked as files have a full name; rows and headers give an empty one.
QString TInternetCleaner2NodeData::FullFileName() const {
  if (!IsFile)
    return {};
  // A name without a folder shows itself as its path too (a folder text is a full path).
  if (PathText.isEmpty() || PathText == Name)
    return Name;
  // Reserves the exact length so the join allocates once.
  QString full;
  full.reserve(PathText.size() + 1 + Name.size());
  full += PathText;
  full += QLatin1Char('\\');
  full += Name;
  return full;
}

// Splits at the last backslash, e.g. "C:\a\b.txt" gives Name "b.txt" and PathText "C:\a". A name
// without a backslash keeps an empty PathText.
void TInternetCleaner2NodeData::SetFile(const QString& file) {
  const qsizetype cut = file.lastIndexOf(QLatin1Char('\\'));
  IsFile = true;
  Name = cut < 0 ? file : file.mid(cut + 1);
  PathText = cut < 0 ? QString() : file.left(cut);
}

// id_ holds either the row key or the file's device and inode. A record that already has a key
// keeps it, so the key is never overwritten by an identity.
void TInternetCleaner2NodeData::SetFileIdentity(std::uint64_t device, std::uint64_t inode) {
  if (key_ != kNoKey)
    return;   // a row has no file
  id_[0] = device;
  id_[1] = inode;
}

QString TInternetCleaner2NodeData::KeyValue() const {
  switch (key_) {
    case kNumberKey:
      // A number key is stored in id_[0] as unsigned bits and read back as signed.
      return QString::number(static_cast<std::int64_t>(id_[0]));
    case kTextKey:
      return db_ ? db_->KeyText : QString();
    default:
      return {};
  }
}

// A text key counts as a number when it parses completely as one. Any other key gives false and
// leaves *key at whatever the parse wrote.
bool TInternetCleaner2NodeData::KeyNumber(std::int64_t* key) const {
  if (key_ == kNumberKey) {
    *key = static_cast<std::int64_t>(id_[0]);
    return true;
  }
  if (key_ != kTextKey || !db_)
    return false;
  bool number = false;
  *key = db_->KeyText.toLongLong(&number);
  return number;
}

void TInternetCleaner2NodeData::SetKeyValue(const QString& key) {
  // The current texts are read before key_ changes, because SetTexts rebuilds db_ from them.
  const QString file = DBFile(), table = DBTable(), column = KeyColumn(), site = Site();
  // Keys are integer row ids: kept in place, unless the text would not come back the same.
  bool number = false;
  const std::int64_t n = key.toLongLong(&number);
  // "42" is stored as a number key. "042" parses to 42, but "42" differs from "042", so it stays a
  // text key and keeps its exact spelling. An empty key clears the key.
  if (key.isEmpty() || (number && QString::number(n) == key)) {
    key_ = key.isEmpty() ? kNoKey : kNumberKey;
    id_[0] = key.isEmpty() ? 0 : static_cast<std::uint64_t>(n);
    id_[1] = 0;
    SetTexts(file, table, column, site, {});
    return;
  }
  key_ = kTextKey;
  id_[0] = id_[1] = 0;
  SetTexts(file, table, column, site, key);
}

void TInternetCleaner2NodeData::SetHeaderTexts(const QString& text1, const QString& text2, int icon) {
  // The texts live in one shared block that record copies share rather than duplicate.
  auto* texts = new TICHeaderTexts;
  texts->Text1 = text1;
  texts->Text2 = text2;
  texts->Icon = icon;
  header_ = QExplicitlySharedDataPointer<const TICHeaderTexts>(texts);
}

// A single static empty string, so accessors can return a reference even when a record has no
// texts.
const QString& TInternetCleaner2NodeData::EmptyText() {
  static const QString empty;
  return empty;
}

void TInternetCleaner2NodeData::SetDatabase(const QString& file, const QString& table, const QString& keyColumn) {
  // A text key is carried over into the new texts; a number key stays in id_.
  SetTexts(file, table, keyColumn, Site(), key_ == kTextKey && db_ ? db_->KeyText : QString());
}

void TInternetCleaner2NodeData::SetSite(const QString& site) {
  SetTexts(DBFile(), DBTable(), KeyColumn(), site, key_ == kTextKey && db_ ? db_->KeyText : QString());
}

void TInternetCleaner2NodeData::SetTexts(const QString& file, const QString& table, const QString& keyColumn,
                                         const QString& site, const QString& keyText) {
  // A record with no database texts and no site holds no shared block at all.
  if (file.isEmpty() && table.isEmpty() && keyColumn.isEmpty() && site.isEmpty() && keyText.isEmpty()) {
    db_.reset();
    return;
  }
  if (db_ && db_->File == file && db_->Table == table && db_->KeyColumn == keyColumn && db_->Site == site &&
      db_->KeyText == keyText)
    return;
  // A finder adds its items table by table and folder by folder: neighbours share the last
  // texts made.
  thread_local QExplicitlySharedDataPointer<const TICDatabaseRef> last;
  // Only the calling thread's last block is compared, so records added in a row with equal texts
  // point to one block.
  if (!last || last->File != file || last->Table != table || last->KeyColumn != keyColumn || last->Site != site ||
      last->KeyText != keyText) {
    auto* ref = new TICDatabaseRef;
    ref->File = file;
    ref->Table = table;
    ref->KeyColumn = keyColumn;
    ref->Site = site;
    ref->KeyText = keyText;
    last = QExplicitlySharedDataPointer<const TICDatabaseRef>(ref);
  }
  db_ = last;
}

// ---- construction and user passes

TInternetCleaner2::TInternetCleaner2(VTreeStore* tree, const TICFinders* finders)
    : fTree(tree), finders_(finders ? finders : &DefaultICFinders()), owner_(std::this_thread::get_id()) {
  // The record type is set only on an empty tree, so a tree that already holds records keeps the
  // type it has.
  if (fTree && fTree->TotalCount() == 0)
    fTree->SetRecordType<TInternetCleaner2NodeData>();
  NewSearch();
  FUserDataPath_Roaming = Get_AppDataRoaming();
  FUserDataPath_Local = Get_AppDataLocal();
  Fill_FireFox_ProfileDirs();
  // The process user's paths are kept, so Get_LocalPaths_forUser can always rewrite from them for
  // each account.
  Cached_FUserDataPath_Roaming = FUserDataPath_Roaming;
  Cached_FUserDataPath_Local = FUserDataPath_Local;

  // Local = <drive>\<users folder>\<user>\AppData\Local\: three components up is the users' folder.
  QString rest = FUserDataPath_Local;
  QString tail;
  // Each pass cuts one folder off the local path; the tail of the third cut is taken as the user
  // name and what remains as the folder holding all accounts. An early empty cut leaves
  // FCurrentUser empty, and then no other accounts are listed.
  for (int i = 0; i < 3 && !rest.isEmpty(); ++i) {
    rest = CutLastComponent(rest, &tail);
    if (i == 2)
      FCurrentUser = tail;
  }
  FUsersParentFolder = FCurrentUser.isEmpty() ? QString() : rest;
  if (!FUsersParentFolder.isEmpty()) {
    ::ListFolders(FUsersParentFolder + kBackslash, FUserFolders);
    // The other accounts to search are the sibling folders, without the current user and "Default
    // User", compared case-insensitively.
    FUserFolders.removeIf([this](const QString& name) {
      return name.compare(FCurrentUser, Qt::CaseInsensitive) == 0 ||
             name.compare(QLatin1String("Default User"), Qt::CaseInsensitive) == 0;
    });
  }
  win::DebugLine(QStringLiteral("Dir=") + FUsersParentFolder);
  win::DebugLine(QStringLiteral("CurrentUser=") + FCurrentUser);
  for (const QString& u : FUserFolders)
    win::DebugLine(u);
}

TInternetCleaner2::~TInternetCleaner2() = default;

// Clears the totals and statistics of the previous search; it does not clear the tree.
void TInternetCleaner2::NewSearch() {
  Found_Bytes_Total = 0;
  Search_Incomplete = false;
  for (auto* c : {&Stat_ScannedFiles, &Stat_ScannedFolders, &Stat_ScannedRegValues, &Stat_ScannedDBEntries,
                  &Stat_DeletedFiles, &Stat_DeletedRegValues, &Stat_DeletedDBEntries,
                  &Stat_DeletedTreeObjects_forWartungsScan, &Stat_NotDeleted})
    *c = 0;
  Stat_DeletedBytes = 0;
  Stat_DeletedTreeBytes = 0;
}

// Firefox profiles are the folder names under the roaming profiles folder, minus those listed in
// DisabledProfileFolders.
void TInternetCleaner2::Fill_FireFox_ProfileDirs() {
  FireFox_ProfileDirs.clear();
  if (FUserDataPath_Roaming.isEmpty())
    return;
  const QString folder = FUserDataPath_Roaming + kFireFoxProfiles;
  QStringList names;
  ::ListFolders(folder, names);
  for (const QString& n : names)
    if (!is_ProfileDisabled(folder + n))
      FireFox_ProfileDirs.append(n);
}

bool TInternetCleaner2::is_ProfileDisabled(const QString& profileFolder) const {
  // Compared without trailing backslash and case-insensitively, so "X\" and "x" match.
  const QString want = WithoutBackslash(profileFolder);
  for (const QString& d : DisabledProfileFolders)
    if (WithoutBackslash(d).compare(want, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void TInternetCleaner2::Get_LocalPaths_forUser(const QString& userName) {
  FUserDataPath_Roaming = Cached_FUserDataPath_Roaming;
  FUserDataPath_Local = Cached_FUserDataPath_Local;
  if (!userName.isEmpty() && !FCurrentUser.isEmpty()) {
    const QString from = kBackslash + FCurrentUser + kBackslash;
    const QString to = kBackslash + userName + kBackslash;
    for (QString* folder : {&FUserDataPath_Roaming, &FUserDataPath_Local}) {
      const qsizetype at = folder->indexOf(from, 0, Qt::CaseSensitive);
      if (at >= 0)
        folder->replace(at, from.size(), to);
    }
  }
  // Profiles are listed again for the paths just set.
  Fill_FireFox_ProfileDirs();
}

TInternetCleaner2::ProcessScope::ProcessScope(TInternetCleaner2& engine)
    : engine_(engine), owner_(!engine.processes_) {
  if (owner_)
    engine_.processes_ = std::make_unique<const win::ProcessSnapshot>();
}

TInternetCleaner2::ProcessScope::~ProcessScope() {
  if (!owner_)
    return;
  // Leaving the outermost scope also drops the cached read-only database, so the database file is
  // not held open between searches.
  engine_.processes_.reset();
  engine_.readDb_.reset();
  engine_.readDbFile_.clear();
}

std::shared_ptr<TSQLiteDatabase> TInternetCleaner2::ReadOnlyDatabase(const QString& file) {
  // A database is cached only while a snapshot exists, that is inside a ProcessScope. Outside one,
  // each call opens a new connection that the caller alone holds.
  if (readDb_ && processes_ && readDbFile_ == file)
    return readDb_;
  auto db = std::make_shared<TSQLiteDatabase>(file, TSQLiteOpenMode::ReadOnly);
  if (processes_) {
    readDb_ = db;
    readDbFile_ = file;
  }
  return db;
}

bool TInternetCleaner2::is_Browser_running(TBrowserType browser) {
  QString folder;
  QString exe;
  switch (browser) {
    case bt_FireFox:
      // Firefox is checked only when profiles were found; Chrome and Edge only when their Default
      // profile folder exists. Otherwise the answer is false without taking a process snapshot.
      if (FireFox_ProfileDirs.isEmpty())
        return false;
      exe = QStringLiteral("firefox.exe");
      break;
    case bt_Chrome:
      folder = QStringLiteral("Google\\Chrome\\User Data\\Default");
      exe = QStringLiteral("chrome.exe");
      break;
    case bt_EdgeChrome:
      folder = QStringLiteral("Microsoft\\Edge\\User Data\\Default");
      exe = QStringLiteral("msedge.exe");
      break;
    default:
      return false;
  }
  if (!folder.isEmpty() && !win::DirectoryExists(FUserDataPath_Local + folder))
    return false;
  const ProcessScope scope(*this);
  return processes_->IsRunning(exe);
}

// ---- category dispatch

TObjectType TInternetCleaner2::HeaderCategory(TObjectType kind) {
  // The category of the header an item goes under: HTML5 cookies under cookies, download history
  // under history, and passwords under form data.
  switch (kind) {
    case bo_CookieHTML5:
      return bo_Cookie;
    case bo_DownloadHistory:
      return bo_History;
    case bo_Passwords:
      return bo_FormData;
    default:
      return kind;
  }
}

void TInternetCleaner2::Search(TBrowserType browser, TObjectType kind) {
  const ProcessScope scope(*this);
  // bt_Any searches each of the three browsers in turn, all under the one snapshot taken above.
  if (browser == bt_Any) {
    for (TBrowserType b : {bt_FireFox, bt_Chrome, bt_EdgeChrome})
      Search(b, kind);
    return;
  }
  using FF = TICFinders::FireFoxFinder TICFinders::*;
  using CR = TICFinders::ChromiumFinder TICFinders::*;
  struct Row {
    TObjectType kind;
    FF fireFox;
    CR chromium;
    const char* name;
  };
  // One row per category, holding pointers to the members of TICFinders. A finder left empty in
  // the set in use is skipped.
  static const Row rows[] = {
      {bo_Cache, &TICFinders::Search_FireFox_Cache, &TICFinders::Search_Chromium_Cache, "Cache"},
      {bo_Cookie, &TICFinders::Search_FireFox_Cookies, &TICFinders::Search_Chromium_Cookies, "Cookies"},
      {bo_History, &TICFinders::Search_FireFox_History, &TICFinders::Search_Chromium_History, "History"},
      {bo_DownloadHistory, &TICFinders::Search_FireFox_DownloadHistory, &TICFinders::Search_Chromium_DownloadHistory,
       "DownloadHistory"},
      {bo_FormData, &TICFinders::Search_FireFox_FormData, &TICFinders::Search_Chromium_FormData, "FormData"},
      {bo_Passwords, &TICFinders::Search_FireFox_Passwords, &TICFinders::Search_Chromium_Passwords, "Passwords"},
      {bo_Session, &TICFinders::Search_FireFox_Session, &TICFinders::Search_Chromium_Session, "Session"},
      {bo_Other, &TICFinders::Search_FireFox_Other, &TICFinders::Search_Chromium_Other, "Other"},
  };
  QString base;
  // Chromium finders get the browser's local folder as their base. Firefox finders take their
  // profiles from the engine.
  if (browser == bt_Chrome)
    base = FUserDataPath_Local + QStringLiteral("Google\\Chrome\\");
  else if (browser == bt_EdgeChrome)
    base = FUserDataPath_Local + QStringLiteral("Microsoft\\Edge\\");
  else if (browser != bt_FireFox)
    return;   // no other browser is searched in this build

  for (const Row& row : rows) {
    if (kind != bo_Any && kind != row.kind)
      continue;
    const TICParent header{browser, HeaderCategory(row.kind)};
    // A finder that lets a failure escape loses only its own category.
    try {
      if (browser == bt_FireFox) {
        const auto& finder = finders_->*row.fireFox;
        if (finder)
          finder(*this, header);
      } else {
        const auto& finder = finders_->*row.chromium;
        if (finder)
          finder(browser, base, *this, header);
      }
    } catch (const ESQLiteException& e) {
      // A database error is counted as an incomplete search and logged without a file name. The
      // loop goes on with the next category.
      Note_DatabaseFailure(QString(), e.Message());
    } catch (const std::exception& e) {
      Search_Incomplete = true;
      win::DebugLine(QStringLiteral("***Search %1 failed: %2").arg(QLatin1String(row.name), QString::fromUtf8(e.what())));
    }
  }
}

VNode TInternetCleaner2::Find_RootNode_ForBrowser(const VTreeStore& tree, TBrowserType browser, TObjectType kind) {
  // Only the first top-level header of the wanted browser is examined. If neither it nor one of
  // its direct children fits, the result is empty, and later headers of the same browser are not
  // tried.
  for (VNode top = tree.GetFirst(); top; top = tree.GetNextSibling(top)) {
    const TInternetCleaner2NodeData* d = RecordOf(tree, top);
    if (!d || !d->IsHeader || d->Browser != browser)
      continue;
    if (kind == bo_Any || d->ObjectType == kind)
      return top;
    for (VNode c = tree.GetFirstChild(top); c; c = tree.GetNextSibling(c)) {
      const TInternetCleaner2NodeData* h = RecordOf(tree, c);
      if (h && h->IsHeader && h->Browser == browser && h->ObjectType == kind)
        return c;
    }
    return {};
  }
  return {};
}

// ---- adding items

bool TInternetCleaner2::Add_File_To_Tree(const TICParent& parent, const QString& fileName, std::int64_t size,
                                         TBrowserType browser, TObjectType kind, bool checkInUse,
                                         const QString& extraInfo) {
  const qsizetype cut = fileName.lastIndexOf(QLatin1Char('\\'));
  // A name without a backslash is passed as both name and path, which FullFileName turns back into
  // the name alone.
  if (cut < 0)
    return Add_Split_File(parent, fileName, fileName, fileName, size, browser, kind, checkInUse, extraInfo);
  return Add_Split_File(parent, fileName, fileName.mid(cut + 1), fileName.left(cut), size, browser, kind, checkInUse,
                        extraInfo);
}

bool TInternetCleaner2::Add_Split_File(const TICParent& parent, const QString& fileName, const QString& name,
                                       const QString& pathText, std::int64_t size, TBrowserType browser,
                                       TObjectType kind, bool checkInUse, const QString& extraInfo,
                                       const win::FileIdentity* seen) {
  // A scan gives no full name: it is made only when a check needs it.
  QString made;
  // Returns fileName when one was given; otherwise the path and name are joined once, on first
  // use.
  const auto full = [&]() -> const QString& {
    if (!fileName.isEmpty())
      return fileName;
    if (made.isEmpty())
      made = pathText + kBackslash + name;
    return made;
  };
  // With checkInUse, files that are missing or that File_InUse reports are skipped and not
  // counted.
  if (checkInUse && (!win::FileExists(full()) || File_InUse(full())))
    return false;
  // A rollback journal beside its database may be hot: it is a trace only once settled.
  if (ic_side::KindOf(name) == ic_side::SideKind::Journal) {
    const ic_side::JournalState state = ic_side::SettleJournal(full());
    // Gone and Kept journals are not added. A settled journal is added with size 0.
    if (state == ic_side::JournalState::Gone || state == ic_side::JournalState::Kept)
      return false;
    if (state == ic_side::JournalState::Settled)
      size = 0;
  }
  ++Stat_ScannedFiles;
  TICHandOverItem item;
  item.What = TICHandOverItem::AddItem;
  item.Parent = parent;
  TInternetCleaner2NodeData& d = item.Record;
  d.Name = name;
  d.PathText = pathText;
  d.Browser = browser;
  d.ObjectType = kind;
  // A negative size means unknown, so it is read from the disk.
  d.Size = size < 0 ? ::GetFileSize64(full()) : size;
  d.IsFile = true;   // the callers split `fileName` into pathText and name
  // The identity from the scan is reused when given, which saves a second lookup of the file.
  const win::FileIdentity id = seen ? *seen : win::IdentityOf(full());
  d.SetFileIdentity(id.device, id.inode);
  // Only cookie kinds store extraInfo, as their site.
  if (!extraInfo.isEmpty() && (kind == bo_Cookie || kind == bo_CookieHTML5))
    d.SetSite(extraInfo);
  Found_Bytes_Total += d.Size;
  Post(std::move(item));
  return true;
}

void TInternetCleaner2::Add_FilesFromDir(const QString& folder, const QString& mask, const TICParent& parent,
                                         TBrowserType browser, TObjectType kind, bool recursive, bool checkInUse,
                                         int& count, const QString& extraInfo) {
  // Directories and reparse points found among the entries are never added as files. count grows
  // only for entries that Add_Split_File accepted.
  const auto add = [&](const QString& pathText, const WIN32_FIND_DATAW& d, const win::FileIdentity& id) {
    if (d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      return;
    const QString name = QString::fromUtf16(d.cFileName);
    if (Add_Split_File(parent, QString(), name, pathText, FoundSize(d), browser, kind, checkInUse,
                       extraInfo, &id))
      ++count;
  };
  if (recursive) {
    // Each folder is read once: the mask picks its files, its folders come along whatever
    // their names, and subfolders open below the folder just read.
    win::WalkFound(folder, mask, add, IsWalkable);
    return;
  }
  const QString pathText = WithoutBackslash(folder);   // shared by every item of the folder
  // folder and mask are joined as they are, e.g. a folder ending in a backslash with mask "*.*".
  win::ForEachFound(folder + mask, true,
                    [&](const WIN32_FIND_DATAW& d, const win::FileIdentity& id) { add(pathText, d, id); });
}

void TInternetCleaner2::Add_Record_To_Tree(const TICParent& parent, const TInternetCleaner2NodeData& record) {
  TICHandOverItem item;
  item.What = TICHandOverItem::AddItem;
  item.Parent = parent;
  item.Record = record;
  // Clearing the flags makes a copied record enter as a fresh, undeleted item.
  item.Record.IsHeader = false;
  item.Record.Deleted = false;
  Post(std::move(item));
}

bool TInternetCleaner2::File_InUse(const QString& file) {
  // Asks for read and write with no sharing. Success means no other process holds the file, and
  // the handle is closed on return.
  const win::UniqueHandle h(CreateFileW(reinterpret_cast<LPCWSTR>(file.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h)
    return false;
  const DWORD error = GetLastError();
  // Any failure counts as in use, so the file is skipped. Failures other than a sharing or lock
  // violation also mark the search incomplete and are logged.
  if (error != DWORD(ERROR_SHARING_VIOLATION) && error != DWORD(ERROR_LOCK_VIOLATION)) {
    Search_Incomplete = true;
    win::DebugLine(QStringLiteral("***Cannot open %1 (error %2): not searched").arg(file).arg(error));
  }
  return true;
}

void TInternetCleaner2::Progress_Step() {
  Post(TICHandOverItem{});
}

// Sets the same incomplete flag as a skipped file, so the result shows that part of the data was
// not read.
void TInternetCleaner2::Note_DatabaseFailure(const QString& dbFile, const QString& what) {
  Search_Incomplete = true;
  win::DebugLine(dbFile.isEmpty() ? QStringLiteral("***Database failure: ") + what
                                  : QStringLiteral("***Database failure in %1: %2").arg(dbFile, what));
}

// ---- hand-over

void TInternetCleaner2::Post(TICHandOverItem&& item) {
  // On the owning thread the tree is changed at once. Other threads queue the item until
  // ApplyHandOver drains it there.
  if (OnOwningThread()) {
    Apply(item);
    return;
  }
  handOver_.Post(std::move(item));
}

void TInternetCleaner2::Flush_HandOver() { handOver_.Flush(); }

int TInternetCleaner2::ApplyHandOver() {
  // Applies every queued item and returns how many there were.
  return int(handOver_.DrainAll([this](TICHandOverItem& item) { Apply(item); }));
}

bool TInternetCleaner2::ApplyHandOver(std::chrono::steady_clock::time_point deadline) {
  // Applies queued items until the deadline.
  return handOver_.Drain([this](TICHandOverItem& item) { Apply(item); }, deadline);
}

TPumpedWorkerHooks TInternetCleaner2::HandOverHooks() {
  return ::HandOverHooks(handOver_, [this](TICHandOverItem& item) { Apply(item); });
}

void TInternetCleaner2::Apply(TICHandOverItem& item) {
  switch (item.What) {
    case TICHandOverItem::ProgressStep:
      if (OnProgressStep)
        OnProgressStep();
      break;
    case TICHandOverItem::AddItem: {
      if (!fTree)
        break;
      // Items come in runs under one header: resolve it once per run. Without a header the
      // item goes to the top level, and that answer holds while the top level still ends
      // with the item put there last (a header added since would end it).
      const bool sameParent =
          lastParent_.Browser == item.Parent.Browser && lastParent_.Category == item.Parent.Category;
      // The cached header is reused only for the same browser and category, and only while its
      // node is valid. A top-level run stays known only while its last item is still the last
      // top-level node.
      const bool known = sameParent && (lastHeader_ ? fTree->IsValid(lastHeader_)
                                                    : lastTopItem_ && fTree->GetLastChild(VNode{}) == lastTopItem_);
      if (!known) {
        lastHeader_ = Find_RootNode_ForBrowser(*fTree, item.Parent.Browser, item.Parent.Category);
        lastParent_ = item.Parent;
      }
      const VNode header = lastHeader_;
      const VNode node = fTree->AddChild(header);
      // Remembers the node only for top-level runs, which the check above tests.
      lastTopItem_ = header ? VNode{} : node;
      *RecordOf(*fTree, node) = std::move(item.Record);
      // New items start with a checkbox that is checked.
      fTree->SetCheckType(node, TCheckType::ctCheckBox);
      fTree->WriteCheckState(node, TCheckState::csCheckedNormal);
      break;
    }
    case TICHandOverItem::ItemDeleted:
      // A node removed from the tree since the deletion was posted is skipped.
      if (fTree && fTree->IsValid(item.Node))
        RecordOf(*fTree, item.Node)->Deleted = true;
      break;
  }
}

// ---- site names and trust list

QString TInternetCleaner2::Get_Final_Cookie(TBrowserType browser, TObjectType kind, const QString& hostOrPath) const {
  Q_UNUSED(browser);
  Q_UNUSED(kind);
  // Text without ":\" is a host and comes back unchanged.
  if (!hostOrPath.contains(QLatin1String(":\\")))
    return hostOrPath;
  // Only the site's own folder name counts, so that user or profile folders named like a
  // site cannot change the result.
  QString name = WithoutBackslash(hostOrPath);
  name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
  const QString upper = UpperCase_Ascii(name);
  for (const QString& prefix : {QStringLiteral("HTTPS_"), QStringLiteral("HTTP_")}) {
    const qsizetype at = upper.indexOf(prefix);
    if (at < 0)
      continue;
    QString site = name.mid(at + prefix.size());
    const qsizetype end = site.indexOf(QLatin1String("_0."));
    return end >= 0 ? site.left(end) : site;
  }
  // Otherwise the text after the last "+++" is the site. A name with neither pattern gives back
  // the whole input path.
  const qsizetype plus = name.lastIndexOf(QLatin1String("+++"));
  if (plus >= 0)
    return name.mid(plus + 3);
  return hostOrPath;
}

QString TInternetCleaner2::Normalize_CookieHost(const QString& host) {
  QString h = UpperCase_Ascii(host.trimmed());
  if (h.startsWith(QLatin1Char('.')))
    h.remove(0, 1);
  if (h.endsWith(QLatin1Char('/')))
    h.chop(1);
  if (h.startsWith(QLatin1String("WWW.")))
    h.remove(0, 4);
  return h;
}

bool TInternetCleaner2::is_TrustedCookie(const QString& host) const {
  const QString h = Normalize_CookieHost(host);
  // An exact match is found by binary search, which relies on Add_to_TrustedCookies keeping the
  // list sorted. Entries with wildcards are then tried one by one.
  if (std::binary_search(LIST_COOKIES_TRUST.cbegin(), LIST_COOKIES_TRUST.cend(), h))
    return true;
  for (const QString& entry : LIST_COOKIES_TRUST)
    if (::WildcardMatch(h, entry))
      return true;
  return false;
}

int TInternetCleaner2::Add_to_TrustedCookies(const QStringList& entries) {
  // Entries are normalised exactly like the hosts they are tested against, so that trusting
  // "www.example.com" protects the cookies of "example.com" and ".www.example.com".
  for (const QString& raw : entries) {
    const QString e = Normalize_CookieHost(raw);
    if (e.isEmpty())
      continue;
    // Sorted insert that skips duplicates, which keeps the binary search valid. The return value
    // is always 0.
    const auto at = std::lower_bound(LIST_COOKIES_TRUST.begin(), LIST_COOKIES_TRUST.end(), e);
    if (at == LIST_COOKIES_TRUST.end() || *at != e)
      LIST_COOKIES_TRUST.insert(at, e);
  }
  return 0;
}

void TInternetCleaner2::Clear_TrustedCookies() {
  LIST_COOKIES_TRUST.clear();
}

int TInternetCleaner2::Uncheck_Safe_Cookies_inTree() {
  if (!fTree)
    return 0;
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNext(n)) {
    const TInternetCleaner2NodeData* d = RecordOf(*fTree, n);
    if (!d || d->IsHeader || d->ObjectType != bo_Cookie || !VTreeStore::IsChecked(fTree->CheckState(n)))
      continue;
    // The host is the part of PathText after the first "@", without trailing backslash. Only
    // checked cookie items are tested.
    QString h = d->PathText;
    const qsizetype at = h.indexOf(QLatin1Char('@'));
    if (at >= 0)
      h = h.mid(at + 1);
    h = WithoutBackslash(h);
    if (!is_TrustedCookie(h))
      continue;
    fTree->WriteCheckState(n, TCheckState::csUncheckedNormal);
  }
  // The headers' boxes follow their items (a page's own count cache does the same).
  VTreeCounts(*fTree, ItemCountRules()).All();
  fTree->Invalidate();
  return 0;
}

// ---- counting

VTreeCounts::TRules TInternetCleaner2::ItemCountRules() {
  // Counts only non-header records, with their Size as the byte weight.
  return {[](const VTreeStore& s, VNode n) {
            const TInternetCleaner2NodeData* d = RecordOf(s, n);
            return d && !d->IsHeader;
          },
          [](const VTreeStore& s, VNode n) { return RecordOf(s, n)->Size; }};
}

template <class Visit>
void TInternetCleaner2::Walk_Items(VNode start, TBrowserType browser, TObjectType kind, Visit&& visit) const {
  if (!fTree)
    return;
  auto one = [&](VNode n) {
    const TInternetCleaner2NodeData* d = RecordOf(*fTree, n);
    if (d && !d->IsHeader && BrowserMatches(d->Browser, browser) && KindMatches(d->ObjectType, kind))
      visit(n, *d);
  };
  // With a start node only its direct children are visited; without one, the whole tree.
  if (start) {
    for (VNode c = fTree->GetFirstChild(start); c; c = fTree->GetNextSibling(c))
      one(c);
  } else {
    fTree->ForEach(one);
  }
}

// Returns the number of matching items; the checked count and bytes are returned through the
// references, which are zeroed first.
std::uint32_t TInternetCleaner2::Count_Objects(VNode start, TBrowserType browser, TObjectType kind,
                                               std::uint32_t& checkedCount, std::int64_t& checkedBytes) const {
  checkedCount = 0;
  checkedBytes = 0;
  std::uint32_t counted = 0;
  Walk_Items(start, browser, kind, [&](VNode n, const TInternetCleaner2NodeData& d) {
    ++counted;
    if (VTreeStore::IsChecked(fTree->CheckState(n))) {
      ++checkedCount;
      checkedBytes += d.Size;
    }
  });
  return counted;
}

// Returns the same number it writes to totalCount.
std::uint32_t TInternetCleaner2::Count_Objects_IgnoreChecked(VNode start, TBrowserType browser, TObjectType kind,
                                                             std::uint32_t& totalCount,
                                                             std::int64_t& totalBytes) const {
  totalCount = 0;
  totalBytes = 0;
  Walk_Items(start, browser, kind, [&](VNode, const TInternetCleaner2NodeData& d) {
    ++totalCount;
    totalBytes += d.Size;
  });
  return totalCount;
}

// Works on any tree passed in. Headers are never counted, and checkedOnly limits the count to
// checked items.
std::uint32_t TInternetCleaner2::Count_Objects_without_Headers(const VTreeStore& tree, TBrowserType browser,
                                                               bool checkedOnly) {
  std::uint32_t n = 0;
  tree.ForEach([&](VNode node) {
    const TInternetCleaner2NodeData* d = RecordOf(tree, node);
    if (d && !d->IsHeader && BrowserMatches(d->Browser, browser) &&
        (!checkedOnly || VTreeStore::IsChecked(tree.CheckState(node))))
      ++n;
  });
  return n;
}

// ---- icons, sorting, drawing

namespace {
int BrowserIconIndex(TBrowserType b) {
  switch (b) {
    // Indexes into ImageList_FixedIcons, which ItemIcon uses for items of these browsers.
    case bt_FireFox:
      return 2;
    case bt_Chrome:
      return 4;
    case bt_EdgeChrome:
      return 7;
    default:
      return -1;
  }
}
}  // namespace

void TInternetCleaner2::Add_Images_To_ImagelistInternal_afterSearch() {
  // Rebuilds the icon list after each search, so indexes from an earlier search are not reused.
  FImageList_internal.clear();
  if (!fTree)
    return;
  QHash<QString, int> byExtension;
  fTree->ForEach([&](VNode n) {
    TInternetCleaner2NodeData* d = RecordOf(*fTree, n);
    if (!d)
      return;
    // Every index is reset first. Headers and items of browsers with a fixed icon keep -1 in
    // ImageIndex.
    d->ImageIndex = -1;
    if (d->IsHeader || BrowserIconIndex(d->Browser) >= 0)
      return;
    // One shell icon is fetched per uppercase extension, and items with that extension share its
    // index.
    const QString ext = UpperCase_Ascii(::TextAfterLastChar(d->Name, QLatin1Char('.')));
    auto it = byExtension.find(ext);
    if (it == byExtension.end()) {
      FImageList_internal.append(Get_ShellIcon_ForExtension(QStringLiteral("x.") + ext, false));
      it = byExtension.insert(ext, static_cast<int>(FImageList_internal.size() - 1));
    }
    d->ImageIndex = it.value();
  });
}

int TInternetCleaner2::DefaultEvent_CompareNodes(const VTreeStore& tree, VNode a, VNode b, int column) {
  const TInternetCleaner2NodeData* x = RecordOf(tree, a);
  const TInternetCleaner2NodeData* y = RecordOf(tree, b);
  if (!x || !y)
    return 0;
  switch (column) {
    case 0:
      return CompareUpper(x->Name, y->Name);
    case 1:
      return CompareUpper(x->PathText, y->PathText);
    case 2:
      // Sizes compare numerically. Any unknown column gives equal, which leaves the order as it
      // is.
      return x->Size < y->Size ? -1 : (x->Size == y->Size ? 0 : 1);
    default:
      return 0;
  }
}

const QIcon* TInternetCleaner2::ItemIcon(const TInternetCleaner2NodeData& d) const {
  if (d.IsHeader)
    return nullptr;
  const int fixed = BrowserIconIndex(d.Browser);
  const QList<QIcon>& list = fixed >= 0 ? ImageList_FixedIcons : FImageList_internal;
  const int index = fixed >= 0 ? fixed : d.ImageIndex;
  // An index outside the chosen list gives no icon rather than a wrong one.
  return index >= 0 && index < list.size() ? &list.at(index) : nullptr;
}
