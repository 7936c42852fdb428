#pragma once
// The jump-list engine: what the user opened recently, per application, from the jump-list
// files of Windows and the links of the Recent folder, into a tree it does not own. The
// application of a jump-list file is named from its AppID: a table of well-known ones, else
// CRC-64 hashes of the executables of registered file types and installed packaged apps.
// Everything runs on the main thread.
#include "platform/model/vtree_store.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;
struct TJumpListSearchIndex;

// The record of every node of the jump-list tree; the start page and the global search read it.
struct TJumpListNodeData {
  QString App;                   // application name; "recent folder" for links of the Recent folder (column 0)
  QString Path;                  // the opened file, folder or other object as stored (column 1)
  std::int64_t AccessCount = 0;  // uses; 0 for Recent-folder links (column 2)
  QString UserName;              // the user name given to the search (column 4)
  double LastAccess = 0;         // local date-time (days since 1899-12-30); 0 = none (column 3)
};

// One executable of the hash list. Texts hold at most 256 characters (longer ones are cut).
struct THashListEntry {
  std::uint64_t CRC64 = 0;       // CRC64_for_JumpLists of NormalizedPath
  bool DescriptionRead = false;  // Description is final (packaged apps from the start)
  QString exePath;               // full path, upper-cased, without quotes
  QString NormalizedPath;        // App_Hashes_NormalizePath of exePath
  QString Description;           // the name: file-type key or display name, then the file's description
};
using PHashListEntry = THashListEntry*;

inline constexpr int kHashListTextLength = 256;
inline const QString kRecentFolderApp = QStringLiteral("recent folder");

class TJumpList {
 public:
  explicit TJumpList(VTreeStore* tree);
  virtual ~TJumpList();
  TJumpList(const TJumpList&) = delete;
  TJumpList& operator=(const TJumpList&) = delete;

  // Jump-list files plus Recent links found by the last Search_all (the delete's progress maximum).
  std::uint32_t LAST_SEARCH_TOTAL_FILES = 0;
  bool FLAG_SHOW_FILES = true;            // paths with ":\" whose last part has a "."
  bool FLAG_SHOW_FOLDERS = true;          // paths with ":\" whose last part has none
  bool FLAG_SHOW_OTHER = false;           // paths without ":\"
  bool FLAG_SHOW_UNKNOWN_ONLY = false;    // entries of unknown applications
  bool FLAG_FILTER_QUICKACCESS = true;    // Quick Access entries already listed for the user
  bool FLAG_FILTER_RECENTFOLDER = true;   // Recent links whose target is already listed for the user
  // Built by each Search_all that finds jump-list files; owned with its entries.
  std::vector<std::unique_ptr<THashListEntry>> HashList;

  // The jump-list and Recent items of one user (empty: the console user, as for the activity engine).
  void Search_all(const QString& UserName);
  // The entries of one jump-list file, named `GUID` (the application name).
  void Search_File(const QString& FileName, const QString& GUID, bool is_QuickAccess, const QString& UserName);
  // Sends the user's jump-list files and Recent links to the Recycle Bin; failures add to
  // `Errors`. `ProgressBar`: any object with "value" and "maximum" properties, or null.
  void Delete_all(int& Errors, QObject* ProgressBar, const QString& UserName);
  // Deletes the Recent-folder rows of one account (empty: the console user); how many.
  int Remove_RecentFiles_from_Tree(const QString& UserName);

  // ---- application names
  QString AppIdToName(const QString& AppID);
  static std::uint64_t CRC64_for_JumpLists(const void* Buffer, std::size_t Length);
  static std::uint64_t CRC64_of_Path(const QString& normalizedPath);
  static QString App_Hashes_NormalizePath(const QString& uppedFullPath);
  PHashListEntry App_Hashes_Find_FullPath(const QString& uppedFullPath) const;
  void App_Hashes_Init();
  void App_Hashes_Init_Apps();

  // ---- sorting (the page draws the rows: windows/ui/JumpList_Rows.h)
  static int DefaultEvent_CompareNodes(const VTreeStore& tree, VNode a, VNode b, int column);

 private:
  void Add_Entry(const QString& path, std::int64_t count, bool isQuickAccess, const QString& user,
                 const QString& app, std::uint64_t fileTime);
  bool Listed(const QString& path, const QString& user, bool recentOnly) const;
  void AddNode(TJumpListNodeData&& d);
  void Search_RecentFolder(const QString& roaming, const QString& UserName);
  void Pump();

  VTreeStore* fTree;
  std::unique_ptr<TJumpListSearchIndex> index_;  // only while Search_all runs
};

// Whether a path is shown by kind: files, folders and other objects (the first three filters).
bool JumpList_ShownByKind(const QString& path, bool files, bool folders, bool other);
