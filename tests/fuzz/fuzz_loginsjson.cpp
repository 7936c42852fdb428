// Firefox's logins.json as the log-ins reader finds it in a profile, and the removal of log-ins
// from it: what the removal writes parses again, without the removed ids and with every other
// log-in.
#include "testkit/browser_logins.h"
#include "browsers/nogui_WebLogIns.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Seeds: the files the builders write, in both of Firefox's forms.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString out = fuzzweb::SeedFolder();
  if (out.isEmpty())
    return 0;
  fuzzweb::WriteSeed(out, QStringLiteral("current"),
                     testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), testkit::LoginsJsonForm::Current));
  fuzzweb::WriteSeed(out, QStringLiteral("disabled-hosts"),
                     testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), testkit::LoginsJsonForm::DisabledHosts));
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzzweb::kMaxInput)
    return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const TBrowserProfile& firefox = fuzzweb::ProfileOf(browser_FireFox);
  fuzzweb::WriteFile(fuzzweb::HostPath(firefox.FullFolder + QStringLiteral("\\logins.json")), bytes);
  VTreeStore tree;
  TWebLogIns logins(&tree, &fuzzweb::Profiles());
  const TWebLogInsRead read = logins.Read({QStringLiteral("Alex")});

  std::vector<TWebLogInsNodeData> rows;
  QString error;
  if (!TWebLogIns::ParseLoginsJson(bytes, rows, &error))
    return 0;
  // Every other log-in goes.
  QSet<std::int64_t> ids;
  for (std::size_t i = 0; i < rows.size(); i += 2)
    ids.insert(rows[i].ID);
  QByteArray changed;
  if (!TWebLogIns::RemoveLoginsJson(bytes, ids, &changed, &error))
    std::abort();
  std::vector<TWebLogInsNodeData> left;
  if (!TWebLogIns::ParseLoginsJson(changed, left, &error))
    std::abort();
  std::size_t kept = 0;
  for (const TWebLogInsNodeData& r : rows)
    kept += !ids.contains(r.ID);
  if (left.size() != kept)
    std::abort();
  for (const TWebLogInsNodeData& r : left)
    if (ids.contains(r.ID))
      std::abort();
  return 0;
}
