/*
 * Reads the site history of Chrome, Edge (Chromium) and Firefox profiles into rows, puts them in
 * the tree, sorts them and deletes them. Read goes through each user's profiles in the order
 * Chrome, Firefox, Edge, with one SitesReader per user. The reader loads a profile's whole table
 * into memory first and only then turns each record into a row through Row. In the compact view,
 * Row merges the non-bookmark rows of one browser and host into the first row kept for them. It
 * finds that row through a per-browser hash that maps hosts to indexes in the shared output.
 */
#include "browsers/nogui_WebSites.h"

#include "browsers/nogui_HistoryClear.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// ReadRows looks at STOP_NOW once every this many rows: at rows 0, 501, 1002 and so on.
constexpr int kBatch = 501;

bool IsLocalFile(const QString& url) { return url.contains(QLatin1String("file://"), Qt::CaseInsensitive); }

// Counts come from the file: one below 0 counts as none, and a count or a compact row's sum
// stops at the largest 32-bit count instead of wrapping.
constexpr std::int64_t kMostVisits = std::numeric_limits<std::int32_t>::max();
// For example, a stored -3 becomes 0, and a stored 5000000000 becomes 2147483647.
std::int32_t VisitsOf(std::int64_t stored) { return std::int32_t(std::clamp<std::int64_t>(stored, 0, kMostVisits)); }
// The sum is taken in 64 bits, so 2147483000 + 1000 stops at 2147483647 instead of turning
// negative.
std::int32_t AddVisits(std::int32_t sum, std::int32_t visits) {
  return std::int32_t(std::min<std::int64_t>(std::int64_t(sum) + visits, kMostVisits));
}

// One history read: the row rules and, in the compact view, the groups by browser, host and
// user (profiles of one user merge).
struct SitesReader {
  bool compact;
  bool hideLocal;
  bool autoWww;
  TWebSitesRead& out;
  // Indexed by the TBrowser value. The stored indexes point into out.Rows and stay valid because
  // rows are only ever appended.
  QHash<QString, std::size_t> groupsOf[browser_Windows + 1];

  void Row(TBrowser browser, const TBrowserProfile& p, std::int64_t id, const QString& url, const QString& title,
           std::int32_t visits, TDateTime time, bool bookmark) {
    QString host = bookmark ? url : TWebSites::ExtractHost(url);
    // Bookmarks are kept even with no visits or a local address; other rows with zero visits are
    // dropped.
    if (!bookmark) {
      if (visits == 0)
        return;
      if (hideLocal && IsLocalFile(url))
        return;
    }
    if (compact && !bookmark) {
      if (autoWww && !host.startsWith(QLatin1String("www.")))
        host.prepend(QLatin1String("www."));
      // A reader serves one user: the groups of a browser are keyed by host alone.
      QHash<QString, std::size_t>& groups = groupsOf[browser];
      const auto g = groups.constFind(host);
      if (g != groups.constEnd()) {
        TWebSitesNodeData& d = out.Rows[g.value()];
        d.VisitCount = AddVisits(d.VisitCount, visits);
        if (time > d.LastVisit)
          d.LastVisit = time;
        // An empty title counts as shorter, so a later non-empty one replaces it again.
        if (d.Title.isEmpty() || title.size() < d.Title.size())
          d.Title = title;
        return;
      }
      // The index is noted before the push_back below, so it is the index the new row will get.
      groups.insert(host, out.Rows.size());
    }
    TWebSitesNodeData d;
    d.Browser = browser;
    d.UserName = p.UserName;
    d.ProfileName = p.DisplayName;
    d.ID = id;
    // A compact row shows its host as the address; a full row shows the address itself.
    d.URL = compact && !bookmark ? host : url;
    d.Host = host;
    d.Title = title;
    d.VisitCount = visits;
    d.IsBookmark = bookmark;
    d.LastVisit = time;
    if (bookmark) {
      const QString prefix = MESSAGE_WEBSITES_FF_BOOKMARK + QLatin1Char(' ');
      // The prefix and a space go on both URL and Host, so bookmark rows show and sort by the
      // prefixed text.
      d.URL.prepend(prefix);
      d.Host.prepend(prefix);
    }
    out.Rows.push_back(std::move(d));
  }

