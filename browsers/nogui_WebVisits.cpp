#include "browsers/nogui_WebVisits.h"

#include "browsers/nogui_HistoryClear.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

namespace {

constexpr int kStopCheck = 512;

struct AddressRow {
  QString url;
  QString title;
};

bool HasColumn(TSQLiteDatabase& db, const QString& table, const QString& column) {
  return !db.GetTable(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE"), {table, column})
              .Eof();
}

// The address table by id. False when it could not be read.
bool ReadPlaces(TSQLiteDatabase& db, const QString& sql, QHash<std::int64_t, AddressRow>& places) {
  TSQLiteTable t = db.GetTable(sql);
  for (int n = 0; !t.Eof(); t.Next(), ++n) {
    if (n % kStopCheck == 0 && STOP_NOW)
      return false;
    places.insert(t.FieldAsInteger(0), {t.FieldAsString(1), t.FieldAsString(2)});
  }
  return true;
}

}  // namespace

TWebVisit::TWebVisit(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebVisitNodeData>();
}

const TWebNodeHead* TWebVisit::HeadOf(VNode node) const { return fTree->GetNodeData<TWebVisitNodeData>(node); }

TWebVisitRead TWebVisit::Read(const TBrowserProfile& profile, bool post) {
  TWebVisitRead out;
  GUI_CurrentProgressPosition = 0;
  GUI_ProgressMax = 0;
  const bool firefox = profile.Browser == browser_FireFox;
  const QString name = firefox ? QStringLiteral("places.sqlite") : QStringLiteral("History");
  win::DebugLine((firefox ? QStringLiteral("Firefox-history=")
                  : profile.Browser == browser_Chrome ? QStringLiteral("Chrome-history=")
                                                      : QStringLiteral("EdgeChrome-history=")) +
                 ProfileFile(profile, name));
  TWebReadNotes notes;
  const auto rd = OpenProfileDatabase(profile, name, notes);
  if (!rd) {
    out.Failed = !notes.Unreadable.isEmpty();
    return out;
  }
  TSQLiteDatabase& db = rd->Db();
  const QString placesTable = firefox ? QStringLiteral("moz_places") : QStringLiteral("urls");
  const QString visitsTable = firefox ? QStringLiteral("moz_historyvisits") : QStringLiteral("visits");
  QHash<std::int64_t, AddressRow> places;
  std::vector<TWebVisitNodeData> rows;
  try {
    if (!db.TableExists(placesTable) || !db.TableExists(visitsTable)) {
      win::DebugLine(QStringLiteral("***WebVisits: no table %1 or %2 in %3").arg(placesTable, visitsTable, ProfileFile(profile, name)));
      out.Failed = true;
      return out;
    }
    QString sql;
    if (firefox) {
      // Its "source" keeps a kind of source, not a visit: a visit without from_visit is top-level.
      sql = QStringLiteral("SELECT id, place_id, visit_date, from_visit, visit_type, 0, 0 FROM moz_historyvisits");
    } else {
      // Older histories have no opener_visit.
      sql = QStringLiteral("SELECT id, url, visit_time, from_visit, transition, visit_duration, %1 FROM visits ORDER BY visit_time")
                .arg(HasColumn(db, visitsTable, QStringLiteral("opener_visit")) ? QStringLiteral("opener_visit")
                                                                                 : QStringLiteral("0"));
    }
    GUI_ProgressMax = int(db.CountRows(QStringLiteral("SELECT 1 FROM ") + visitsTable));
    if (!ReadPlaces(db, QStringLiteral("SELECT id, url, title FROM ") + placesTable, places))
      return out;
    TSQLiteTable t = db.GetTable(sql);
    for (int n = 0; !t.Eof(); t.Next(), ++n) {
      if (n % kStopCheck == 0 && STOP_NOW)
        return out;
      TWebVisitNodeData v;
      v.Browser = profile.Browser;
      v.UserName = profile.UserName;
      v.ProfileName = profile.DisplayName;
      v.VisitID = t.FieldAsInteger(0);
      v.UrlID = t.FieldAsInteger(1);
      const std::int64_t time = t.FieldAsInteger(2);
      if (time > 0)
        v.VisitTime = firefox ? FireFoxTime_ToDateTime(time) : ChromiumTime_ToDateTime(time);
      v.FromVisit = t.FieldAsInteger(3);
      v.Transition = t.FieldAsInteger(4);
      v.Duration = t.FieldAsInteger(5);
      v.Referrer = v.FromVisit != 0 ? v.FromVisit : t.FieldAsInteger(6);
      rows.push_back(std::move(v));
      ++GUI_CurrentProgressPosition;
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("*** ERROR: WebVisits: error accessing a table of %1: %2").arg(ProfileFile(profile, name), e.Message()));
    out.Failed = true;
    return out;
  }
  // Every row was read: only now do they go out, so a read that fails half-way lists nothing.
  out.Count = int(rows.size());
  for (TWebVisitNodeData& v : rows) {
    if (const auto p = places.constFind(v.UrlID); p != places.constEnd()) {
      v.URL = p->url;
      v.Title = p->title;
    }
    if (post)
      Queue.Post(std::move(v));
  }
  if (post)
    Queue.Flush();
  else
    out.Rows = std::move(rows);
  return out;
}

void TWebVisit::Begin_Placement(bool TreeView) {
  treeView_ = TreeView;
  placed_.clear();
  fTree->Clear();
}

void TWebVisit::Place(const TWebVisitNodeData& visit) {
  VNode parent;
  if (treeView_ && visit.Referrer != 0)
    // A referrer not placed before (gone, later in the table, or in a cycle) leaves the visit
    // at the top: it is listed all the same, and no chain can loop.
    parent = placed_.value(visit.Referrer);
  const VNode n = fTree->AddChild(parent);
  *fTree->GetNodeData<TWebVisitNodeData>(n) = visit;
  if (treeView_ && !placed_.contains(visit.VisitID))
    placed_.insert(visit.VisitID, n);
}

TWebVisitRead TWebVisit::Search(const TBrowserProfile& profile, bool TreeView) {
  Begin_Placement(TreeView);
  TWebVisitRead read = Read(profile, false);
  VTreeUpdate update(*fTree);
  for (const TWebVisitNodeData& v : read.Rows)
    Place(v);
  return read;
}

bool TWebVisit::Has_Items_Of_Browser(TBrowser browser) const {
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNext(n))
    if (HeadOf(n)->Browser == browser)
      return true;
  return false;
}

