/*
 * Finds the traces of a Chromium-style browser below its base folder B. Each Search_Chromium_*
 * function adds one category's files, folders or cookie rows to the result tree under Header and
 * returns how many it counted. The per-profile searches go through ForEachProfile, which takes its
 * names from Get_Chromium_Profiles and passes each existing folder as U, built as B + "User Data\"
 * + name. Cache, cookies, history, download history and passwords return 0 at once while the
 * browser runs; session and other search anyway, and form data never finds anything. Cookie rows
 * are read from SQLite opened read-only, keyed by rowid, and rows of trusted hosts are skipped.
 */
#include "browsers/nogui_IC2_Chromium.h"

#include "browsers/nogui_IC2_finderkit.h"
#include "platform/sqlite/SQLiteTable3.h"

using namespace ic_finder;


namespace {

// B must end in a backslash. The profile name is appended with none after it, so every per-profile
// suffix below starts with "\".
const QString kUserData = QStringLiteral("User Data\\");

// Runs `perProfile(U)` for every profile folder U (without trailing "\") of the browser that
// exists: a missing profile has nothing to find.
template <typename F>
int ForEachProfile(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, F perProfile) {
  // Get_Chromium_Profiles appends to this list and its returned count is not needed here.
  QStringList profiles;
  Get_Chromium_Profiles(Browser, IC, B, profiles);
  int added = 0;
  // "default" is listed without an existence check, so this test is what skips a missing default
  // profile.
  for (const QString& p : profiles)
    if (win::DirectoryExists(B + kUserData + p))
      added += perProfile(B + kUserData + p);
  return added;
}

}  // namespace

int Get_Chromium_Profiles(TBrowserType Browser, const TInternetCleaner2& IC, const QString& B, QStringList& List) {
  Q_UNUSED(Browser);
  const QString root = B + kUserData;
  // "default" is always a candidate, so with the flag off this is the only name.
  QStringList names = {QStringLiteral("default")};
  if (IC.FLAG_SEARCH_PROFILES_CHROME)
    for (int i = 1; i <= 49; ++i) {
      const QString name = QStringLiteral("Profile %1").arg(i);
      if (win::DirectoryExists(root + name))
        names << name;
    }
  // Disabling is asked with the full folder path, not with the bare name.
  for (const QString& n : names)
    if (!IC.is_ProfileDisabled(root + n))
      List << n;
  // List is not cleared first, so the count includes any names the caller had already put in it.
  return int(List.size());
}

int Add_Chromium_CookieRows(TBrowserType Browser, TInternetCleaner2& IC, const TICParent& Header,
                            const QString& Table, const QString& DBFile) {
  int added = 0;
  try {
    TSQLiteDatabase db(DBFile, TSQLiteOpenMode::ReadOnly);
    if (!db.TableExists(Table))
      return 0;
    // The creation time is shown, but the row is keyed by its rowid: creation times are not
    // unique, and a delete by one could take a trusted cookie along.
    const QString sql = QStringLiteral("SELECT HOST_KEY, CREATION_UTC, NAME, VALUE, rowid FROM ") +
                        TSQLiteDatabase::QuoteIdentifier(Table);
    // Host lookups and trust are answered per HOST_KEY by TRowHosts; the rowid column is named as
    // the key that a later delete will use.
    TRowHosts hosts(IC, Browser, DBFile, Table, QStringLiteral("rowid"));
    // Columns by index: 0 host, 1 creation time, 2 name, 3 value, 4 rowid.
    for (TSQLiteTable t = db.GetTable(sql); !t.Eof(); t.Next()) {
      const TRowHosts::Host& host = hosts.Of(t.FieldAsString(0));
      // Trusted rows count as scanned too, so this statistic can exceed the number of items added.
      ++IC.Stat_ScannedDBEntries;
      if (host.Trusted)
        continue;
      IC.Add_Record_To_Tree(Header, CookieRow(Browser, host, t.FieldAsString(4), t.FieldAsString(1),
                                              t.FieldAsString(2), t.FieldAsString(3)));
      ++added;
    }
  } catch (const ESQLiteException& e) {
    // Rows added before the failure stay in the tree and in the returned count.
    IC.Note_DatabaseFailure(DBFile, e.Message());
  }
  return added;
}

