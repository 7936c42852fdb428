#pragma once
// The process check of the internet-trace engine: the file layer has no such call.
#include <QString>

namespace ic_sys {

bool IsProcessRunning(const QString& exeName);      // "chrome.exe": any process of that program

}  // namespace ic_sys
