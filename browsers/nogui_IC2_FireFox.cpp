/*
 * Finds the traces in every profile of the engine's current user pass. ForEachProfile hands each
 * finder the roaming folder P and the local folder Q of every name in IC.FireFox_ProfileDirs,
 * stopping once STOP_NOW is set. Most categories list files or folders; cookies become one item
 * per moz_cookies row, while history and download history become whole-table items through
 * Add_SQLiteTable_Node. A custom cache folder named in prefs.js is read, normalised by
 * NormalizedFolder and checked by IsAcceptableCacheFolder before it is scanned, because what the
 * scan lists may later be deleted. Cache, cookies, history and download history return 0 while the
 * browser runs; the other finders search regardless.
 */
#include "browsers/nogui_IC2_FireFox.h"

#include "browsers/nogui_IC2_finderkit.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/paths.h"
#include "platform/win/textfile.h"

using namespace ic_finder;


namespace {

// Appended straight to FUserDataPath_Roaming and FUserDataPath_Local, which therefore end in a
// backslash.
const QString kProfiles = QStringLiteral("Mozilla\\Firefox\\Profiles\\");
// The size limit handed to ReadTextFile for prefs.js: 4 MiB, 4 * 1024 * 1024 bytes.
constexpr std::int64_t kMaxPrefsSize = 4194304;

// Runs `perProfile(P, Q)` for every profile of the pass until STOP_NOW is set.
template <typename F>
int ForEachProfile(TInternetCleaner2& IC, F perProfile) {
  int added = 0;
  for (const QString& dir : IC.FireFox_ProfileDirs) {
    // Checked before each profile, so a profile already being scanned is finished.
    if (STOP_NOW)
      break;
    added += perProfile(IC.FUserDataPath_Roaming + kProfiles + dir, IC.FUserDataPath_Local + kProfiles + dir);
  }
  return added;
}

// Windows compares names upper-cased code unit by code unit, as the file layer resolves them.
bool IsInside(const QString& path, const QString& folder) {
  // An unset folder contains nothing, so an empty pass path never matches.
  if (folder.isEmpty())
    return false;
  const QString f = win::WithBackslash(win::UpcaseName(folder));
  // The path gets a trailing backslash so that the folder itself counts as inside, while the match
  // stays on a component boundary: "C:\USERS\SAM" is inside "C:\USERS\SAM\", but "C:\USERS\SAMX"
  // is not.
  return (win::UpcaseName(path) + QLatin1Char('\\')).startsWith(f);
}

// The user folder name of a pass path such as "C:\Users\<name>\AppData\Roaming\".
QString PassUser(const TInternetCleaner2& IC) {
  const QString parent = IC.FUsersParentFolder + QLatin1Char('\\');
  if (IC.FUsersParentFolder.isEmpty() || !IsInside(IC.FUserDataPath_Roaming, IC.FUsersParentFolder))
    return {};
  // Example: parent "C:\Users" and roaming "C:\Users\Sam\AppData\Roaming\" leave
  // "Sam\AppData\Roaming\", and the part before the first "\" is "Sam". With no further backslash,
  // left(-1) returns the whole rest.
  const QString rest = IC.FUserDataPath_Roaming.mid(parent.size());
  return rest.left(rest.indexOf(QLatin1Char('\\')));
}

// An absolute folder in the form Windows opens it: "/" read as "\\", repeated separators
// collapsed, trailing dots and blanks of every component dropped ("C:\\Users.\\Sam " is
// "C:\\Users\\Sam"). Empty for a relative path, a "." or ".." step, a component that is only
// dots and blanks, or a character that no Windows name holds.
QString NormalizedFolder(QString folder) {
  folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // Only an ASCII drive letter followed by ":\" is accepted; UNC and relative paths give empty.
  if (folder.size() < 3 || !folder.at(0).isLetter() || folder.at(0).unicode() >= 128 || folder.mid(1, 2) != QLatin1String(":\\"))
    return {};
  QStringList parts;
  // Skipping empty parts collapses doubled separators, as in "C:\\a\\\\b".
  for (const QString& raw : folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    // "." and ".." are refused rather than resolved, so no spelling can climb out of a folder.
    if (raw == QLatin1String(".") || raw == QLatin1String(".."))
      return {};
    QString part = raw;
    // Windows ignores trailing dots and blanks in a name, so "Users." and "Users " must compare
    // equal to "Users".
    while (!part.isEmpty() && (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))))
      part.chop(1);
    if (part.isEmpty())
      return {};
    for (const QChar c : part)
      if (c.unicode() < 32 || QStringView(u":*?\"<>|").contains(c))
        return {};
    parts << part;
  }
  // The drive letter is upper-cased and no trailing backslash is added; a bare "c:/" becomes
  // "C:\", which IsAcceptableCacheFolder then rejects by length.
  return QString(folder.at(0).toUpper()) + QStringLiteral(":\\") + parts.join(QLatin1Char('\\'));
}

