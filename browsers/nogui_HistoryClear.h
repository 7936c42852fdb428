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
// keeps go, with their origins, page metadata, annotations and input history; the kept places
// lose their visit data.
void ClearFirefox(TSQLiteDatabase& db);

}  // namespace web_history
