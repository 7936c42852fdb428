#pragma once
// The internet-trace page's model work without widgets: its status counted from the two trees'
// count caches, what a text filter leaves visible, the status line, the warning lines and what
// the middle of the page shows, the category headers of a tree, the report's lines, and the
// browsers to warn about. The page only puts the answers on its controls.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/nogui_IC2_run.h"
#include "browsers/nogui_IC2_types.h"
#include "platform/model/vtree_counts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TInternetCleaner2;

// How the last run ended.
enum class TICRunOutcome : std::uint8_t { None, Complete, Stopped, Incomplete, Failed };

// The page's counts of found, checked and deleted items with their byte sums.
struct TCleanerStatus {
  std::uint32_t Deleted_Objects = 0;
  std::int64_t Deleted_Bytes = 0;
  std::uint32_t Found_Objects = 0;
  std::int64_t Found_Bytes = 0;
  std::uint32_t Checked_Objects = 0;
  std::int64_t Checked_Bytes = 0;
  friend bool operator==(const TCleanerStatus&, const TCleanerStatus&) = default;
};

// The status from the found tree's and the deleted tree's counts (items only).
TCleanerStatus IC_Status(const VCounts& found, const VCounts& deleted);
// The items of `store` (headers not) whose own flag shows them, with their bytes.
VCounts IC_VisibleItems(const VTreeStore& store);
// The category headers shown open: expanded and visible, under an expanded, visible browser.
int IC_OpenCategories(const VTreeStore& store);

// What the status line and the middle of the page show.
enum class TICMiddle : std::uint8_t {
  Unchanged,          // a search has not ended yet
  Tree,               // the shown tree
  NothingDeleted,     // the deleted view is empty
  NothingFound,       // a whole search found nothing
  SearchIncomplete,   // a search that did not read everything found nothing
};
struct TICStatusInput {
  bool Running = false;
  bool DeletedView = false;
  QString Filter;                 // the search box's text
  TCleanerStatus Status;
  VCounts Visible;                // what the filter leaves of the shown tree
  int ShownNodes = 0, OtherNodes = 0;   // nodes of the shown tree and of the other one
  bool SearchComplete = false;
  TICRunOutcome LastSearch = TICRunOutcome::None, LastDelete = TICRunOutcome::None;
  std::uint32_t NotDeleted = 0;
  bool PasswordsChecked = false;
  QString ReportNote;             // where the last report went (rich text), or empty
  std::function<QString(std::int64_t)> SizeText;
};
struct TICStatusView {
  bool DeleteEnabled = false;
  // While running, the status line and the middle stay as they are.
  bool Texts = false;
  QString Marked;                 // the status line (rich text)
  QString Warning;                // the warning lines (rich text); empty: hidden
  TICMiddle Middle = TICMiddle::Unchanged;
  bool SwitchView = false;        // the button to the other tree, which holds something
};
TICStatusView IC_StatusView(const TICStatusInput& in);
// The warning lines: an incomplete or stopped search or delete, saved passwords about to go,
// the last report's place.
QString IC_WarningText(const TICStatusInput& in);

// A tree's record type, columns, row height, check-box propagation and comparison.
void IC_SetupStore(VTreeStore& store, bool checkBoxes);
// The browsers' headers and their categories in a new tree: checked tri-state headers in the
// found tree; in the deleted tree (deletedTree) headers already there are kept.
void IC_BuildCategoryNodes(VTreeStore& store, bool deletedTree);
// Whether a checked or mixed form-data header of one of `browsers` stands in `store`: a delete
// would take saved passwords.
bool IC_PasswordsChecked(const VTreeStore& store, const QList<TBrowserType>& browsers);
// The items `filter` (upper-cased on both sides, file name or path text) leaves visible, their
// headers shown open; every node visible with an empty filter.
void IC_ApplyTextFilter(VTreeStore& store, const QString& filter);
// The report's lines: when it was made, how many items, then one line per item ("#0007 name
// path", numbered in tree order counting headers).
// The time is the user's short date and long time, without the time at exactly midnight.
QStringList IC_ReportLines(const VTreeStore& store, bool deleted, std::uint32_t items, const QDateTime& created);

// The browsers whose saved passwords a search with `options` looks for.
QList<TBrowserType> IC_PasswordBrowsers(const TICSearchOptions& options);
// How a search (incomplete: it did not read everything) or a delete (incomplete: something
// stayed) ended.
TICRunOutcome IC_RunOutcome(bool failed, bool stoppedByUser, bool incomplete);
// The usage counters a search or a delete adds to the statistics, by value name.
QList<QPair<QString, std::int64_t>> IC_RunStats(const TInternetCleaner2& engine, bool deleteRun);
// Trusts the sites of the selected cookie rows of `store`: each new key joins the engine's trust
// list and `list` (lower-cased, sorted, without doubles), each such row is unchecked. True when
// `list` changed and wants saving.
bool IC_TrustSelectedCookies(TInternetCleaner2& engine, VTreeStore& store, QStringList& list);

// The bit of a TBrowserSet that stands for an engine browser (Firefox 0x04, Chrome 0x08,
// Edge (Chromium) 0x20); 0 for the others.
std::uint8_t BrowserSetBit(TBrowserType browser);
// The browsers the warning names when they run during a search (found none) or a delete of the
// checked items of `found`: switch on, a warning-relevant category on, the hide value not 1,
// and for a delete a browser header that is not unchecked.
TBrowserSet IC_BrowsersToWarn(const TICSearchOptions& options, const VTreeStore* found,
                              const std::function<int(const QString& valueName)>& hideValue,
                              const std::function<bool(TBrowserType)>& isRunning);
// The site a cookie row is trusted by, as the trust list keeps it; empty when nothing is left.
QString Trust_Key_Of_Site(const QString& site);
