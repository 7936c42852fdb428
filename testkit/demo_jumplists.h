#pragma once
// What the demo system's jump-list page finds: jump-list files of Paint, Notepad (a Windows 7
// list with a 15-digit name), an unknown application and Quick Access in the first account's
// AutomaticDestinations folder, and links in its Recent folder; a Notepad list and two Recent
// links of the second account.
#include <QString>

namespace testkit {

bool BuildDemoJumpLists(const QString& root, QString* error = nullptr);

}  // namespace testkit
