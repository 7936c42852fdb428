// The log-ins reader over Chromium's "Login Data", the address profiles of its "Web Data" (of
// today's tables and the older layout) and Firefox's logins.db (rows of the real schema filled
// by the input, or the input as the file: tests/fuzz/fuzz_webdb.h), and the texts the page
// shows of each row.
#include "browsers/nogui_WebLogIns.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <cstddef>
#include <cstdint>

namespace {

// The older address layout, from before the address tables (the current schema has none of it).
const QString kOldProfiles = QStringLiteral(
    "CREATE TABLE autofill_profiles (guid VARCHAR PRIMARY KEY, company_name VARCHAR, street_address VARCHAR, city VARCHAR, "
    "zipcode VARCHAR, date_modified INTEGER NOT NULL DEFAULT 0, use_count INTEGER NOT NULL DEFAULT 0, use_date INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE autofill_profile_names (guid VARCHAR, first_name VARCHAR, middle_name VARCHAR, last_name VARCHAR);"
    "CREATE TABLE autofill_profile_emails (guid VARCHAR, email VARCHAR);"
    "CREATE TABLE autofill_profile_addresses (guid VARCHAR, street_address VARCHAR, city VARCHAR, zip_code VARCHAR);"
    "CREATE TABLE autofill_profile_phones (guid VARCHAR, number VARCHAR);");

const std::vector<fuzzweb::DatabaseKind> kKinds = {
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("Login Data"), {QStringLiteral("logins")}, {}},
    {browser_Chrome, testkit::SchemaFamily::Chromium, QStringLiteral("Web Data"),
     {QStringLiteral("addresses"), QStringLiteral("address_type_tokens"), QStringLiteral("autofill_profile_names"),
      QStringLiteral("autofill_profile_emails"), QStringLiteral("autofill_profile_addresses"),
      QStringLiteral("autofill_profile_phones")},
     kOldProfiles},
    {browser_FireFox, testkit::SchemaFamily::Firefox, QStringLiteral("logins.db"),
     {QStringLiteral("loginsL"), QStringLiteral("loginsM")}, {}},
    {browser_EdgeChrome, testkit::SchemaFamily::Chromium, QStringLiteral("Login Data"), {QStringLiteral("logins")}, {}},
};

}  // namespace

QX_FUZZ_DATABASE_SEEDS(kKinds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzweb::BuildDatabase(kKinds, data, size))
    return 0;
  VTreeStore tree;
  TWebLogIns logins(&tree, &fuzzweb::Profiles());
  const TWebLogInsRead read = logins.Read({QStringLiteral("Alex")});
  for (const TWebLogInsNodeData& d : read.Rows)
    TWebLogIns::StoredDataText(d, QStringLiteral("bytes"));
  fuzzweb::ShowRows(logins, tree, read.Rows, 6);
  return 0;
}