int Search_Chromium_Cache(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header) {
  if (IC.is_Browser_running(Browser))
    return 0;
  // Every cache folder is listed recursively and counted; only the file mask differs.
  const auto scan = [&](const QString& folder, const char* mask) {
    return ListFolder(IC, Header, Browser, bo_Cache, folder, QLatin1String(mask), Deep | Counted);
  };
  const QString root = B + kUserData;
  // These folders sit directly under "User Data" and are scanned once, not once per profile.
  int n = scan(root + QStringLiteral("ShaderCache\\GPUCache\\"), "*.*");
  n += scan(root + QStringLiteral("GrShaderCache\\GPUCache\\"), "*.*");
  n += scan(root + QStringLiteral("Nurturing\\"), "*-journal");
  n += scan(root, "*-journal");
  n += scan(root + QStringLiteral("System Profile\\Code Cache\\"), "*.*");
  struct Folder {
    const char* name;
    const char* mask;
  };
  // Each name starts with "\" because U has no trailing one. Items appear in the tree in this
  // table's order, so the null entry marks where the Storage\ext folders are scanned.
  static const Folder perProfile[] = {
      {"\\Cache\\", "*.*"},
      {"\\Code Cache\\", "*.*"},
      {"\\Local Storage\\", "*.localstorage-journal"},
      {"\\Local Storage\\", "http*.localstorage"},
      {"\\Local Storage\\leveldb\\", "*.*"},   // today's local storage
      {"\\Media Cache\\", "*.*"},
      {"\\GPUCache\\", "*.*"},
      {"\\Service Worker\\ScriptCache\\", "*.*"},
      {"\\Service Worker\\Database\\", "*.*"},
      {"\\Service Worker\\CacheStorage\\", "*.*"},
      {"\\File System\\", "*.*"},
      {"\\Jump List Icons\\", "*.tmp"},
      {"\\Jump List IconsOld\\", "*.tmp"},
      {nullptr, nullptr},   // Storage\ext\ (below)
      {"\\Platform Notifications\\", "*.*"},
      {"\\JumpListIconsMostVisited\\", "*.tmp"},
      {"\\JumpListIconsRecentClosed\\", "*.tmp"},
      {"\\JumpListIconsTopSites\\", "*.tmp"},
      {"\\Network\\", "*.tmp"},
      {"\\EdgeCoupons\\", "*.*"},
  };
  // Only existing profile folders reach this lambda; the sum over all profiles is added to the
  // shared-folder count.
  n += ForEachProfile(Browser, B, IC, [&](const QString& U) {
    int m = 0;
    for (const Folder& f : perProfile) {
      if (f.name) {
        m += scan(U + QLatin1String(f.name), f.mask);
        continue;
      }
      // Each subfolder of Storage\ext gets the three "def" folders scanned, so two subfolders mean
      // six scans.
      const QString ext = U + QStringLiteral("\\Storage\\ext\\");
      QStringList subs;
      ::ListFolders(ext, subs);
      for (const QString& s : subs)
        for (const char* def : {"\\def\\GPUCache\\", "\\def\\Code Cache\\", "\\def\\Platform Notifications\\"})
          m += scan(ext + s + QLatin1String(def), "*.*");
    }
    return m;
  });
  return n;
}

int Search_Chromium_Cookies(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                            const TICParent& Header) {
  if (IC.is_Browser_running(Browser))
    return 0;
  // Both cookie locations are read, so a profile that still has the old file next to the Network
  // one contributes rows from both.
  return ForEachProfile(Browser, B, IC, [&](const QString& U) {
    int n = 0;
    for (const QString& file : {U + QStringLiteral("\\Cookies"), U + QStringLiteral("\\Network\\Cookies")})
      if (ReadableDatabase(IC, file))
        n += Add_Chromium_CookieRows(Browser, IC, Header, QStringLiteral("cookies"), file);
    const QString indexedDb = U + QStringLiteral("\\IndexedDB\\");
    if (win::DirectoryExists(indexedDb)) {
      // Counted once per IndexedDB folder, not per site folder inside it.
      ++IC.Stat_ScannedFolders;
      QStringList sites;
      ::ListFolders(indexedDb, sites);
      for (const QString& sub : sites) {
        // Extension data is skipped; the ASCII upper-casing makes the test case-insensitive.
        if (UpperCase_Ascii(sub).contains(QLatin1String("CHROME-EXTENSION")))
          continue;
        const QString site = IC.Get_Final_Cookie(Browser, bo_CookieHTML5, indexedDb + sub);
        // A trusted site is skipped only while FLAG_TRUST_WEBSITEDATA is set; otherwise its data
        // is listed like any other.
        if (IC.FLAG_TRUST_WEBSITEDATA && IC.is_TrustedCookie(site))
          continue;
        n += ListFolder(IC, Header, Browser, bo_CookieHTML5, indexedDb + sub + QLatin1Char('\\'),
                        QStringLiteral("*.*"), Deep | Counted, site);
      }
    }
    return n;
  });
}

