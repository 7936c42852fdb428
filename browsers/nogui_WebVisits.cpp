#include "browsers/nogui_WebVisits.h"

#include "browsers/nogui_HistoryClear.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/PumpedWorker.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kStopCheck = 512;
constexpr std::size_t kBlock = 2048;
constexpr std::int64_t kMsFrom1601To1970 = 11644473600000LL;

// Reads the address table into `table`, in id order; false when a stop ended it.
bool ReadAddresses(TSQLiteDatabase& db, const QString& sql, TWebVisitAddresses& table) {
  const std::unique_ptr<TSQLiteStatement> st = db.Prepare(sql);
  std::vector<TWebVisitAddress>& rows = table.Rows;
  bool ordered = true;
  for (int n = 0; st->Step(); ++n) {
    if (n % kStopCheck == 0 && STOP_NOW)
      return false;
    const std::int64_t id = st->ColumnInt64(0);
    ordered = ordered && (rows.empty() || rows.back().Id < id);
    const TSQLiteStatement::TUtf8 url = st->ColumnUtf8(1), title = st->ColumnUtf8(2);
    table.Add(id, url.Data, url.Bytes, title.Data, title.Bytes);
  }
  if (!ordered)
    std::stable_sort(rows.begin(), rows.end(), [](const TWebVisitAddress& a, const TWebVisitAddress& b) { return a.Id < b.Id; });
  return true;
}

// Reads the address table on a thread of its own through a read-only connection of its own;
// Finish waits for it (also in the destructor, whatever ended the read).
class TAddressReader {
 public:
  TAddressReader() = default;
  TAddressReader(const TAddressReader&) = delete;
  TAddressReader& operator=(const TAddressReader&) = delete;
  ~TAddressReader() {
    if (thread_.joinable())
      thread_.join();
  }

  void Start(const QString& file, const QString& sql, TWebVisitAddresses& table) {
    thread_ = std::thread([this, file, sql, &table] {
      try {
        TSQLiteDatabase db(file, TSQLiteOpenMode::ReadOnly);
        stopped_ = !ReadAddresses(db, sql, table);
      } catch (const ESQLiteException& e) {
        failure_ = e.Message();
      } catch (const std::exception& e) {
        failure_ = QString::fromUtf8(e.what());
      }
      done_ = true;
    });
  }
  bool Running() const { return thread_.joinable(); }
  bool Done() const { return done_; }
  // Waits for the read; false when it failed or was stopped (`out` tells which).
  bool Finish(TWebVisitRead& out) {
    if (thread_.joinable())
      thread_.join();
    if (!failure_.isEmpty()) {
      win::DebugLine(QStringLiteral("*** ERROR: WebVisits: error reading the addresses: ") + failure_);
      out.Failed = true;
      return false;
    }
    if (stopped_) {
      out.Stopped = true;
      return false;
    }
    return true;
  }

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  bool stopped_ = false;
  QString failure_;
};

// The first row of each visit id: a table by id when the ids are dense enough (they mostly run
// 1..n), else a hash.
class TFirstRows {
 public:
  void Prepare(std::int64_t count, std::int64_t minId, std::int64_t maxId) {
    if (count > 0 && minId <= maxId && std::uint64_t(maxId) - std::uint64_t(minId) < std::uint64_t(4 * count + 4096)) {
      base_ = minId;
      dense_.assign(std::size_t(maxId - minId + 1), -1);
    } else {
      hash_.reserve(std::size_t(std::max<std::int64_t>(count, 0)));
    }
  }
  // -1 when no row has the id.
  std::int32_t Find(std::int64_t id) const {
    if (const std::uint64_t k = std::uint64_t(id) - std::uint64_t(base_); k < dense_.size())
      return dense_[k];
    const auto f = hash_.find(id);
    return f != hash_.end() ? f->second : -1;
  }
  // Keeps the first row noted for an id.
  void Note(std::int64_t id, std::int32_t row) {
    if (const std::uint64_t k = std::uint64_t(id) - std::uint64_t(base_); k < dense_.size()) {
      if (dense_[k] < 0)
        dense_[k] = row;
      return;
    }
    hash_.try_emplace(id, row);
  }

 private:
  std::int64_t base_ = 0;
  std::vector<std::int32_t> dense_;
  std::unordered_map<std::int64_t, std::int32_t> hash_;   // the ids outside dense_
};

bool HasColumn(TSQLiteDatabase& db, const QString& table, const QString& column) {
  return !db.GetTable(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE"), {table, column})
              .Eof();
}

std::int64_t StampOf(bool firefox, std::int64_t stored) {
  if (stored <= 0)
    return 0;
  if (firefox)
    return stored / 1000;
  // Some writers keep seconds since 1970 instead of microseconds since 1601.
  return stored < 10000000000LL ? stored * 1000 : stored / 1000 - kMsFrom1601To1970;
}

}  // namespace

