/*
 * Reads the download lists of Chrome, Edge (Chromium) and Firefox profiles into row records, and
 * deletes them. Read walks each user's active profiles and opens each database for reading through
 * OpenProfileDatabase. A profile's rows are gathered in a local vector and appended to the output
 * only after the whole query succeeds, so a profile that throws is noted and adds no rows. Fill
 * puts finished rows into the tree on its own thread, and Delete_all hands one change function per
 * file to Delete_Profiles. The constructor sets the tree's record type and a sort that goes
 * through CompareRows.
 */
#include "browsers/nogui_WebDownloads.h"

#include "frame/lib/BoundedJson.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"

#include <QHash>
#include <QUrl>

#include <cmath>


namespace {

const QString kHistory = QStringLiteral("History");
const QString kPlaces = QStringLiteral("places.sqlite");

// A fresh record with only the browser, the user and the profile's display name set; every other
// field keeps its default.
TWebDownloadsNodeData Head(TBrowser b, const TBrowserProfile& p) {
  TWebDownloadsNodeData d;
  d.Browser = b;
  d.UserName = p.UserName;
  d.ProfileName = p.DisplayName;
  return d;
}

// A Chromium target's name: after its last "\", none without one.
QString FileNameOf(const QString& path) {
  // "C:\Dl\a.zip" gives "a.zip"; a bare "a.zip" with no backslash gives an empty name.
  const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
  return cut < 0 ? QString() : path.mid(cut + 1);
}

// The name of a Firefox target as stored: after the last "\" when it has one, else after the
// last "/", its escapes decoded unless that would bring control characters into the list.
QString FileNameOfAddress(const QString& address) {
  const qsizetype back = address.lastIndexOf(QLatin1Char('\\'));
  const QString raw = address.mid((back >= 0 ? back : address.lastIndexOf(QLatin1Char('/'))) + 1);
  const QString decoded = QUrl::fromPercentEncoding(raw.toUtf8());
  // A name such as "a%0Ab" would decode to a control character, so the raw, still-escaped form is
  // returned instead.
  for (const QChar c : decoded)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return raw;
  return decoded;
}

void Chromium(TBrowser b, const TBrowserProfile& p, bool hideLocal, TWebDownloadsRead& out) {
  win::DebugLine((b == browser_Chrome ? QStringLiteral("Chrome-Downloads=") : QStringLiteral("EdgeChrome-Downloads=")) +
                 ProfileFile(p, kHistory));
  // Null when the file is missing or unreadable; OpenProfileDatabase has already noted an
  // unreadable profile, so nothing more is noted here.
  const auto rd = OpenProfileDatabase(p, kHistory, out.Notes);
  if (!rd)
    return;
  std::vector<TWebDownloadsNodeData> rows;
  try {
    TSQLiteDatabase& db = rd->Db();
    // A History without a downloads table gives no rows and no note.
    if (!db.TableExists(QStringLiteral("downloads")))
      return;
    for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT id, target_path, start_time, received_bytes, total_bytes, end_time, "
                                                     "last_access_time, tab_url FROM downloads"));
         !t.Eof(); t.Next()) {
      TWebDownloadsNodeData d = Head(b, p);
      d.URL = t.FieldAsString(7);
      // The test is on tab_url and runs before the other fields are read; skipped rows are never
      // added.
      if (hideLocal && d.URL.contains(QLatin1String("file://"), Qt::CaseInsensitive))
        continue;
      d.ID = t.FieldAsInteger(0);
      d.TargetPath = t.FieldAsString(1);
      d.FileName = FileNameOf(d.TargetPath);
      const std::int64_t start = t.FieldAsInteger(2), end = t.FieldAsInteger(5);
      // Stamps of zero or below mean unset and stay 0, which DurationText treats as having no
      // time.
      d.StartTime = start > 0 ? ChromiumTime_ToDateTime(start) : 0;
      d.EndTime = end > 0 ? ChromiumTime_ToDateTime(end) : 0;
      d.ReceivedBytes = t.FieldAsInteger(3);
      d.TotalBytes = t.FieldAsInteger(4);
      d.LastAccessTime = t.FieldAsInteger(6);
      rows.push_back(std::move(d));
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("*** ERROR: WebDownloads: Chromium: downloads: ") + e.Message());
    out.Notes.Add(p);
    return;
  }
  for (TWebDownloadsNodeData& d : rows)
    out.Rows.push_back(std::move(d));
}

