#pragma once
// What the demo system's activity page finds: the three classic event logs as EVTX files and
// the first account's Explorer histories (Run dialog, recent apps and documents, shell bags,
// open/save dialog) from real shell-item bytes, one installed program, prefetch files, and the
// files the second account deleted in its own Recycle Bin.
#include "testkit/prefetch_builder.h"

#include <QList>
#include <QString>

namespace testkit {

bool BuildDemoActivity(const QString& root, QString* error = nullptr);
// The prefetch files the demo's Windows\Prefetch folder holds: both forms of version 30
// (compressed) and a plain version 26. Their volume serial is no drive's, so their paths keep
// the device form.
QList<PrefetchSpec> DemoPrefetchFiles();

}  // namespace testkit