// A folder the cache scan may list and later delete (normalised first, so that no spelling
// Windows reads as the same folder passes): not a drive root, not the Windows or program
// folders, not another account's profile.
bool IsAcceptableCacheFolder(const TInternetCleaner2& IC, const QString& folder) {
  // Rejects the empty result of a failed normalisation and a bare drive root such as "C:\" (three
  // characters).
  if (folder.size() < 4)
    return false;
  QStringList forbidden = {WinDir};
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData"}) {
    QString value;
    if (Get_EnvironmentVariable(QLatin1String(name), value, true))
      forbidden << value;
  }
  for (const QString& raw : forbidden) {
    const QString f = NormalizedFolder(raw);
    // Both directions are refused: a folder inside a program folder, and a folder that contains
    // one, such as "D:\Apps" when ProgramFiles is "D:\Apps\Programs".
    if (!f.isEmpty() && (IsInside(folder, f) || IsInside(f, folder)))
      return false;
  }
  const QString users = NormalizedFolder(IC.FUsersParentFolder);
  // Inside the users parent, only the pass user's own folder and below pass: "C:\Users" itself or
  // "C:\Users\Other\x" is refused, and so is everything there when the pass user cannot be found.
  if (IsInside(folder, users)) {
    const QString user = PassUser(IC);
    if (user.isEmpty() || !IsInside(folder, users + QLatin1Char('\\') + user))
      return false;
  }
  return true;
}

}  // namespace

QString FireFox_CustomCacheFolder(const TInternetCleaner2& IC, const QString& PrefsFile) {
  QString text;
  // An unreadable file means no custom folder.
  if (!win::ReadTextFile(PrefsFile, &text, nullptr, nullptr, kMaxPrefsSize))
    return {};
  const QString prefix = QStringLiteral("user_pref(\"browser.cache.disk.parent_directory\",");
  const QString upperPrefix = UpperCase_Ascii(prefix);
  QString line;
  // The last matching line wins, matched case-insensitively, so a later user_pref for the same key
  // replaces an earlier one.
  for (const QString& l : text.split(QLatin1Char('\n')))
    if (UpperCase_Ascii(l).contains(upperPrefix))
      line = l;
  if (line.isEmpty())
    return {};
  // The text after the prefix's length is searched for the first quoted string.
  QString value = line.mid(prefix.size());
  const qsizetype open = value.indexOf(QLatin1Char('"'));
  if (open < 0)
    return {};
  value = value.mid(open + 1);
  const qsizetype close = value.indexOf(QLatin1Char('"'));
  // Without a closing quote the rest of the line is kept, then trimmed below.
  if (close >= 0)
    value = value.left(close);
  // The file stores a backslash doubled, so "C:\\\\Cache" in prefs.js reads as "C:\Cache".
  value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  value = value.trimmed();
  // A value such as "C:" is too short to name any folder.
  if (value.size() <= 2)
    return {};
  value = NormalizedFolder(value);
  return IsAcceptableCacheFolder(IC, value) ? value : QString();
}

int Add_FireFox_CookieRows(TInternetCleaner2& IC, const TICParent& Header, const QString& DBFile) {
  int added = 0;
  try {
    TSQLiteDatabase db(DBFile, TSQLiteOpenMode::ReadOnly);
    if (!db.TableExists(QStringLiteral("moz_cookies")))
      return 0;
    // Rows are keyed by their ID column, which a delete later matches.
    TRowHosts hosts(IC, bt_FireFox, DBFile, QStringLiteral("moz_cookies"), QStringLiteral("ID"));
    for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT ID, HOST, NAME, VALUE FROM moz_cookies")); !t.Eof();
         t.Next()) {
      const QString id = t.FieldAsString(0);
      const TRowHosts::Host& host = hosts.Of(t.FieldAsString(1));
      ++IC.Stat_ScannedDBEntries;
      if (host.Trusted)
        continue;
      // The ID is passed both as the row key and where the Chromium rows pass their creation time.
      IC.Add_Record_To_Tree(Header, CookieRow(bt_FireFox, host, id, id, t.FieldAsString(2), t.FieldAsString(3)));
      ++added;
    }
  } catch (const ESQLiteException& e) {
    IC.Note_DatabaseFailure(DBFile, e.Message());
  }
  return added;
}