TWebDeleteOutcome TWebVisit::Delete_for_Profile(const TBrowserProfile& profile) const {
  TWebDeleteOutcome out;
  if (!Has_Items_Of_Browser(profile.Browser))
    return out;
  if (profile.Browser == browser_FireFox) {
    const QString file = ProfileFile(profile, QStringLiteral("places.sqlite"));
    if (BrowserProgramRunning(browser_FireFox) || BrowserDatabaseHeld(file))
      out.Running.Include(browser_FireFox);
    else
      out.Note(browser_FireFox, file,
               Change_BrowserDatabase(file, ProfileFile(profile, QStringLiteral("places-QX.sqlite")), web_history::ClearFirefox, true));
    return out;
  }
  const QString file = ProfileFile(profile, QStringLiteral("History"));
  out.Note(profile.Browser, file,
           Change_BrowserDatabase(file, ProfileFile(profile, QStringLiteral("History-QX")), web_history::ClearChromium, true));
  return out;
}

QString TWebVisit::TransitionText(TBrowser browser, std::int64_t transition, bool tree) {
  if (browser == browser_FireFox) {
    switch (transition) {
      case 1: return MESSAGE_WEBVISITS_TRANSITION_LINK;
      case 2: return MESSAGE_WEBVISITS_TRANSITION_TYPED;
      case 3: return MESSAGE_WEBVISITS_TRANSITION_BOOKMARK;
      case 4: return MESSAGE_WEBVISITS_TRANSITION_EMBED;
      case 5:
      case 6: return MESSAGE_WEBVISITS_TRANSITION_REDIRECT;
      case 7: return MESSAGE_WEBVISITS_TRANSITION_DOWNLOAD;
      case 8: return MESSAGE_WEBVISITS_TRANSITION_FRAMEDLINK;
      case 9: return MESSAGE_WEBVISITS_TRANSITION_RELOAD;
      default: return {};
    }
  }
  // A 32-bit value that SQLite may hold negative (0x80000000 set).
  const std::uint32_t v = std::uint32_t(transition);
  QString text;
  switch (v & 0xFF) {
    case 0: text = MESSAGE_WEBVISITS_TRANSITION_LINK; break;
    case 1: text = MESSAGE_WEBVISITS_TRANSITION_TYPED; break;
    case 2: text = MESSAGE_WEBVISITS_TRANSITION_BOOKMARK; break;
    case 3:
    case 4: text = MESSAGE_WEBVISITS_TRANSITION_SUBFRAME; break;
    case 5: text = MESSAGE_WEBVISITS_TRANSITION_GENERATED; break;
    case 6: text = MESSAGE_WEBVISITS_TRANSITION_STARTPAGE; break;
    case 7: text = MESSAGE_WEBVISITS_TRANSITION_FORMSUBMIT; break;
    case 8: text = MESSAGE_WEBVISITS_TRANSITION_RELOAD; break;
    case 9:
    case 10: text = MESSAGE_WEBVISITS_TRANSITION_KEYWORD; break;
    default: break;
  }
  const auto slash = [&text](const QString& s) { text += QLatin1Char('/') + s; };
  if (!tree) {
    if (v & 0x40000000u) slash(MESSAGE_WEBVISITS_TRANSITION_REDIRECT);
    if (v & 0x80000000u) slash(MESSAGE_WEBVISITS_TRANSITION_REDIRECT);
    if (v & 0x01000000u) text = MESSAGE_WEBVISITS_TRANSITION_FORWARD_BACK;
    if (v & 0x02000000u) text = MESSAGE_WEBVISITS_TRANSITION_TYPED;
    if (v & 0x04000000u) text = MESSAGE_WEBVISITS_TRANSITION_HOMEPAGE;
    return text;
  }
  if ((v & 0x02000000u) && text != MESSAGE_WEBVISITS_TRANSITION_TYPED) slash(MESSAGE_WEBVISITS_TRANSITION_TYPED);
  if (v & 0x40000000u) slash(MESSAGE_WEBVISITS_TRANSITION_REDIRECT);
  if (v & 0x80000000u) slash(MESSAGE_WEBVISITS_TRANSITION_REDIRECT);
  if (v & 0x01000000u) slash(MESSAGE_WEBVISITS_TRANSITION_FORWARD_BACK);
  if (v & 0x04000000u) slash(MESSAGE_WEBVISITS_TRANSITION_HOMEPAGE);
  if (v & 0x00800000u) text += QStringLiteral(" [PAGE_TRANSITION_BLOCKED] ");
  if (v & 0x08000000u) text += QStringLiteral(" [PAGE_TRANSITION_FROM_API] ");
  return text;
}

int TWebVisit::CompareList(const TWebVisitNodeData& a, const TWebVisitNodeData& b, int column) {
  switch (column) {
    case 0: return CompareDoubles(a.VisitTime, b.VisitTime);
    case 1: return CompareInt64s(a.Transition, b.Transition);
    case 2: return CompareTextsNoCase(a.URL, b.URL);
    case 3: return CompareTextsNoCase(a.Title, b.Title);
    default: return 0;
  }
}
