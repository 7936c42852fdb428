#pragma once
// The visited-pages engine: every visit one browser profile recorded, read in the browser's
// order on any thread and placed by the tree's thread, as a flat list or with each visit below
// the visit it came from. The delete empties the profile's history through the shared clear.
#include "browsers/nogui_WebData.h"
#include "frame/lib/HandOver.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// One row of the profile's address table (urls or moz_places). Its texts stay UTF-8 as stored,
// in the text blocks of the read's table: most are never shown, so they are converted when asked.
struct TWebVisitAddress {
  std::int64_t Id = 0;
  const char* Text = nullptr;   // the URL, the title right after it
  std::uint32_t URLBytes = 0;
  std::uint32_t TitleBytes = 0;

  QString URL() const { return QString::fromUtf8(Text, qsizetype(URLBytes)); }
  QString Title() const { return QString::fromUtf8(Text + URLBytes, qsizetype(TitleBytes)); }
};

// The address rows of one read in id order and the blocks holding their texts.
struct TWebVisitAddresses {
  std::vector<TWebVisitAddress> Rows;
  static constexpr std::size_t kTextBlock = std::size_t(1) << 20;
  std::vector<std::unique_ptr<char[]>> Blocks;   // of kTextBlock bytes; the ones after Next are free
  std::vector<std::unique_ptr<char[]>> Large;    // a text each, longer than a block
  std::size_t Next = 0;                          // the block taken next
  std::size_t Used = kTextBlock;                 // bytes taken of the block being filled

  // Empties the table keeping its memory, for the next read.
  void Reuse();
  // Adds a row with its texts copied.
  void Add(std::int64_t id, const char* url, std::size_t urlBytes, const char* title, std::size_t titleBytes);
  // The row of the id, none when there is no such row.
  const TWebVisitAddress* Find(std::int64_t id) const;
};

// A visit: plain numbers and the address it went to, which the engine keeps for the rows of
// its last read, so that a read of many visits copies and frees no texts per visit. The user
// and profile, the same for every visit of a read, are the engine's (Head).
struct TWebVisitNodeData {
  TBrowser Browser = browser_Chrome;
  std::int64_t VisitID = 0;
  std::int64_t UrlID = 0;        // urls.id or moz_places.id
  std::int64_t Stamp = 0;        // UTC milliseconds since 1970; 0 when the stored time is 0 or negative
  std::int64_t FromVisit = 0;
  std::int64_t Transition = 0;   // Chromium: the low 32 bits as stored (may be negative)
  std::int64_t Duration = 0;     // microseconds (Chromium only)
  std::int64_t Referrer = 0;     // the visit it hangs below in the tree; 0 top-level
  const TWebVisitAddress* Address = nullptr;   // none when the address row is gone

  QString URL() const { return Address ? Address->URL() : QString(); }
  QString Title() const { return Address ? Address->Title() : QString(); }
  bool HasTitle() const { return Address && Address->TitleBytes > 0; }
  // The local time, 0 for none; converted when asked (a list of many visits shows a few).
  TDateTime VisitTime() const;
};

// Visits of one read handed over together, each with the row (index in reading order) of the
// visit it goes below, -1 at the top. Their Address is looked up by the tree's thread: the
// read's address table goes with the first block handed over once the table is complete.
struct TWebVisitBlock {
  std::vector<TWebVisitNodeData> Rows;
  std::vector<std::int32_t> Parents;
  const TWebVisitAddresses* Addresses = nullptr;
};

// How a read ended. Failed: the database could not be opened or its tables not read; nothing
// of the profile is listed then.
struct TWebVisitRead {
  std::vector<TWebVisitNodeData> Rows;   // in reading order (when not posted)
  bool Failed = false;
  bool Stopped = false;                  // STOP_NOW ended it before the last row
  int Count = 0;                         // visit rows read
};

class TWebVisit final : public TWebDataEngine {
 public:
  explicit TWebVisit(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  // The worker hands the visits over in reading order through this queue, in blocks placed
  // already: the main thread only adds the nodes.
  THandOverQueue<TWebVisitBlock> Queue;
  std::atomic<int> GUI_ProgressMax{0};
  std::atomic<int> GUI_CurrentProgressPosition{0};

  // Reads the profile's visits without touching the tree (any thread); with `post` they go
  // to Queue while the read goes on, placed as Place would, else into the result once every
  // row was read. Stops early when STOP_NOW is set. A posting read that failed or stopped
  // half-way has handed some visits over: the caller drops them (Clear).
  TWebVisitRead Read(const TBrowserProfile& profile, bool post);
  // Starts a new placement of the profile's visits: the tree is cleared.
  void Begin_Placement(const TBrowserProfile& profile, bool TreeView);
  // Writes "WebVisits: Time for reload ms=" with the time since Begin_Placement.
  void Reload_Done() const;
  // Places one visit (the tree's thread): the list keeps every visit at the top; the tree puts
  // it last below the first placed visit its referrer names, at the top when there is none.
  void Place(const TWebVisitNodeData& visit);
  // Adds the visits a posting read handed over (the tree's thread) until the deadline; true
  // while some are left. The tree ends as Place of each visit in reading order leaves it, every
  // visit with visits below it expanded. The list is kept in the order that sorting it by time
  // descending gives (equal times in reading order) while the visits come nearly in time order.
  bool Place_Handed_Over(std::chrono::steady_clock::time_point deadline);
  // True when the list holds the visits handed over in that order: its sort can be left out.
  bool List_In_Time_Order() const { return !treeView_ && inOrder_; }
  // True when every visit placed so far has its address looked up (none placed: true).
  bool Placed_Visits_Complete() const { return unresolvedAt_ == unresolved_.size(); }
  // Read and place on the calling thread.
  TWebVisitRead Search(const TBrowserProfile& profile, bool TreeView);

  // True when the tree holds a visit of that browser.
  bool Has_Items_Of_Browser(TBrowser browser) const;
  // Empties the profile's history (its browser only, and only when the tree lists it):
  // Firefox's file stays while Firefox runs or a process holds it.
  TWebDeleteOutcome Delete_for_Profile(const TBrowserProfile& profile) const;

  // The text of a transition, in the list's or the tree's form.
  static QString TransitionText(TBrowser browser, std::int64_t transition, bool tree);
  static int CompareList(const TWebVisitNodeData& a, const TWebVisitNodeData& b, int column);

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;

 private:
  bool treeView_ = false;
  TWebNodeHead head_;   // the profile of the placed visits
  std::chrono::steady_clock::time_point begun_;
  // The address rows of the reads since the last Begin_Placement, which the visits point to;
  // the ones before, whose memory the next read takes over (no fresh pages to fault in).
  std::vector<std::shared_ptr<TWebVisitAddresses>> addresses_, retired_;
  QHash<std::int64_t, VNode> placed_;   // the first placed node of each visit id
  // What the worker handed over and the nodes added from it, by row.
  std::vector<TWebVisitBlock> handed_;
  std::size_t handedBlock_ = 0, handedRow_ = 0;
  std::vector<VNode> rows_;
  bool inOrder_ = true;   // the list by time descending so far
  // The read's address table once it came, and the nodes placed before it, looked up since.
  const TWebVisitAddresses* addressTable_ = nullptr;
  std::vector<VNode> unresolved_;
  std::size_t unresolvedAt_ = 0;
  VNode Add_To_List(const TWebVisitNodeData& visit);
};
