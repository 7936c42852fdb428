#pragma once
// The enumerations and the node record of the internet-trace trees. The start page and the
// global search read the record directly: the fields keep this order and meaning.
#include <QString>

#include <cstdint>

enum TBrowserType : std::uint8_t {
  bt_ie = 0,
  bt_opera = 1,
  bt_Opera2024 = 2,
  bt_FireFox = 3,
  bt_Chrome = 4,
  bt_Edge = 5,
  bt_EdgeChrome = 6,
  bt_Any = 7,
};

enum TObjectType : std::uint8_t {
  bo_Cache = 0,
  bo_Cookie = 1,
  bo_CookieHTML5 = 2,
  bo_History = 3,
  bo_DownloadHistory = 4,
  bo_IE_TypedURLs = 5,
  bo_FormData = 6,
  bo_Passwords = 7,
  bo_Session = 8,
  bo_Other = 9,
  bo_Any = 10,
};

struct TInternetCleaner2NodeData {
  TBrowserType Browser = bt_ie;
  TObjectType ObjectType = bo_Cache;
  std::int64_t Size = 0;          // bytes; an estimate for a cookie row; 0 for tables and headers
  bool Deleted = false;
  std::int32_t ImageIndex = 0;    // per-extension icon, -1 for none
  QString Name;                   // column 0: file name, key value of a row, caption of a table
  QString PathText;               // column 1: folder (no trailing "\"), host, or row count and unit
  QString FullFileName;           // file items only
  std::uint64_t FileDevice = 0;   // file items: the file the search saw (0, 0: not known);
  std::uint64_t FileInode = 0;    // a delete refuses a path that names another file by then
  QString Site;                   // cookie and site-data items: the trust-list key
  QString DBFile;                 // row and whole-table items
  QString DBTable;
  QString KeyColumn;              // "ID" (Firefox) or "rowid" (Chromium)
  QString KeyValue;               // row items only
  bool IsHeader = false;
  std::int32_t HeaderIcon = 0;
  QString HeaderText1;
  QString HeaderText2;
};

enum class TICItemKind : std::uint8_t { Header, File, Row, Table, None };

inline TICItemKind ItemKindOf(const TInternetCleaner2NodeData& d) {
  if (d.IsHeader)
    return TICItemKind::Header;
  if (!d.DBFile.isEmpty() && !d.DBTable.isEmpty())
    return d.KeyValue.isEmpty() ? TICItemKind::Table : TICItemKind::Row;
  if (d.DBFile.isEmpty() && d.DBTable.isEmpty() && d.KeyValue.isEmpty() && !d.FullFileName.isEmpty())
    return TICItemKind::File;
  return TICItemKind::None;
}

// Where a finder's item belongs: the header of that browser and category. The owning thread
// resolves it to a node (Find_RootNode_ForBrowser); in a tree without headers items go to the
// top level.
struct TICParent {
  TBrowserType Browser = bt_Any;
  TObjectType Category = bo_Any;
};
