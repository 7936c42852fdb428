// The downloads reader over a Chromium history or Firefox's places annotations (rows of the
// real schema filled by the input, or the input as the file: tests/fuzz/fuzz_webdb.h), and
// the texts the page shows of each row.
#include "browsers/nogui_WebDownloads.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <QLocale>

#include <cstddef>
#include <cstdint>

namespace {

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"),
     {QStringLiteral("downloads"), QStringLiteral("downloads_url_chains")}, {}},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("places.sqlite"),
     {QStringLiteral("moz_annos"), QStringLiteral("moz_anno_attributes"), QStringLiteral("moz_places")}, {}},
    {browser_EdgeChrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"), {QStringLiteral("downloads")}, {}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzweb::BuildDatabase(kKinds, data, size))
    return 0;
  VTreeStore tree;
  TWebDownloads downloads(&tree, &fuzzweb::Profiles());
  for (const bool hideLocal : {false, true}) {
    downloads.FLAG_HIDE_LOCAL = hideLocal;
    const TWebDownloadsRead read = downloads.Read({QStringLiteral("Alex")});
    for (const TWebDownloadsNodeData& d : read.Rows) {
      TWebDownloads::TargetFolderOf(d.TargetPath);
      TWebDownloads::DurationText(d.StartTime, d.EndTime, QStringLiteral("s"), QStringLiteral("min"), QLocale::c());
    }
    fuzzweb::ShowRows(downloads, tree, read.Rows, 8);
  }
  return 0;
}
