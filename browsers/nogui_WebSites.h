#pragma once
// The web-sites engine: the addresses Chrome, Edge (Chromium) and Firefox keep in their
// history, one row per address or, in the compact view, one row per host with the visits
// summed. Firefox places a bookmark refers to are listed with a prefix and never deleted.
#include "browsers/nogui_WebData.h"

#include <QString>

#include <cstdint>
#include <vector>

struct TWebSitesNodeData : TWebNodeHead {
  std::int64_t ID = 0;           // urls.id or moz_places.id
  QString URL;                   // the address; the host in a compact row; prefixed for bookmarks
  QString Host;                  // ExtractHost; for bookmarks the prefixed address
  QString Title;                 // in a compact row the group's title (see the title rule)
  std::int32_t VisitCount = 0;   // in a compact row the sum
  bool IsBookmark = false;
  TDateTime LastVisit = 0;       // local time, 0 = none; in a compact row the latest
};

using TWebSitesRead = TWebRead<TWebSitesNodeData>;

class TWebSites final : public TWebDataEngine {
 public:
  explicit TWebSites(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  bool FLAG_HIDE_LOCAL_URLS = true;    // addresses with "file://"
  bool FLAG_COMPACT_AUTO_WWW = true;   // compact hosts without "www." get it

  // Reads the histories of these users without touching the tree (any thread); stops early
  // when STOP_NOW is set.
  TWebSitesRead Read(bool CompactView, const QStringList& UserNames) const;
  // Adds the rows [from, to) to the tree (the tree's thread).
  void Fill(const std::vector<TWebSitesNodeData>& rows, std::size_t from, std::size_t to);
  // Read and Fill on the calling thread, inside one tree update.
  TWebReadNotes Search_all(bool CompactView, const QString& UserName);

  // Every history row of the user's profiles of the browsers listed for the user: Chromium's
  // history tables, Firefox's places no bookmark, keyword or download keeps.
  TWebDeleteOutcome Delete_all(const QString& UserName);

  // True for an empty tree and for one with a row that is no Firefox bookmark.
  bool is_OneElement_in_Tree_NOT_FFBookmark() const;

  // The host of an http or https address ("https://a.example/x" -> "a.example", also without
  // a path); any other address, and local files, stay whole.
  static QString ExtractHost(const QString& url);
  static int CompareRows(const TWebSitesNodeData& a, const TWebSitesNodeData& b, int column);

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;
};