  struct Raw {
    std::int64_t id;
    QString url;
    QString title;
    std::int32_t visits;
    std::int64_t stamp;
  };

  // The whole table first: a read that fails half-way lists nothing of the profile.
  static bool ReadRows(TSQLiteDatabase& db, const QString& sql, std::vector<Raw>& rows) {
    TSQLiteTable t = db.GetTable(sql);
    for (int n = 0; !t.Eof(); t.Next(), ++n) {
      // A stop at any checked row drops everything read so far for this table.
      if (n % kBatch == 0 && STOP_NOW)
        return false;
      // The fields follow the SELECT order: id, url, title, visits, stamp.
      rows.push_back({t.FieldAsInteger(0), t.FieldAsString(1), t.FieldAsString(2), VisitsOf(t.FieldAsInteger(3)),
                      t.FieldAsInteger(4)});
    }
    return true;
  }

  void Chromium(TBrowser browser, const TBrowserProfile& p) {
    // A missing History file returns before any open, so it adds no note. A failed open may add
    // one through out.Notes.
    if (!win::FileExists(ProfileFile(p, QStringLiteral("History"))))
      return;
    win::DebugLine((browser == browser_Chrome ? QStringLiteral("Chrome-history=") : QStringLiteral("EdgeChrome-history=")) +
                   ProfileFile(p, QStringLiteral("History")));
    const auto rd = OpenProfileDatabase(p, QStringLiteral("History"), out.Notes);
    if (!rd)
      return;
    std::vector<Raw> rows;
    try {
      // A missing urls table ends the profile without a note. An SQLite error adds the profile to
      // the notes.
      if (!rd->Db().TableExists(QStringLiteral("urls"))) {
        win::DebugLine(QStringLiteral("***Add_Chromium -> TableExists=false"));
        return;
      }
      if (!ReadRows(rd->Db(), QStringLiteral("SELECT id, url, title, visit_count, last_visit_time FROM urls"), rows))
        return;
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebSites: Chromium: error accessing table urls: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (const Raw& r : rows)
      Row(browser, p, r.id, r.url, r.title, r.visits, r.stamp > 0 ? ChromiumTime_ToDateTime(r.stamp) : 0, false);
  }

  void Firefox(const TBrowserProfile& p) {
    const auto rd = OpenProfileDatabase(p, QStringLiteral("places.sqlite"), out.Notes);
    if (!rd)
      return;
    TSQLiteDatabase& db = rd->Db();
    QSet<std::int64_t> bookmarks;
    std::vector<Raw> rows;
    try {
      if (!db.TableExists(QStringLiteral("moz_places")))
        return;
      if (db.TableExists(QStringLiteral("moz_bookmarks"))) {
        // The bookmarked place ids are gathered first, so each place row can be marked as it is
        // turned into a row. Rows with fk 0 or below are skipped.
        TSQLiteTable b = db.GetTable(QStringLiteral("SELECT fk FROM moz_bookmarks WHERE fk > 0"));
        for (; !b.Eof(); b.Next())
          bookmarks.insert(b.FieldAsInteger(0));
      }
      if (!ReadRows(db, QStringLiteral("SELECT id, url, title, visit_count, last_visit_date FROM moz_places"), rows))
        return;
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebSites: FF: error accessing table: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (const Raw& r : rows)
      Row(browser_FireFox, p, r.id, r.url, r.title, r.visits, r.stamp > 0 ? FireFoxTime_ToDateTime(r.stamp) : 0,
          bookmarks.contains(r.id));
  }
};

}  // namespace

TWebSites::TWebSites(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebSitesNodeData>();
  // Column sorting in the tree goes through CompareRows.
  fTree->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    return CompareRows(*t.GetNodeData<TWebSitesNodeData>(a), *t.GetNodeData<TWebSitesNodeData>(b), column);
  };
}

