#pragma once
// The history clear of each browser family, shared by every page that deletes history (web
// sites, visited pages, internet traces). Each runs inside the caller's transaction, so that
// no visit outlives its address and no address keeps its visits; bookmarks, keywords,
// downloads, search terms and every other table stay.
class TSQLiteDatabase;

namespace web_history {

// Chromium "History": urls, visits and the tables keyed to them (visit sources, visited
// links, segments and their usage, content and context annotations, clusters). Search terms
// and downloads stay.
void ClearChromium(TSQLiteDatabase& db);

// Firefox "places.sqlite": every visit; the places that no bookmark, keyword or download
// keeps go, with their origins, page metadata and other annotations; the kept places lose
// their visit data. The address-bar input history stays: the search-terms page lists and
// deletes it (an entry whose place went keeps its input, without address).
void ClearFirefox(TSQLiteDatabase& db);

// Firefox "places.sqlite": every annotation; the places that then have no visit and no
// bookmark or keyword go with what hangs on them (page metadata, sync data, shortcut
// interactions) and the origins only they used, so that the addresses of downloaded files do
// not outlive their download history. Other places and origins stay as they are.
void EmptyFirefoxAnnotations(TSQLiteDatabase& db);

}  // namespace web_history
