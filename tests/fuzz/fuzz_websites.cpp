// The web-sites reader over a Chromium history or a Firefox places database: rows of the real
// schema filled by the input, or the input as the file (tests/fuzz/fuzz_webdb.h). Both views.
#include "browsers/nogui_WebSites.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <cstddef>
#include <cstdint>

namespace {

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"), {QStringLiteral("urls")}},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("places.sqlite"),
     {QStringLiteral("moz_places"), QStringLiteral("moz_bookmarks")}},
    {browser_EdgeChrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"), {QStringLiteral("urls")}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzweb::BuildDatabase(kKinds, data, size))
    return 0;
  VTreeStore tree;
  TWebSites sites(&tree, &fuzzweb::Profiles());
  for (const bool compact : {false, true}) {
    const TWebSitesRead read = sites.Read(compact, {QStringLiteral("Alex")});
    fuzzweb::ShowRows(sites, tree, read.Rows, 5);
  }
  return 0;
}
