#pragma once
// The enumerations and the node record of the internet-trace trees. The start page and the
// global search read the record directly: its fields, FullFileName() and the accessors
// (database, site, key) are the one way to read each of them.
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

// The texts a row, whole-table or site-data item shares with its neighbours: the database and
// table it lives in, and the site it belongs to. Rows of one table and host share one of these.
struct TICDatabaseRef : QSharedData {
  QString File;
  QString Table;
  QString KeyColumn;
  QString Site;
  QString KeyText;   // a row's key when it is no plain number (then this ref is the row's own)
};

// The painted texts and icon of a header row (few headers per tree: not kept in every item).
struct TICHeaderTexts : QSharedData {
  QString Text1;
  QString Text2;
  int Icon = 0;
};

// Compact by design (a search may hold 300,000 of them): a file item keeps its folder
// (PathText, one text shared by the folder's items) and its name, and derives its full name;
// row items share their database texts and site, and keep a numeric key in place; header
// texts sit apart.
struct TInternetCleaner2NodeData {
  TBrowserType Browser = bt_ie;
  TObjectType ObjectType = bo_Cache;
  // One byte of flags: with the two above and ImageIndex the record's head fills 8 bytes.
  bool Deleted : 1 = false;
  bool IsHeader : 1 = false;
  bool IsFile : 1 = false;        // a file item: FullFileName() names it
 private:
  std::uint8_t key_ : 2 = 0;      // kNoKey, kNumberKey (in id_[0]) or kTextKey (in the shared texts)

 public:
  std::int32_t ImageIndex = 0;    // per-extension icon, -1 for none
  std::int64_t Size = 0;          // bytes; an estimate for a cookie row; 0 for tables and headers
  QString Name;                   // column 0: file name, key value of a row, caption of a table
  QString PathText;               // column 1: folder (no trailing "\"), host, or row count and unit

  // File items: PathText + "\" + Name, or the name alone when it has no folder (PathText then
  // empty or the name itself); else empty.
  QString FullFileName() const;
  // Makes this a file item for the full Windows name `file`.
  void SetFile(const QString& file);
  // File items: the file the search saw (0, 0: not known); a delete refuses a path that names
  // another file by then.
  std::uint64_t FileDevice() const { return key_ == kNoKey ? id_[0] : 0; }
  std::uint64_t FileInode() const { return key_ == kNoKey ? id_[1] : 0; }
  void SetFileIdentity(std::uint64_t device, std::uint64_t inode);
  // Row items: the key the row is deleted by (empty for other items).
  QString KeyValue() const;
  bool HasKey() const { return key_ != kNoKey; }
  // The key as a number when it reads as one (as SQLite should bind it).
  bool KeyNumber(std::int64_t* key) const;
  void SetKeyValue(const QString& key);
  // Row and whole-table items: the database file, its table and the key column ("ID" for
  // Firefox, "rowid" for Chromium); empty texts for other items.
  const QString& DBFile() const { return db_ ? db_->File : EmptyText(); }
  const QString& DBTable() const { return db_ ? db_->Table : EmptyText(); }
  const QString& KeyColumn() const { return db_ ? db_->KeyColumn : EmptyText(); }
  void SetDatabase(const QString& file, const QString& table, const QString& keyColumn = {});
  // Cookie and site-data items: the trust-list key.
  const QString& Site() const { return db_ ? db_->Site : EmptyText(); }
  void SetSite(const QString& site);
  // Gives this record the database, site and key texts of `other` (rows of one table and host
  // share them).
  void ShareTextsOf(const TInternetCleaner2NodeData& other) { db_ = other.db_; }
  // Headers: the two texts their row paints and its icon (-1 for none).
  const QString& HeaderText1() const { return header_ ? header_->Text1 : EmptyText(); }
  const QString& HeaderText2() const { return header_ ? header_->Text2 : EmptyText(); }
  int HeaderIcon() const { return header_ ? header_->Icon : 0; }
  void SetHeaderTexts(const QString& text1, const QString& text2, int icon = 0);

 private:
  enum : std::uint8_t { kNoKey, kNumberKey, kTextKey };
  static const QString& EmptyText();
  // The shared texts with these fields, the last ones made on this thread when they match.
  void SetTexts(const QString& file, const QString& table, const QString& keyColumn, const QString& site,
                const QString& keyText);
  std::uint64_t id_[2] = {0, 0};   // file items: device and inode; rows: [0] the numeric key
  QExplicitlySharedDataPointer<const TICDatabaseRef> db_;
  QExplicitlySharedDataPointer<const TICHeaderTexts> header_;
};

enum class TICItemKind : std::uint8_t { Header, File, Row, Table, None };

inline TICItemKind ItemKindOf(const TInternetCleaner2NodeData& d) {
  if (d.IsHeader)
    return TICItemKind::Header;
  if (!d.DBFile().isEmpty() && !d.DBTable().isEmpty())
    return d.HasKey() ? TICItemKind::Row : TICItemKind::Table;
  if (d.IsFile && d.DBFile().isEmpty() && d.DBTable().isEmpty() && !d.HasKey() && !d.Name.isEmpty())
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
