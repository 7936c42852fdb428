#pragma once
// The enumerations and the node record of the internet-trace trees. The start page and the
// global search read the record directly: its fields, FullFileName() and the database
// accessors are the one way to read each of them.
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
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

// The database a row or whole-table item lives in. Rows of one table share one of these.
struct TICDatabaseRef : QSharedData {
  QString File;
  QString Table;
  QString KeyColumn;
};

// The painted texts and icon of a header row (few headers per tree: not kept in every item).
struct TICHeaderTexts : QSharedData {
  QString Text1;
  QString Text2;
  int Icon = 0;
};

// Compact by design (a search may hold 300,000 of them): a file item keeps its folder
// (PathText, one text shared by the folder's items) and its name, and derives its full name;
// row items share their database texts; header texts sit apart.
struct TInternetCleaner2NodeData {
  TBrowserType Browser = bt_ie;
  TObjectType ObjectType = bo_Cache;
  // One byte of flags: with the two above and ImageIndex the record's head fills 8 bytes.
  bool Deleted : 1 = false;
  bool IsHeader : 1 = false;
  bool IsFile : 1 = false;        // a file item: FullFileName() names it
  std::int32_t ImageIndex = 0;    // per-extension icon, -1 for none
  std::int64_t Size = 0;          // bytes; an estimate for a cookie row; 0 for tables and headers
  QString Name;                   // column 0: file name, key value of a row, caption of a table
  QString PathText;               // column 1: folder (no trailing "\"), host, or row count and unit
  QString Site;                   // cookie and site-data items: the trust-list key
  QString KeyValue;               // row items only
  std::uint64_t FileDevice = 0;   // file items: the file the search saw (0, 0: not known);
  std::uint64_t FileInode = 0;    // a delete refuses a path that names another file by then

  // File items: PathText + "\" + Name, or the name alone when it has no folder (PathText then
  // empty or the name itself); else empty.
  QString FullFileName() const;
  // Makes this a file item for the full Windows name `file`.
  void SetFile(const QString& file);
  // Row and whole-table items: the database file, its table and the key column ("ID" for
  // Firefox, "rowid" for Chromium); empty texts for other items.
  const QString& DBFile() const { return db_ ? db_->File : EmptyText(); }
  const QString& DBTable() const { return db_ ? db_->Table : EmptyText(); }
  const QString& KeyColumn() const { return db_ ? db_->KeyColumn : EmptyText(); }
  void SetDatabase(const QString& file, const QString& table, const QString& keyColumn = {});
  // Headers: the two texts their row paints and its icon (-1 for none).
  const QString& HeaderText1() const { return header_ ? header_->Text1 : EmptyText(); }
  const QString& HeaderText2() const { return header_ ? header_->Text2 : EmptyText(); }
  int HeaderIcon() const { return header_ ? header_->Icon : 0; }
  void SetHeaderTexts(const QString& text1, const QString& text2, int icon = 0);

 private:
  static const QString& EmptyText();
  QExplicitlySharedDataPointer<const TICDatabaseRef> db_;
  QExplicitlySharedDataPointer<const TICHeaderTexts> header_;
};

enum class TICItemKind : std::uint8_t { Header, File, Row, Table, None };

inline TICItemKind ItemKindOf(const TInternetCleaner2NodeData& d) {
  if (d.IsHeader)
    return TICItemKind::Header;
  if (!d.DBFile().isEmpty() && !d.DBTable().isEmpty())
    return d.KeyValue.isEmpty() ? TICItemKind::Table : TICItemKind::Row;
  if (d.IsFile && d.DBFile().isEmpty() && d.DBTable().isEmpty() && d.KeyValue.isEmpty() && !d.Name.isEmpty())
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
