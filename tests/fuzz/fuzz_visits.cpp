// The visited-pages reader over a Chromium history or a Firefox places database (rows of the
// real schema filled by the input, or the input as the file: tests/fuzz/fuzz_webdb.h): read
// and placed as a list and as a tree, and read while handing blocks over, as the page does.
#include "browsers/nogui_WebVisits.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("History"),
     {QStringLiteral("urls"), QStringLiteral("visits")}, {}},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("places.sqlite"),
     {QStringLiteral("moz_places"), QStringLiteral("moz_historyvisits")}, {}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzweb::DatabaseKind* kind = fuzzweb::BuildDatabase(kKinds, data, size);
  if (!kind)
    return 0;
  const TBrowserProfile& profile = fuzzweb::ProfileOf(kind->browser);
  VTreeStore tree;
  TWebVisit visits(&tree, &fuzzweb::Profiles());
  for (const bool treeView : {false, true}) {
    const TWebVisitRead read = visits.Search(profile, treeView);
    for (VNode n = tree.GetFirst(); n; n = tree.GetNext(n)) {
      const auto* v = tree.GetNodeData<TWebVisitNodeData>(n);
      v->URL();
      v->Title();
      v->VisitTime();
      TWebVisit::TransitionText(v->Browser, v->Transition, treeView);
    }
    // Handed over in blocks: the same visits end up placed.
    visits.Begin_Placement(profile, treeView);
    const TWebVisitRead posted = visits.Read(profile, true);
    while (visits.Place_Handed_Over(std::chrono::steady_clock::time_point::max())) {
    }
    if (!read.Failed && !posted.Failed && read.Count != posted.Count)
      std::abort();
  }
  return 0;
}