void TWebVisitAddresses::Reuse() {
  Rows.clear();
  Large.clear();
  Next = 0;
  Used = kTextBlock;
}

void TWebVisitAddresses::Add(std::int64_t id, const char* url, std::size_t urlBytes, const char* title, std::size_t titleBytes) {
  const std::size_t bytes = urlBytes + titleBytes;
  char* text = nullptr;
  if (bytes > kTextBlock) {
    Large.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    text = Large.back().get();
  } else if (bytes > 0) {   // a row without texts points nowhere: there may be no block yet
    if (Used + bytes > kTextBlock) {
      if (Next == Blocks.size())
        Blocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
      ++Next;
      Used = 0;
    }
    text = Blocks[Next - 1].get() + Used;
    Used += bytes;
  }
  if (urlBytes)
    std::memcpy(text, url, urlBytes);
  if (titleBytes)
    std::memcpy(text + urlBytes, title, titleBytes);
  Rows.push_back({id, text, std::uint32_t(urlBytes), std::uint32_t(titleBytes)});
}

const TWebVisitAddress* TWebVisitAddresses::Find(std::int64_t id) const {
  if (Rows.empty())
    return nullptr;
  // Ids are mostly 1..n without gaps: the row the id would have then is tried first.
  // Unsigned, so that ids from both ends of the range never overflow (a wrapped guess is
  // simply out of range).
  const std::uint64_t guess = std::uint64_t(id) - std::uint64_t(Rows.front().Id);
  if (guess < Rows.size() && Rows[std::size_t(guess)].Id == id)
    return &Rows[std::size_t(guess)];
  const auto it = std::lower_bound(Rows.begin(), Rows.end(), id, [](const TWebVisitAddress& r, std::int64_t v) { return r.Id < v; });
  return it != Rows.end() && it->Id == id ? &*it : nullptr;
}

TDateTime TWebVisitNodeData::VisitTime() const {
  if (Stamp == 0)
    return 0;
  return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(Stamp, Qt::UTC).toLocalTime());
}

TWebVisit::TWebVisit(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebVisitNodeData>();
}

const TWebNodeHead* TWebVisit::HeadOf(VNode node) const { return fTree->IsValid(node) ? &head_ : nullptr; }

