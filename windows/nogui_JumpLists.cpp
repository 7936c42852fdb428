#include "windows/nogui_JumpLists.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/objidl.h"
#include "platform/win/paths.h"
#include "platform/win/taskschd.h"  // CoInitialize
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_Activity_util.h"
#include "windows/nogui_JumpLists_destlist.h"
#include "windows/nogui_ShellLink.h"

#include <QDateTime>
#include <QSet>

#include <limits>

namespace {

const QString kQuickAccessAppId = QStringLiteral("5f7b5f1e01b83767");
const QString kJumpListMask = QStringLiteral("*.automaticDestinations-ms");
constexpr qsizetype kJumpListSuffix = 25;  // ".automaticDestinations-ms"
// A DestList holds one entry per opened object; a stream beyond this is no jump list.
constexpr std::uint64_t kMaxDestList = 64ull * 1024 * 1024;

const TJumpListNodeData* RecordOf(const VTreeStore& tree, VNode node) {
  return tree.GetNodeData<TJumpListNodeData>(node);
}

QString AutomaticDestinationsFolder(const QString& roaming) {
  return roaming + QStringLiteral("Microsoft\\Windows\\Recent\\AutomaticDestinations\\");
}

QString RecentFolder(const QString& roaming) { return roaming + QStringLiteral("Microsoft\\Windows\\Recent\\"); }

QString Key(const QString& path, const QString& user) { return path + QChar(0) + user; }

// A FILETIME as local date-time: 0 for none, the current time when it is out of range.
double LastAccessFromFileTime(std::uint64_t fileTime) {
  if (fileTime == 0)
    return 0;
  if (fileTime > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
  return Activity_FileTimeToLocal(std::int64_t(fileTime));
}

void SetProgress(QObject* bar, const char* property, int value) {
  if (bar)
    bar->setProperty(property, value);
}

void StepProgress(QObject* bar) {
  if (bar)
    bar->setProperty("value", bar->property("value").toInt() + 1);
}

}  // namespace

// Which (path, user) pairs the tree holds, during one search: the tree is not scanned per entry.
struct TJumpListSearchIndex {
  QSet<QString> any, recent;
};

bool JumpList_ShownByKind(const QString& path, bool files, bool folders, bool other) {
  const bool local = path.contains(QLatin1String(":\\"));
  const bool dot = TextAfterLastChar(path, u'\\').contains(u'.');
  return (files && local && dot) || (folders && local && !dot) || (other && !local);
}

TJumpList::TJumpList(VTreeStore* tree) : fTree(tree) {
  if (fTree) {
    fTree->SetRecordType<TJumpListNodeData>();
    fTree->OnCompareNodes = &TJumpList::DefaultEvent_CompareNodes;
  }
}

TJumpList::~TJumpList() = default;

void TJumpList::Pump() { ProcessEventsOnMainThread(); }

void TJumpList::AddNode(TJumpListNodeData&& d) {
  if (index_) {
    index_->any.insert(Key(d.Path, d.UserName));
    if (d.App == kRecentFolderApp)
      index_->recent.insert(Key(d.Path, d.UserName));
  }
  const VNode node = fTree->AddChild();
  if (TJumpListNodeData* rec = fTree->GetNodeData<TJumpListNodeData>(node))
    *rec = std::move(d);
}

bool TJumpList::Listed(const QString& path, const QString& user, bool recentOnly) const {
  if (index_)
    return (recentOnly ? index_->recent : index_->any).contains(Key(path, user));
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNext(n))
    if (const TJumpListNodeData* d = RecordOf(*fTree, n);
        d && d->Path == path && d->UserName == user && (!recentOnly || d->App == kRecentFolderApp))
      return true;
  return false;
}