int Add_SQLiteTable_Node(TInternetCleaner2& IC, const TICParent& Header, const QString& DBFile,
                         const QString& UnitText, const QString& Caption, const QString& Table) {
  // A missing file is skipped before any database is opened.
  if (!win::FileExists(DBFile))
    return 0;
  try {
    const std::shared_ptr<TSQLiteDatabase> db = IC.ReadOnlyDatabase(DBFile);
    if (!db->TableExists(Table))
      return 0;
    // The table name comes from the finders' fixed list, never from data.
    const std::int64_t rows =
        db->GetTable(QStringLiteral("SELECT COUNT(*) FROM ") + TSQLiteDatabase::QuoteIdentifier(Table)).FieldAsInteger(0);
    // One scanned entry per table, however many rows it holds.
    ++IC.Stat_ScannedDBEntries;
    // An empty table adds no item.
    if (rows <= 0)
      return 0;
    TInternetCleaner2NodeData d;
    d.Browser = bt_FireFox;
    d.ObjectType = bo_History;
    d.Size = 0;
    d.Name = Caption;
    // With 1234 rows the path column reads "1234 " followed by the unit text.
    d.PathText = QString::number(rows) + QLatin1Char(' ') + UnitText;
    d.SetDatabase(DBFile, Table);
    IC.Add_Record_To_Tree(Header, d);
  } catch (const ESQLiteException& e) {
    IC.Note_DatabaseFailure(DBFile, e.Message());
  }
  // The item is added, but 0 is returned on every path, so whole-table items never raise a
  // finder's count.
  return 0;
}

int Search_FireFox_Cache(TInternetCleaner2& IC, const TICParent& Header) {
  if (IC.is_Browser_running(bt_FireFox))
    return 0;
  const auto scan = [&](const QString& folder, const QString& mask, unsigned flags) {
    return ListFolder(IC, Header, bt_FireFox, bo_Cache, folder, mask, flags | Counted);
  };
  return ForEachProfile(IC, [&](const QString& P, const QString& Q) {
    // Cache and jumpListCache are looked for in both the roaming and the local profile folder.
    int n = scan(P + QStringLiteral("\\Cache\\"), QStringLiteral("*.*"), Deep);
    n += scan(Q + QStringLiteral("\\Cache\\"), QStringLiteral("*.*"), Deep);
    n += scan(P + QStringLiteral("\\jumpListCache\\"), QStringLiteral("*.ico"), Flat);
    n += scan(Q + QStringLiteral("\\jumpListCache\\"), QStringLiteral("*.ico"), Flat);
    // prefs.js is read from the roaming folder; the normalised folder has no trailing backslash,
    // so "\Cache\" is appended.
    const QString custom = FireFox_CustomCacheFolder(IC, P + QStringLiteral("\\prefs.js"));
    if (!custom.isEmpty())
      n += scan(custom + QStringLiteral("\\Cache\\"), QStringLiteral("*.*"), Deep);
    // These three folders are looked for only in the local profile folder.
    n += scan(Q + QStringLiteral("\\Cache2\\"), QStringLiteral("*.*"), Deep);
    n += scan(Q + QStringLiteral("\\OfflineCache\\"), QStringLiteral("*-0"), Deep);
    n += scan(Q + QStringLiteral("\\startupCache\\"), QStringLiteral("*.*"), Deep);
    return n;
  });
}

int Search_FireFox_Cookies(TInternetCleaner2& IC, const TICParent& Header) {
  if (IC.is_Browser_running(bt_FireFox))
    return 0;
  return ForEachProfile(IC, [&](const QString& P, const QString&) {
    int n = 0;
    const QString cookies = P + QStringLiteral("\\Cookies.sqlite");
    if (ReadableDatabase(IC, cookies))
      n += Add_FireFox_CookieRows(IC, Header, cookies);
    // Site data lives in both the default and the temporary storage folders; a missing one is
    // skipped.
    for (const char* storage : {"\\storage\\default\\", "\\storage\\temporary\\"}) {
      const QString folder = P + QLatin1String(storage);
      if (!win::DirectoryExists(folder))
        continue;
      ++IC.Stat_ScannedFolders;
      QStringList sites;
      ::ListFolders(folder, sites);
      for (const QString& sub : sites) {
        const QString upper = UpperCase_Ascii(sub);
        // Only site folders starting with "HTTP" (http and https origins) are taken, and add-on
        // folders are left out.
        if (!upper.startsWith(QLatin1String("HTTP")) || upper.contains(QLatin1String("ADDONS.")))
          continue;
        // Each site folder examined adds to the folder statistic, on top of the storage folder
        // itself.
        ++IC.Stat_ScannedFolders;
        const QString siteFolder = folder + sub + QLatin1Char('\\');
        const QString site = IC.Get_Final_Cookie(bt_FireFox, bo_CookieHTML5, siteFolder);
        if (!IC.FLAG_TRUST_WEBSITEDATA || !IC.is_TrustedCookie(site))
          n += ListFolder(IC, Header, bt_FireFox, bo_CookieHTML5, siteFolder, QStringLiteral("*.*"), Deep,
                          site);
      }
    }
    return n;
  });
}