const TWebNodeHead* TWebSites::HeadOf(VNode node) const { return fTree->GetNodeData<TWebSitesNodeData>(node); }

QString TWebSites::ExtractHost(const QString& url) {
  // Local file addresses stay whole, even if they also begin with http.
  if (IsLocalFile(url))
    return url;
  for (QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
    // The scheme is matched without case.
    if (!url.startsWith(scheme, Qt::CaseInsensitive))
      continue;
    const QString rest = url.mid(scheme.size());
    qsizetype end = rest.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
      const qsizetype at = rest.indexOf(stop);
      if (at >= 0 && at < end)
        end = at;
    }
    return end > 0 ? rest.left(end) : url;
  }
  return url;
}

TWebSitesRead TWebSites::Read(bool CompactView, const QStringList& UserNames) const {
  TWebSitesRead out;
  // Each user's rows are appended to the same out.Rows, in order.
  for (const QString& user : UserNames) {
    // Groups never span users; a reader per user keeps the lookup small.
    SitesReader reader{CompactView, FLAG_HIDE_LOCAL_URLS, FLAG_COMPACT_AUTO_WWW, out, {}};
    for (const TBrowserProfile& p : ProfilesOf(browser_Chrome, user))
      reader.Chromium(browser_Chrome, p);
    for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, user))
      reader.Firefox(p);
    for (const TBrowserProfile& p : ProfilesOf(browser_EdgeChrome, user))
      reader.Chromium(browser_EdgeChrome, p);
    // The stop is checked only between users. Inside a user, a set STOP_NOW makes ReadRows give up
    // on each remaining profile at its first row.
    if (STOP_NOW)
      break;
  }
  return out;
}

void TWebSites::Fill(const std::vector<TWebSitesNodeData>& rows, std::size_t from, std::size_t to) {
  FillRows(rows, from, to);
}

TWebReadNotes TWebSites::Search_all(bool CompactView, const QString& UserName) {
  TWebSitesRead read = Read(CompactView, {UserName});
  Fill(read.Rows, 0, read.Rows.size());
  return read.Notes;
}

TWebDeleteOutcome TWebSites::Delete_all(const QString& UserName) {
  // Each entry gives the profile's file, the name of its working copy, and the routine that clears
  // it.
  return Delete_Profiles(UserName, {{QStringLiteral("places.sqlite"), QStringLiteral("places-QX.sqlite"), web_history::ClearFirefox}},
                         {{QStringLiteral("History"), QStringLiteral("History-QX"), web_history::ClearChromium}});
}

bool TWebSites::is_OneElement_in_Tree_NOT_FFBookmark() const {
  if (!fTree->GetFirst())
    return true;
  // Only the top-level rows are checked. The first row that is not a Firefox bookmark answers
  // true.
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n)) {
    const auto* d = fTree->GetNodeData<TWebSitesNodeData>(n);
    if (d->Browser != browser_FireFox || !d->IsBookmark)
      return true;
  }
  return false;
}

int TWebSites::CompareRows(const TWebSitesNodeData& a, const TWebSitesNodeData& b, int column) {
  switch (column) {
    case 0: return CompareTextsNoCase(a.URL, b.URL);
    case 1: return CompareTextsNoCase(a.Title, b.Title);
    // VisitsOf has kept every count at 0 or above, so the unsigned cast keeps their order.
    case 2: return CompareInt64s(std::uint32_t(a.VisitCount), std::uint32_t(b.VisitCount));
    case 3: return CompareDoubles(a.LastVisit, b.LastVisit);
    case 4: return CompareTextsNoCase(a.UserName, b.UserName);
    default: return 0;
  }
}
