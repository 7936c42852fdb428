#pragma once
// What the demo system's activity page finds: the three classic event logs as EVTX files and
// the first account's Explorer histories (Run dialog, recent apps and documents, shell bags,
// open/save dialog) from real shell-item bytes, and one installed program.
#include <QString>

namespace testkit {

bool BuildDemoActivity(const QString& root, QString* error = nullptr);

}  // namespace testkit