int Search_FireFox_History(TInternetCleaner2& IC, const TICParent& Header) {
  if (IC.is_Browser_running(bt_FireFox))
    return 0;
  return ForEachProfile(IC, [&](const QString& P, const QString& Q) {
    int n = ListFile(IC, Header, bt_FireFox, bo_History, P + QStringLiteral("\\history.dat"));
    n += ListFile(IC, Header, bt_FireFox, bo_History, P + QStringLiteral("\\history.sqlite"));
    const QString places = P + QStringLiteral("\\places.sqlite");
    // Both tables of places.sqlite share one caption and differ in unit text; their return values
    // are not added, as they are always 0.
    Add_SQLiteTable_Node(IC, Header, places, MESSAGE_IC_HISTORYITEMS, MESSAGE_IC_FILTER_TYP3_ZV8,
                         QStringLiteral("moz_historyvisits"));
    Add_SQLiteTable_Node(IC, Header, places, MESSAGE_IC_INPUTHISTORY, MESSAGE_IC_FILTER_TYP3_ZV8,
                         QStringLiteral("moz_inputhistory"));
    // Thumbnails are taken from the local profile folder only.
    n += ListFolder(IC, Header, bt_FireFox, bo_History, Q + QStringLiteral("\\thumbnails\\"),
                    QStringLiteral("*.png"), Deep | Counted);
    return n;
  });
}

int Search_FireFox_DownloadHistory(TInternetCleaner2& IC, const TICParent& Header) {
  if (IC.is_Browser_running(bt_FireFox))
    return 0;
  return ForEachProfile(IC, [&](const QString& P, const QString&) {
    // Add_SQLiteTable_Node always returns 0, so this finder's result is always 0 even when items
    // were added.
    return Add_SQLiteTable_Node(IC, Header, P + QStringLiteral("\\places.sqlite"), MESSAGE_IC_DOWNLOADHISTORY,
                                MESSAGE_IC_FILTER_TYP3_ZV8, QStringLiteral("moz_annos"));
  });
}

int Search_FireFox_FormData(TInternetCleaner2& IC, const TICParent& Header) {
  return ForEachProfile(IC, [&](const QString& P, const QString&) {
    int n = 0;
    // The write-ahead files of places.sqlite are listed here as plain files; the delete pass
    // removes such -wal and -shm files only together and after a checkpoint.
    for (const char* f : {"\\formhistory.dat", "\\formhistory.sqlite", "\\content-prefs.sqlite",
                          "\\places.sqlite-wal", "\\places.sqlite-shm"})
      n += ListFile(IC, Header, bt_FireFox, bo_FormData, P + QLatin1String(f));
    return n;
  });
}

int Search_FireFox_Passwords(TInternetCleaner2& IC, const TICParent& Header) {
  return ForEachProfile(IC, [&](const QString& P, const QString&) {
    return ListFile(IC, Header, bt_FireFox, bo_FormData, P + QStringLiteral("\\logins.json")) +
           ListFile(IC, Header, bt_FireFox, bo_FormData, P + QStringLiteral("\\logins-backup.json")) +
           ListFile(IC, Header, bt_FireFox, bo_FormData, P + QStringLiteral("\\logins.db"));
  });
}

int Search_FireFox_Session(TInternetCleaner2& IC, const TICParent& Header) {
  return ForEachProfile(IC, [&](const QString& P, const QString&) {
    int n = ListFile(IC, Header, bt_FireFox, bo_Session, P + QStringLiteral("\\sessionstore.js"));
    n += ListFile(IC, Header, bt_FireFox, bo_Session, P + QStringLiteral("\\sessionstore.jsonlz4"));
    // Backup session files are matched by mask in the profile folder itself, without recursion.
    n += ListFolder(IC, Header, bt_FireFox, bo_Session, P + QStringLiteral("\\"),
                    QStringLiteral("sessionstore.bak*"), Counted);
    n += ListFile(IC, Header, bt_FireFox, bo_Session, P + QStringLiteral("\\sessionCheckpoints.json"));
    n += ListFolder(IC, Header, bt_FireFox, bo_Session, P + QStringLiteral("\\sessionstore-backups\\"),
                    QStringLiteral("*.*"), Counted);
    return n;
  });
}

int Search_FireFox_Other(TInternetCleaner2& IC, const TICParent& Header) {
  // Pending crash reports sit under the roaming root and are listed once, not per profile.
  int n = ListFolder(IC, Header, bt_FireFox, bo_Other,
                     IC.FUserDataPath_Roaming + QStringLiteral("Mozilla\\Firefox\\Crash Reports\\pending\\"),
                     QStringLiteral("*.*"), Counted);
  n += ForEachProfile(IC, [&](const QString& P, const QString&) {
    return ListFile(IC, Header, bt_FireFox, bo_Other, P + QStringLiteral("\\SiteSecurityServiceState.txt"));
  });
  return n;
}
