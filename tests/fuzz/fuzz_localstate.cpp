// The Chromium profile list of a user: "Local State" (the input's first part, its length in the
// first two bytes) and the "Preferences" of the profile folders (the rest) as the profile search
// finds them in Chrome's and Edge's "User Data".
#include <cstdlib>
#include <QFile>
#include "testkit/browser_data.h"
#include "browsers/nogui_CommonWebStuff.h"
#include "tests/fuzz/fuzz_webdb.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray Seed(const QByteArray& localState, const QByteArray& preferences) {
  QByteArray s;
  s += char(localState.size() & 0xff);
  s += char(localState.size() >> 8);
  return s + localState + preferences;
}

QByteArray FileOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Seeds: the demo system's files and the builders' forms.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString out = fuzzweb::SeedFolder();
  if (out.isEmpty())
    return 0;
  const QString chrome = fuzzweb::DemoSystem() + QStringLiteral("/Users/Alex/AppData/Local/Google/Chrome/User Data/");
  fuzzweb::WriteSeed(out, QStringLiteral("demo"), Seed(FileOf(chrome + QStringLiteral("Local State")),
                                                       FileOf(chrome + QStringLiteral("Default/Preferences"))));
  const QByteArray members = testkit::ChromiumLocalState(
      {{QStringLiteral("Profile 1"), QStringLiteral("Work")}, {QStringLiteral("Default"), QStringLiteral("Alex")},
       {QStringLiteral("Profile 2.old"), QStringLiteral("Old")}});
  int n = 0;
  for (const testkit::PreferencesStyle style : {testkit::PreferencesStyle::Compact, testkit::PreferencesStyle::Pretty})
    fuzzweb::WriteSeed(out, QStringLiteral("built-%1").arg(n++),
                       Seed(members, testkit::ChromiumPreferences(QStringLiteral("Alex"), style)));
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzzweb::kMaxInput)
    return 0;
  fuzzweb::Input in(data, size);
  const QByteArray localState = in.Take(in.Bytes(2));
  const QByteArray preferences = in.Rest();
  fuzzweb::Profiles();   // the tree
  for (const char* root : {"C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data",
                           "C:\\Users\\Alex\\AppData\\Local\\Microsoft\\Edge\\User Data"}) {
    const QString host = fuzzweb::HostPath(QLatin1String(root));
    QDir(host).removeRecursively();
    for (const char* folder : {"Default", "Profile 1", "Profile 2.old"})
      fuzzweb::WriteFile(host + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/Preferences"), preferences);
    fuzzweb::WriteFile(host + QStringLiteral("/Local State"), localState);
  }
  TBrowserProfiles profiles(false);
  profiles.SearchForUser(QStringLiteral("Alex"));
  return 0;
}