void TJumpList::Search_all(const QString& UserName) {
  LAST_SEARCH_TOTAL_FILES = 0;
  if (!fTree)
    return;
  const VTreeUpdate update(*fTree);
  // Nodes of earlier searches (other users) count as listed as well.
  auto index = std::make_unique<TJumpListSearchIndex>();
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNext(n))
    if (const TJumpListNodeData* d = RecordOf(*fTree, n)) {
      index->any.insert(Key(d->Path, d->UserName));
      if (d->App == kRecentFolderApp)
        index->recent.insert(Key(d->Path, d->UserName));
    }
  index_ = std::move(index);

  const QString roaming = Activity_RoamingFolder(UserName);
  if (!roaming.isEmpty()) {
    const QString root = win::WithBackslash(roaming);
    QStringList files;
    ListFilesFastUpper(AutomaticDestinationsFolder(root), kJumpListMask, files);
    if (!files.isEmpty()) {
      LAST_SEARCH_TOTAL_FILES += std::uint32_t(files.size());
      App_Hashes_Init();
    }
    QString quickFile, quickName;
    for (const QString& file : std::as_const(files)) {
      const QString name = TextAfterLastChar(file, u'\\');
      QString appId = name.left(std::max<qsizetype>(0, name.size() - kJumpListSuffix));
      if (appId.size() == 15)
        appId.prepend(u'0');
      if (appId.toLower() == kQuickAccessAppId) {
        quickFile = file;
        quickName = AppIdToName(appId);
        continue;
      }
      Search_File(file, AppIdToName(appId), false, UserName);
      Pump();
    }
    // Last, so that its entries meet what the applications' own lists hold.
    if (!quickFile.isEmpty()) {
      Search_File(quickFile, quickName, true, UserName);
      Pump();
    }
    Search_RecentFolder(root, UserName);
  }
  index_.reset();
}

void TJumpList::Search_RecentFolder(const QString& root, const QString& UserName) {
  const QString folder = RecentFolder(root);
  win::DebugLine(QStringLiteral("Folder=") + folder);
  QStringList links;
  ListFiles(folder, QStringLiteral("*.lnk"), links);
  LAST_SEARCH_TOTAL_FILES += std::uint32_t(links.size());
  for (const QString& link : std::as_const(links)) {
    Pump();
    QString target, display;
    bool hadIdList = false;
    if (!ResolveShellLink(link, target, display, hadIdList))
      continue;
    if (target.isEmpty() && hadIdList)
      target = display;
    if (target.contains(u'~'))
      target = Expand_LongPathName(target);
    if (target.isEmpty())
      continue;
    const bool listed =
        Listed(target, UserName, true) || (FLAG_FILTER_RECENTFOLDER && Listed(target, UserName, false));
    const bool shown =
        !FLAG_SHOW_UNKNOWN_ONLY && JumpList_ShownByKind(target, FLAG_SHOW_FILES, FLAG_SHOW_FOLDERS, FLAG_SHOW_OTHER);
    if (!shown || listed)
      continue;
    TJumpListNodeData d;
    d.App = kRecentFolderApp;
    d.UserName = UserName;
    d.AccessCount = 0;
    d.Path = target;
    d.LastAccess = DateTimeFromQDateTime(GetFileModifiedTime(link));
    AddNode(std::move(d));
  }
}

void TJumpList::Search_File(const QString& FileName, const QString& GUID, bool is_QuickAccess,
                            const QString& UserName) {
  if (!fTree || !win::FileExists(FileName))
    return;
  const HRESULT com = CoInitialize(nullptr);
  QByteArray stream;
  bool read = false;
  IStorage* storage = nullptr;
  if (StgOpenStorageEx(reinterpret_cast<LPCWSTR>(FileName.utf16()), STGM_READ | STGM_SHARE_DENY_WRITE,
                       STGFMT_STORAGE, 0, nullptr, nullptr, IID_IStorage,
                       reinterpret_cast<void**>(&storage)) != S_OK || !storage) {
    win::DebugLine(QStringLiteral("*** OpenStorageEx failed = ") + FileName);
  } else {
    IStream* destList = nullptr;
    if (storage->OpenStream(u"destlist", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &destList) != S_OK ||
        !destList) {
      win::DebugLine(QStringLiteral("*** OpenStream failed!"));
    } else {
      STATSTG stat;
      if (destList->Stat(&stat, STATFLAG_NONAME) == S_OK && stat.type == STGTY_STREAM &&
          stat.cbSize.QuadPart > 152 && stat.cbSize.QuadPart <= kMaxDestList) {
        stream.resize(qsizetype(stat.cbSize.QuadPart));
        ULONG got = 0;
        read = destList->Read(stream.data(), ULONG(stream.size()), &got) == S_OK && got == ULONG(stream.size());
        if (!read)
          win::DebugLine(QStringLiteral("*** ReadStream failed!"));
      }
      destList->Release();
    }
    storage->Release();
  }
  if (SUCCEEDED(com))
    CoUninitialize();
  if (!read)
    return;
  for (const TDestListEntry& e : ParseDestList(stream))
    Add_Entry(e.Path, e.AccessCount, is_QuickAccess, UserName, GUID, e.LastAccess);
}