// One row per place from its download annotations, in either order.
void FireFox(const TBrowserProfile& p, TWebDownloadsRead& out) {
  const auto rd = OpenProfileDatabase(p, kPlaces, out.Notes);
  if (!rd)
    return;
  std::vector<TWebDownloadsNodeData> rows;
  // Maps a place id to its index in rows, so the target and metadata annotations of one place
  // merge into one record. An index is kept rather than a reference because push_back may move the
  // vector's elements.
  QHash<std::int64_t, std::size_t> byPlace;
  try {
    TSQLiteDatabase& db = rd->Db();
    if (!db.TableExists(QStringLiteral("moz_annos")) || !db.TableExists(QStringLiteral("moz_anno_attributes")))
      return;
    // Without moz_places the address column is NULL, and every row's URL comes back empty.
    const QString url = db.TableExists(QStringLiteral("moz_places"))
                            ? QStringLiteral("(SELECT url FROM moz_places WHERE id = a.place_id)")
                            : QStringLiteral("NULL");
    // Rows come sorted by place, then dateAdded, then id. Whichever annotation of a place comes
    // first creates the record, and its dateAdded becomes the start time.
    for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT a.place_id, n.name, a.content, a.dateAdded, %1 FROM moz_annos a "
                                                     "JOIN moz_anno_attributes n ON n.id = a.anno_attribute_id "
                                                     "WHERE n.name IN (?1, ?2) ORDER BY a.place_id, a.dateAdded, a.id")
                                          .arg(url),
                                      {QLatin1String(kDownloadTargetAnno), QLatin1String(kDownloadMetaAnno)});
         !t.Eof(); t.Next()) {
      const std::int64_t place = t.FieldAsInteger(0);
      auto at = byPlace.constFind(place);
      if (at == byPlace.constEnd()) {
        TWebDownloadsNodeData d = Head(browser_FireFox, p);
        d.PlaceID = place;
        d.URL = t.FieldAsString(4);
        const std::int64_t added = t.FieldAsInteger(3);
        d.StartTime = added > 0 ? FireFoxTime_ToDateTime(added) : 0;
        at = byPlace.insert(place, rows.size());
        rows.push_back(std::move(d));
      }
      TWebDownloadsNodeData& d = rows[at.value()];
      const QString content = t.FieldAsString(2);
      // The target annotation sets the path and the name; any other row here is the metadata
      // annotation, read as JSON.
      if (t.FieldAsString(1) == QLatin1String(kDownloadTargetAnno)) {
        // As stored: a file of another machine or without a drive is still the row's file.
        d.TargetPath = content;
        d.FileName = FileNameOfAddress(content);
        continue;
      }
      // Metadata that does not parse or is not an object is skipped, and the record keeps what the
      // target annotation gave it.
      const auto meta = ParseBoundedJson(content.toUtf8());
      if (!meta || !meta->is_object())
        continue;
      // fileSize fills both the received and the total bytes; values that are not integers leave
      // both unchanged.
      if (const auto size = meta->find("fileSize"); size != meta->end() && size->is_number_integer())
        d.ReceivedBytes = d.TotalBytes = size->get<std::int64_t>();
      if (const auto end = meta->find("endTime"); end != meta->end() && end->is_number_integer())
        d.EndTime = TWebDownloads::EndTimeOf(end->get<std::int64_t>());
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("*** ERROR: WebDownloads: FireFox: moz_annos: ") + e.Message());
    out.Notes.Add(p);
    return;
  }
  for (TWebDownloadsNodeData& d : rows)
    out.Rows.push_back(std::move(d));
}

// Runs inside the one transaction of Change_BrowserDatabase. Each table present is emptied
// entirely, and absent tables are skipped.
void DeleteChromium(TSQLiteDatabase& db) {
  for (const char* table : {"downloads", "downloads_url_chains", "downloads_slices"})
    if (db.TableExists(QLatin1String(table)))
      db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
}

void DeleteFireFox(TSQLiteDatabase& db) {
  if (!db.TableExists(QStringLiteral("moz_annos")) || !db.TableExists(QStringLiteral("moz_anno_attributes")))
    return;
  // Only annotations of the two download attributes go; the places and their other annotations
  // stay.
  db.ExecSQL(QStringLiteral("DELETE FROM moz_annos WHERE anno_attribute_id IN (SELECT id FROM moz_anno_attributes WHERE name IN (?1, ?2))"),
             {QLatin1String(kDownloadTargetAnno), QLatin1String(kDownloadMetaAnno)});
}

}  // namespace

TWebDownloads::TWebDownloads(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebDownloadsNodeData>();
  // The tree sorts through CompareRows on the column clicked.
  fTree->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    return CompareRows(*t.GetNodeData<TWebDownloadsNodeData>(a), *t.GetNodeData<TWebDownloadsNodeData>(b), column);
  };
}

const TWebNodeHead* TWebDownloads::HeadOf(VNode node) const { return fTree->GetNodeData<TWebDownloadsNodeData>(node); }