TWebVisitRead TWebVisit::Read(const TBrowserProfile& profile, bool post) {
  TWebVisitRead out;
  // Nothing points to the retired tables since the last Begin_Placement: one lends its memory.
  std::shared_ptr<TWebVisitAddresses> addresses;
  if (!retired_.empty()) {
    addresses = std::move(retired_.back());
    retired_.clear();
    addresses->Reuse();
  } else {
    addresses = std::make_shared<TWebVisitAddresses>();
  }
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
  std::vector<TWebVisitNodeData> rows;
  // Posting: the block under way, and the first row of each visit id for the tree's placement.
  TWebVisitBlock block;
  TFirstRows firstRow;
  std::int32_t row = 0;
  const bool nest = post && treeView_;
  // A block is a batch already: it goes over at once and the main thread places it while the
  // read goes on, so that little is left to place when the last row was read.
  const auto handOver = [&] {
    if (block.Rows.empty() && !block.Addresses)
      return;
    Queue.Post(std::exchange(block, {}));
    Queue.Flush();
    WakePumpedWorkerOwner();
  };
  try {
    if (!db.TableExists(placesTable) || !db.TableExists(visitsTable)) {
      win::DebugLine(QStringLiteral("***WebVisits: no table %1 or %2 in %3").arg(placesTable, visitsTable, ProfileFile(profile, name)));
      out.Failed = true;
      return out;
    }
    // Kept from now on: the visits handed over will point into them.
    addresses_.push_back(addresses);

    // The addresses are read through a connection of their own on a thread of their own while
    // this one counts and reads the visits, so the read takes as long as the longer of the two.
    // A copy of a held database (a file of ours) is read by one connection.
    const QString placesSql = QStringLiteral("SELECT id, url, title FROM ") + placesTable;
    TAddressReader addressReader;
    if (!rd->FromCopy())
      addressReader.Start(ProfileFile(profile, name), placesSql, *addresses);
    else if (!ReadAddresses(db, placesSql, *addresses)) {
      out.Stopped = true;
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
    // Each on its own: together they make SQLite scan the whole table instead of taking the
    // count from the smallest index and the ends from the key.
    TSQLiteTable range = db.GetTable(QStringLiteral("SELECT (SELECT count(*) FROM %1), (SELECT min(id) FROM %1), (SELECT max(id) FROM %1)")
                                         .arg(visitsTable));
    const std::int64_t count = range.FieldAsInteger(0);
    GUI_ProgressMax = int(count);
    if (nest)
      firstRow.Prepare(count, range.FieldAsInteger(1), range.FieldAsInteger(2));
    if (!post)
      rows.reserve(std::size_t(std::max<std::int64_t>(count, 0)));
    // The visits go over without their address rows while those are still read; the table
    // follows them once it is complete, and the tree's thread looks the rows up then.
    bool joined = !addressReader.Running();
    // False when the address read failed (out says how).
    const auto join = [&] {
      joined = true;
      if (!addressReader.Finish(out))
        return false;
      block.Addresses = addresses.get();
      return true;
    };
    if (joined)
      block.Addresses = addresses.get();
    const std::unique_ptr<TSQLiteStatement> st = db.Prepare(sql);
    for (int n = 0; st->Step(); ++n) {
      if (n % kStopCheck == 0) {
        if (STOP_NOW) {
          out.Stopped = true;
          return out;
        }
        GUI_CurrentProgressPosition = n;
        if (!joined && addressReader.Done() && !join())
          return out;
      }
      TWebVisitNodeData v;
      v.Browser = profile.Browser;
      v.VisitID = st->ColumnInt64(0);
      v.UrlID = st->ColumnInt64(1);
      v.Stamp = StampOf(firefox, st->ColumnInt64(2));
      v.FromVisit = st->ColumnInt64(3);
      v.Transition = st->ColumnInt64(4);
      v.Duration = st->ColumnInt64(5);
      v.Referrer = v.FromVisit != 0 ? v.FromVisit : st->ColumnInt64(6);
      ++out.Count;
      if (!post) {
        rows.push_back(v);
        continue;
      }
      std::int32_t parent = -1;
      if (nest) {
        // As Place: below the first earlier visit of the referrer's id, else at the top.
        if (v.Referrer != 0)
          parent = firstRow.Find(v.Referrer);
        firstRow.Note(v.VisitID, row);
      }
      ++row;
      if (block.Rows.empty()) {
        block.Rows.reserve(kBlock);
        block.Parents.reserve(kBlock);
      }
      block.Rows.push_back(v);
      block.Parents.push_back(parent);
      if (block.Rows.size() >= kBlock)
        handOver();
    }
    if (!joined && !join())
      return out;
    GUI_CurrentProgressPosition = out.Count;
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("*** ERROR: WebVisits: error accessing a table of %1: %2").arg(ProfileFile(profile, name), e.Message()));
    out.Failed = true;
    return out;
  }
  if (post) {
    handOver();
    Queue.Flush();
  } else {
    // Every row was read: only now do they go out, so a read that fails half-way lists nothing.
    for (TWebVisitNodeData& v : rows)
      v.Address = addresses->Find(v.UrlID);
    out.Rows = std::move(rows);
  }
  return out;
}

void TWebVisit::Reload_Done() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun_).count();
  win::DebugLine(QStringLiteral("WebVisits: Time for reload ms=") + QString::number(ms));
}

void TWebVisit::Begin_Placement(const TBrowserProfile& profile, bool TreeView) {
  begun_ = std::chrono::steady_clock::now();
  treeView_ = TreeView;
  head_ = {profile.Browser, profile.UserName, profile.DisplayName};
  placed_.clear();
  handed_.clear();
  handedBlock_ = handedRow_ = 0;
  rows_.clear();
  inOrder_ = true;
  addressTable_ = nullptr;
  unresolved_.clear();
  unresolvedAt_ = 0;
  fTree->Clear();
  for (auto& a : addresses_)
    retired_.push_back(std::move(a));
  addresses_.clear();
}

void TWebVisit::Place(const TWebVisitNodeData& visit) {
  VNode parent;
  if (treeView_ && visit.Referrer != 0)
    // A referrer not placed before (gone, later in the table, or in a cycle) leaves the visit
    // at the top: it is listed all the same, and no chain can loop.
    parent = placed_.value(visit.Referrer);
  const VNode n = fTree->AddChild(parent);
  *fTree->GetNodeData<TWebVisitNodeData>(n) = visit;
  fTree->SetExpanded(parent, true);
  if (treeView_ && !placed_.contains(visit.VisitID))
    placed_.insert(visit.VisitID, n);
}