void TJumpList::Add_Entry(const QString& path, std::int64_t count, bool isQuickAccess, const QString& user,
                          const QString& app, std::uint64_t fileTime) {
  bool shown = JumpList_ShownByKind(path, FLAG_SHOW_FILES, FLAG_SHOW_FOLDERS, FLAG_SHOW_OTHER) ||
               (FLAG_SHOW_UNKNOWN_ONLY && app == MESSAGE_UNKNOWN);
  // A Dropbox folder at a drive root ("X:\Dropbox...").
  if (UpperCase_Ascii(path).mid(1, 9) == QLatin1String(":\\DROPBOX"))
    shown = false;
  if (shown && isQuickAccess && FLAG_FILTER_QUICKACCESS && Listed(path, user, false))
    shown = false;
  if (!shown)
    return;
  TJumpListNodeData d;
  d.App = app;
  d.UserName = user;
  d.Path = path;
  d.AccessCount = count;
  d.LastAccess = LastAccessFromFileTime(fileTime);
  AddNode(std::move(d));
}

void TJumpList::Delete_all(int& Errors, QObject* ProgressBar, const QString& UserName) {
  SetProgress(ProgressBar, "value", 0);
  SetProgress(ProgressBar, "maximum", int(std::min<std::uint32_t>(LAST_SEARCH_TOTAL_FILES, INT32_MAX)));
  Pump();
  const QString roaming = Activity_RoamingFolder(UserName);
  if (roaming.isEmpty())
    return;
  const QString root = win::WithBackslash(roaming);
  const QString folder = AutomaticDestinationsFolder(root);
  // Windows may write a list again while it goes; later passes take what came back. A file that
  // stays in use through every pass is one failure, not one per pass.
  QSet<QString> failed;
  QStringList lastFailed;
  for (int pass = 0; pass < 4; ++pass) {
    QStringList files;
    ListFiles(folder, kJumpListMask, files);
    if (files.isEmpty())
      break;
    for (const QString& file : std::as_const(files)) {
      if (win::FileExists(file) && !RecycleFile_Silent(file)) {
        if (!failed.contains(file.toUpper())) {
          failed.insert(file.toUpper());
          lastFailed.append(file);
        }
      }
      if (pass == 0)
        StepProgress(ProgressBar);
      Pump();
    }
    Pump();
    Sleep(200);
  }
  for (const QString& file : std::as_const(lastFailed))
    if (win::FileExists(file))
      ++Errors;

  const QString recent = RecentFolder(root);
  win::DebugLine(QStringLiteral("Recent-Folder=") + recent);
  QStringList links;
  ListFiles(recent, QStringLiteral("*.lnk"), links);
  for (const QString& link : std::as_const(links)) {
    if (!RecycleFile_Silent(link))
      ++Errors;
    StepProgress(ProgressBar);
    Pump();
  }

  Sleep(100);
  Pump();
  const QString quick = folder + kQuickAccessAppId + QStringLiteral(".automaticDestinations-ms");
  if (win::FileExists(quick))
    RecycleFile_Silent(quick);  // Explorer rewrites it as it goes; already counted above
}

int TJumpList::Remove_RecentFiles_from_Tree(const QString& UserName) {
  if (!fTree)
    return 0;
  QList<VNode> doomed;
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (const TJumpListNodeData* d = RecordOf(*fTree, n);
        d && d->App == kRecentFolderApp && Activity_SameAccount(d->UserName, UserName))
      doomed.append(n);
  if (doomed.isEmpty())
    return 0;
  const VTreeUpdate update(*fTree);
  for (VNode n : std::as_const(doomed))
    fTree->DeleteNode(n);
  return int(doomed.size());
}

int TJumpList::DefaultEvent_CompareNodes(const VTreeStore& tree, VNode a, VNode b, int column) {
  const TJumpListNodeData* x = RecordOf(tree, a);
  const TJumpListNodeData* y = RecordOf(tree, b);
  if (!x || !y)
    return 0;
  switch (column) {
    case 0: return CompareTextsNoCase(x->App, y->App);
    case 1: return CompareTextsNoCase(x->Path, y->Path);
    case 2: return CompareInt64s(x->AccessCount, y->AccessCount);
    case 3: return CompareDoubles(x->LastAccess, y->LastAccess);
    case 4: return CompareTextsNoCase(x->UserName, y->UserName);
    default: return 0;
  }
}

