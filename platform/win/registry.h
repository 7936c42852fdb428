#pragma once
// Control of the registry layer beyond the Windows calls of winreg.h: when changed hives
// reach the disk, and what tests need to arrange.
//
// Changes are visible to the process at once and reach the hive files lazily: a changed
// hive is committed about a quarter of a second after its last change (at most about a
// second after its first), and by RegFlushAll, which the program calls before it exits.
#include "platform/win/winreg.h"

#include <QString>

#include <functional>

namespace win {

// Commits every changed hive now; false when one of them could not be written (a "***"
// diagnostic names it).
bool RegFlushAll();

// Tells the person about settings that could not be saved: once when a hive starts failing
// to commit (the message names the hive and the reason; the commit is tried again), and at
// RegShutdown for what was not saved. Called on the registry's own thread or the caller's,
// never under the registry's lock. Unset: the "***" diagnostic only.
void SetRegFailureReport(std::function<void(const QString& message)> report);

// The program's last registry call, where its threads stop: stops the commit thread, commits
// every changed hive (each tried twice) and reports what could not be saved; false then.
bool RegShutdown();

// Commits every changed hive and closes them all; the next call opens them again from the
// machine's system tree. Open key handles stay valid and find their keys again.
void RegCloseAll();

// Sets the last-write time of a key (test fixtures; Windows has no such call).
LSTATUS RegSetKeyLastWriteTime(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, const FILETIME& time);

// Host path of the hive file behind a key, empty when none (tests and diagnostics).
QString RegHivePath(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired);

// Why the hive behind a key refuses changes (read-only mount or file, changes Windows left in
// its logs, a hive that cannot be read), naming the hive; empty when it can be written.
QString RegWriteRefusal(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired);

// Number of hive commits this process made (tests).
unsigned long long RegCommitCount();

}  // namespace win
