#pragma once
// The large browser data of the internet-trace benchmarks: the demo system with three users x
// three browsers in place of the demo users' own browser folders (200,000 cache files, 100,000
// cookie rows and 100,000 visits; QX_BENCH_CACHE_FILES and QX_BENCH_ROWS scale it down).
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QString>

namespace icbench {

inline testkit::LargeBrowserDataTotals BigDataTotals() {
  testkit::LargeBrowserDataTotals totals;
  if (const int files = qEnvironmentVariableIntValue("QX_BENCH_CACHE_FILES"))
    totals.cacheFiles = files;
  if (const int rows = qEnvironmentVariableIntValue("QX_BENCH_ROWS"))
    totals.cookieRows = totals.historyRows = rows;
  return totals;
}

// Builds the data into `root`; false with `error` set when it could not.
inline bool BuildBigData(const QString& root, testkit::BrowserDataManifest* manifest, QString* error) {
  if (!testkit::BuildDemoSystem(root, {}, error))
    return false;
  for (const char* user : {"Alex", "Sam"})
    for (const char* folder : {"AppData/Local/Google", "AppData/Local/Microsoft/Edge", "AppData/Local/Mozilla",
                               "AppData/Roaming/Mozilla"})
      QDir(root + QStringLiteral("/Users/%1/%2").arg(QLatin1String(user), QLatin1String(folder))).removeRecursively();
  return testkit::BuildLargeBrowserData(root, BigDataTotals(), manifest, error);
}

}  // namespace icbench
