#pragma once
// Small pieces the Firefox and Chromium finders share.
#include "browsers/nogui_IC2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QHash>
#include <QString>

namespace ic_finder {

enum ScanFlags : unsigned {
  Flat = 0,
  Deep = 1,      // into every subfolder whose name does not begin with "."
  InUse = 2,     // every file gets the in-use check
  Counted = 4,   // Stat_ScannedFolders grows when the folder exists
};

// Lists the files of `folder` (with trailing "\") that match `mask`; returns how many were added.
inline int ListFolder(TInternetCleaner2& IC, const TICParent& header, TBrowserType browser, TObjectType kind,
                      const QString& folder, const QString& mask, unsigned flags, const QString& site = {}) {
  if (!win::DirectoryExists(folder))
    return 0;
  if (flags & Counted)
    ++IC.Stat_ScannedFolders;
  int count = 0;
  IC.Add_FilesFromDir(folder, mask, header, browser, kind, (flags & Deep) != 0, (flags & InUse) != 0, count, site);
  return count;
}

// One file, listed when it exists and is not locked.
inline int ListFile(TInternetCleaner2& IC, const TICParent& header, TBrowserType browser, TObjectType kind,
                    const QString& file) {
  return IC.Add_File_To_Tree(header, file, -1, browser, kind, true) ? 1 : 0;
}

// A database the finders may read: it exists and no process holds it (a running browser).
inline bool ReadableDatabase(TInternetCleaner2& IC, const QString& file) {
  if (!win::FileExists(file))
    return false;
  if (IC.File_InUse(file)) {
    win::DebugLine(QStringLiteral("**Database in use, skipped: ") + file);
    return false;
  }
  return true;
}

// The host of a cookie row: its host column without one leading ".".
inline QString RowHost(const QString& hostColumn) {
  return hostColumn.startsWith(QLatin1Char('.')) ? hostColumn.mid(1) : hostColumn;
}

// The texts one database's cookie rows share, made once per distinct host column (a database
// holds many rows per host): the host, shown and kept as the site, and the database texts.
class TRowHosts {
 public:
  struct Host {
    TInternetCleaner2NodeData Texts;   // PathText the host; database and site texts set
    bool Trusted = false;              // its site is on the trust list
  };
  TRowHosts(TInternetCleaner2& IC, TBrowserType browser, const QString& dbFile, const QString& table,
            const QString& keyColumn)
      : ic_(IC), browser_(browser), dbFile_(dbFile), table_(table), keyColumn_(keyColumn) {}

  const Host& Of(const QString& hostColumn) {
    auto it = hosts_.constFind(hostColumn);
    if (it == hosts_.constEnd()) {
      Host h;
      h.Texts.PathText = RowHost(hostColumn);
      const QString site = ic_.Get_Final_Cookie(browser_, bo_Cookie, h.Texts.PathText);
      h.Trusted = ic_.is_TrustedCookie(site);
      h.Texts.SetDatabase(dbFile_, table_, keyColumn_);
      h.Texts.SetSite(site);
      it = hosts_.insert(hostColumn, h);
    }
    return it.value();
  }

 private:
  TInternetCleaner2& ic_;
  TBrowserType browser_;
  QString dbFile_, table_, keyColumn_;
  QHash<QString, Host> hosts_;
};

// A cookie row item: shown by `shown` (its ID or creation time) and host, deleted by `key`;
// its size is an estimate in characters.
inline TInternetCleaner2NodeData CookieRow(TBrowserType browser, const TRowHosts::Host& host, const QString& key,
                                           const QString& shown, const QString& name, const QString& value) {
  TInternetCleaner2NodeData d;
  d.Browser = browser;
  d.ObjectType = bo_Cookie;
  d.Size = host.Texts.PathText.size() + name.size() + value.size() + 21;
  d.Name = shown;
  d.PathText = host.Texts.PathText;
  d.ShareTextsOf(host.Texts);
  d.SetKeyValue(key);
  return d;
}

}  // namespace ic_finder
