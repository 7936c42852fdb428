#pragma once
// The visited-pages engine: every visit one browser profile recorded, read in the browser's
// order on any thread and placed by the tree's thread, as a flat list or with each visit below
// the visit it came from. The delete empties the profile's history through the shared clear.
#include "browsers/nogui_WebData.h"
#include "frame/lib/HandOver.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

struct TWebVisitNodeData : TWebNodeHead {
  std::int64_t VisitID = 0;
  std::int64_t UrlID = 0;        // urls.id or moz_places.id
  QString URL;                   // empty when the address row is gone
  QString Title;
  TDateTime VisitTime = 0;       // local time; 0 when the stored time is 0 or negative
  std::int64_t FromVisit = 0;
  std::int64_t Transition = 0;   // Chromium: the low 32 bits as stored (may be negative)
  std::int64_t Duration = 0;     // microseconds (Chromium only)
  std::int64_t Referrer = 0;     // the visit it hangs below in the tree; 0 top-level
};

// How a read ended. Failed: the database could not be opened or its tables not read; nothing
// of the profile is listed then.
struct TWebVisitRead {
  std::vector<TWebVisitNodeData> Rows;   // in reading order (when not posted)
  bool Failed = false;
  int Count = 0;                         // visit rows read
};

class TWebVisit final : public TWebDataEngine {
 public:
  explicit TWebVisit(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  // The worker hands the visits over in reading order through this queue.
  THandOverQueue<TWebVisitNodeData> Queue;
  std::atomic<int> GUI_ProgressMax{0};
  std::atomic<int> GUI_CurrentProgressPosition{0};

  // Reads the profile's visits without touching the tree (any thread); with `post` they go
  // to Queue (flushed at the end), else into the result. Stops early when STOP_NOW is set.
  TWebVisitRead Read(const TBrowserProfile& profile, bool post);
  // Starts a new placement: the tree is cleared.
  void Begin_Placement(bool TreeView);
  // Places one visit (the tree's thread): the list keeps every visit at the top; the tree puts
  // it last below the first placed visit its referrer names, at the top when there is none.
  void Place(const TWebVisitNodeData& visit);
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
  QHash<std::int64_t, VNode> placed_;   // the first placed node of each visit id
};