int Search_Chromium_History(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                            const TICParent& Header) {
  if (IC.is_Browser_running(Browser))
    return 0;
  return ForEachProfile(Browser, B, IC, [&](const QString& U) {
    int n = 0;
    // These files sit directly in the profile folder; ListFile is handed each path as built.
    for (const char* f : {"\\History", "\\Archived History", "\\Visited Links", "\\Current Tabs", "\\Last Tabs",
                          "\\Top Sites", "\\History Provider Cache", "\\Network Action Predictor"})
      n += ListFile(IC, Header, Browser, bo_History, U + QLatin1String(f));
    // Every history folder scan is marked InUse and Counted; callers choose only Flat or Deep.
    const auto scan = [&](const char* folder, const char* mask, unsigned flags) {
      return ListFolder(IC, Header, Browser, bo_History, U + QLatin1String(folder), QLatin1String(mask),
                        flags | InUse | Counted);
    };
    // The History Index files share the profile folder with other data, so that folder is read
    // flat with a narrow mask.
    n += scan("\\", "History Index*", Flat);
    n += scan("\\JumpListIcons\\", "*.tmp", Flat);
    n += scan("\\JumpListIconsOld\\", "*.tmp", Flat);
    // The first two jump-list folders take only top-level "*.tmp" files; these three are taken
    // whole and recursively.
    n += scan("\\JumpListIconsMostVisited\\", "*.*", Deep);
    n += scan("\\JumpListIconsRecentClosed\\", "*.*", Deep);
    n += scan("\\JumpListIconsTopSites\\", "*.*", Deep);
    return n;
  });
}

int Search_Chromium_DownloadHistory(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                                    const TICParent& Header) {
  if (IC.is_Browser_running(Browser))
    return 0;
  return ForEachProfile(Browser, B, IC, [&](const QString& U) {
    return ListFile(IC, Header, Browser, bo_DownloadHistory, U + QStringLiteral("\\DownloadMetaData"));
  });
}

int Search_Chromium_FormData(TBrowserType, const QString&, TInternetCleaner2&, const TICParent&) {
  // Nothing is searched for this category; the result is always 0.
  return 0;
}

int Search_Chromium_Passwords(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                              const TICParent& Header) {
  if (IC.is_Browser_running(Browser))
    return 0;
  return ForEachProfile(Browser, B, IC, [&](const QString& U) {
    return ListFile(IC, Header, Browser, bo_Passwords, U + QStringLiteral("\\Login Data"));
  });
}

int Search_Chromium_Session(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                            const TICParent& Header) {
  // There is no running-browser check here, unlike cache or cookies; the folders are listed with
  // the InUse flag.
  return ForEachProfile(Browser, B, IC, [&](const QString& U) {
    int n = 0;
    for (const char* f : {"\\Current Session", "\\Last Session", "\\session.db", "\\session.dbak"})
      n += ListFile(IC, Header, Browser, bo_Session, U + QLatin1String(f));
    for (const char* f : {"\\Session Storage\\", "\\Extension State\\", "\\Sessions\\", "\\Sessions_Encrypted\\"})
      n += ListFolder(IC, Header, Browser, bo_Session, U + QLatin1String(f), QStringLiteral("*.*"),
                      InUse | Counted);
    return n;
  });
}

int Search_Chromium_Other(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header) {
  const QString root = B + kUserData;
  // Metric files at the "User Data" root and in BrowserMetrics are listed once for the browser,
  // not per profile.
  return ListFolder(IC, Header, Browser, bo_Other, root, QStringLiteral("*Metric*.pma"), InUse) +
         ListFolder(IC, Header, Browser, bo_Other, root + QStringLiteral("BrowserMetrics\\"),
                    QStringLiteral("*.pma"), InUse);
}