QString TWebDownloads::TargetPathOf(const QString& fileUrl) {
  const QUrl url(fileUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !url.host().isEmpty())
    return {};
  QString path = url.path(QUrl::FullyDecoded);   // "/C:/My Dir/a.zip"
  if (path.startsWith(QLatin1Char('/')))
    path.remove(0, 1);
  // Anything but a drive letter, a colon and a slash at the start, such as "/tmp/a", gives an
  // empty result.
  if (path.size() < 3 || !path[0].isLetter() || path[1] != QLatin1Char(':') || path[2] != QLatin1Char('/'))
    return {};
  return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString TWebDownloads::TargetFolderOf(const QString& target) {
  // A "file:" address is turned into a Windows path first; anything else is taken as a Windows
  // path already.
  const QString targetPath = target.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? TargetPathOf(target) : target;
  const qsizetype cut = targetPath.lastIndexOf(QLatin1Char('\\'));
  // UNC paths are refused, as are targets with no backslash after the drive and targets whose
  // second character is not a colon.
  if (cut < 2 || targetPath.startsWith(QLatin1String("\\\\")) || targetPath.size() < 3 || targetPath[1] != QLatin1Char(':'))
    return {};
  // "C:\a.zip" has its cut at 2 and gives the drive root "C:\"; "C:\Dl\a.zip" gives "C:\Dl".
  return cut == 2 ? targetPath.left(3) : targetPath.left(cut);
}

TDateTime TWebDownloads::EndTimeOf(std::int64_t stamp) {
  if (stamp <= 0)
    return 0;
  // Milliseconds (13 digits, below 1e14) are multiplied by 1000 into microseconds; 16-digit stamps
  // are already microseconds. Both reach FireFoxTime_ToDateTime in microseconds.
  return FireFoxTime_ToDateTime(stamp >= 100000000000000LL ? stamp : stamp * 1000);
}

QString TWebDownloads::DurationText(TDateTime start, TDateTime end, const QString& secondsWord, const QString& minutesWord,
                                    const QLocale& locale) {
  if (end == 0 || start == 0 || end < start)
    return {};
  // Whole seconds, as the browsers' own lists count them; a stamp a hair below the second
  // (the days' fraction of a double) still counts as that second.
  const double seconds = std::floor(std::round((end - start) * 86400.0 * 1000.0) / 1000.0);
  // 300 s shows as "300.00" with the seconds word, and 301 s as "5.02" with the minutes word. A
  // zero duration shows as 0.01.
  if (seconds <= 300)
    return locale.toString(std::max(seconds, 0.01), 'f', 2) + QLatin1Char(' ') + secondsWord;
  return locale.toString(seconds / 60.0, 'f', 2) + QLatin1Char(' ') + minutesWord;
}

// Per user, the order is Chrome, then Firefox, then Edge. When STOP_NOW is set, it is checked
// after each user, and the remaining users are skipped.
TWebDownloadsRead TWebDownloads::Read(const QStringList& UserNames) const {
  TWebDownloadsRead out;
  for (const QString& user : UserNames) {
    for (const TBrowserProfile& p : ProfilesOf(browser_Chrome, user))
      Chromium(browser_Chrome, p, FLAG_HIDE_LOCAL, out);
    for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, user))
      FireFox(p, out);
    for (const TBrowserProfile& p : ProfilesOf(browser_EdgeChrome, user))
      Chromium(browser_EdgeChrome, p, FLAG_HIDE_LOCAL, out);
    if (STOP_NOW)
      break;
  }
  return out;
}

void TWebDownloads::Fill(const std::vector<TWebDownloadsNodeData>& rows, std::size_t from, std::size_t to) {
  FillRows(rows, from, to);
}

TWebDeleteOutcome TWebDownloads::Delete_all(const QString& UserName) {
  // Each file's one-time backup lies beside it under the "-QX" name.
  return Delete_Profiles(UserName, {{kPlaces, QStringLiteral("places-QX.sqlite"), DeleteFireFox}},
                         {{kHistory, QStringLiteral("History-QX"), DeleteChromium}});
}

// Column 4 sorts by duration, end minus start. Column 6 sorts by user, and unknown columns compare
// as equal.
int TWebDownloads::CompareRows(const TWebDownloadsNodeData& a, const TWebDownloadsNodeData& b, int column) {
  switch (column) {
    case 0: return CompareTextsNoCase(a.FileName, b.FileName);
    case 1: return CompareTextsNoCase(a.URL, b.URL);
    case 2: return CompareInt64s(a.TotalBytes, b.TotalBytes);
    case 3: return CompareDoubles(a.StartTime, b.StartTime);
    case 4: return CompareDoubles(a.EndTime - a.StartTime, b.EndTime - b.StartTime);
    case 5: return CompareInt64s(a.LastAccessTime, b.LastAccessTime);
    case 6: return CompareTextsNoCase(a.UserName, b.UserName);
    default: return 0;
  }
}
