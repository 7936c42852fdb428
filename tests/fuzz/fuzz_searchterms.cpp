// The search-terms reader over a Chromium history, Firefox's form history or its places input
// history (rows of the real schema filled by the input, or the input as the file:
// tests/fuzz/fuzz_webdb.h), merged and apart.
#include "browsers/nogui_WebSearch.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <cstddef>
#include <cstdint>

namespace {

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"),
     {QStringLiteral("keyword_search_terms"), QStringLiteral("urls")}, {}},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("formhistory.sqlite"),
     {QStringLiteral("moz_formhistory"), QStringLiteral("moz_sources"), QStringLiteral("moz_history_to_sources")}, {}},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("places.sqlite"),
     {QStringLiteral("moz_inputhistory"), QStringLiteral("moz_places")}, {}},
    {browser_EdgeChrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"),
     {QStringLiteral("keyword_search_terms"), QStringLiteral("urls")}, {}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzweb::BuildDatabase(kKinds, data, size))
    return 0;
  VTreeStore tree;
  TWebSearch search(&tree, &fuzzweb::Profiles());
  for (const bool showAll : {false, true}) {
    search.FLAG_SHOW_ALL_PARAMS = showAll;
    const TWebSearchRead read = search.Read({QStringLiteral("Alex")});
    fuzzweb::ShowRows(search, tree, read.Rows, 6);
  }
  return 0;
}