bool TWebVisit::Place_Handed_Over(std::chrono::steady_clock::time_point deadline) {
  Queue.DrainAll([this](TWebVisitBlock& b) { handed_.push_back(std::move(b)); });
  std::size_t steps = 0;
  const auto late = [&] { return ++steps % 256 == 0 && std::chrono::steady_clock::now() >= deadline; };
  for (;;) {
    // The visits placed before the address table was complete get their rows.
    if (addressTable_ && unresolvedAt_ < unresolved_.size()) {
      auto* d = fTree->GetNodeData<TWebVisitNodeData>(unresolved_[unresolvedAt_++]);
      d->Address = addressTable_->Find(d->UrlID);
      if (late())
        return true;
      continue;
    }
    if (handedBlock_ == handed_.size())
      break;
    TWebVisitBlock& b = handed_[handedBlock_];
    if (b.Addresses && !addressTable_) {
      addressTable_ = b.Addresses;
      continue;
    }
    if (handedRow_ == b.Rows.size()) {
      b = {};
      ++handedBlock_;
      handedRow_ = 0;
      continue;
    }
    TWebVisitNodeData& v = b.Rows[handedRow_];
    if (addressTable_)
      v.Address = addressTable_->Find(v.UrlID);
    VNode n;
    if (treeView_) {
      const std::int32_t p = b.Parents[handedRow_];
      const VNode parent = p >= 0 ? rows_[std::size_t(p)] : VNode{};
      n = fTree->AddChild(parent);
      *fTree->GetNodeData<TWebVisitNodeData>(n) = v;
      // As the tree is shown: every visit below its referrer, without a walk at the end.
      fTree->SetExpanded(parent, true);
      rows_.push_back(n);
    } else {
      n = Add_To_List(v);
    }
    if (!addressTable_)
      unresolved_.push_back(n);
    ++handedRow_;
    if (late())
      return true;
  }
  handed_.clear();
  handedBlock_ = 0;
  return false;
}

VNode TWebVisit::Add_To_List(const TWebVisitNodeData& visit) {
  // Visits mostly come oldest first: each goes after the newer and equal ones at the front, as
  // a stable sort by time descending puts it. One that would go further back than a few rows
  // goes last instead, and so do all after it: the list is sorted at the end then, which gives
  // the same order, since all it holds before them is in that order and was read earlier.
  constexpr int kFurthestBack = 32;
  VNode n;
  if (inOrder_) {
    VNode at = fTree->GetFirst();
    int steps = 0;
    for (; at && fTree->GetNodeData<TWebVisitNodeData>(at)->Stamp >= visit.Stamp && steps <= kFurthestBack; ++steps)
      at = fTree->GetNextSibling(at);
    if (steps > kFurthestBack)
      inOrder_ = false;
    else
      n = at ? fTree->InsertBefore(at) : fTree->AddChild();
  }
  if (!n)
    n = fTree->AddChild();
  *fTree->GetNodeData<TWebVisitNodeData>(n) = visit;
  return n;
}

TWebVisitRead TWebVisit::Search(const TBrowserProfile& profile, bool TreeView) {
  Begin_Placement(profile, TreeView);
  TWebVisitRead read = Read(profile, false);
  VTreeUpdate update(*fTree);
  for (const TWebVisitNodeData& v : read.Rows)
    Place(v);
  return read;
}

bool TWebVisit::Has_Items_Of_Browser(TBrowser browser) const {
  // Every visit has the profile's head: a top-level row tells (or the scope a delete holds).
  return is_OneElement_in_Tree_of_ThisBrowser(browser, head_.UserName);
}

TWebDeleteOutcome TWebVisit::Delete_for_Profile(const TBrowserProfile& profile) const {
  TWebDeleteOutcome out;
  if (!Has_Items_Of_Browser(profile.Browser))
    return out;
  if (profile.Browser == browser_FireFox) {
    const QString file = ProfileFile(profile, QStringLiteral("places.sqlite"));
    if (BrowserProgramRunning(browser_FireFox) || BrowserDatabaseHeld(file)) {
      win::DebugLine(QStringLiteral("**Change: Firefox holds %1, left unchanged").arg(file));
      out.Running.Include(browser_FireFox);
    } else
      out.Change(browser_FireFox, file, ProfileFile(profile, QStringLiteral("places-QX.sqlite")), web_history::ClearFirefox);
    return out;
  }
  const QString file = ProfileFile(profile, QStringLiteral("History"));
  out.Change(profile.Browser, file, ProfileFile(profile, QStringLiteral("History-QX")), web_history::ClearChromium);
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
    case 0: return CompareInt64s(a.Stamp, b.Stamp);
    case 1: return CompareInt64s(a.Transition, b.Transition);
    case 2:
      return CompareUtf8NoCase(a.Address ? a.Address->Text : nullptr, a.Address ? a.Address->URLBytes : 0,
                               b.Address ? b.Address->Text : nullptr, b.Address ? b.Address->URLBytes : 0);
    case 3:
      return CompareUtf8NoCase(a.Address ? a.Address->Text + a.Address->URLBytes : nullptr,
                               a.Address ? a.Address->TitleBytes : 0,
                               b.Address ? b.Address->Text + b.Address->URLBytes : nullptr,
                               b.Address ? b.Address->TitleBytes : 0);
    default: return 0;
  }
}
