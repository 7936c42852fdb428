// The form-data reader over a Chromium or Edge "Web Data" and Firefox's form history (rows of
// the real schema filled by the input, or the input as the file: tests/fuzz/fuzz_webdb.h).
#include "browsers/nogui_WebFormData.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <cstddef>
#include <cstdint>

namespace {

// Edge's extended table, from the columns the reader takes (no Edge schema is at hand).
const QString kEdgeExtended = QStringLiteral(
    "CREATE TABLE autofill_edge_extended (name VARCHAR, value VARCHAR, url_domain VARCHAR, date_last_used INTEGER DEFAULT 0)");

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("Web Data"), {QStringLiteral("autofill")}, {}},
    {browser_EdgeChrome, testkit::SchemaFamily::Chromium, QStringLiteral("Web Data"),
     {QStringLiteral("autofill"), QStringLiteral("autofill_edge_extended")}, kEdgeExtended},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("formhistory.sqlite"), {QStringLiteral("moz_formhistory")}, {}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzweb::BuildDatabase(kKinds, data, size))
    return 0;
  VTreeStore tree;
  TWebFormData forms(&tree, &fuzzweb::Profiles());
  fuzzweb::ShowRows(forms, tree, forms.Read({QStringLiteral("Alex")}).Rows, 6);
  return 0;
}
