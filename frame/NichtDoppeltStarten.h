#pragma once
// The single-instance guard: the named mutex Velmoran_QX1.
#include "platform/win/wintypes.h"

#include <QString>

#include <functional>

extern HANDLE NichtDoppeltStarten_Mutex;

// Creates the mutex. When another instance holds it, restores and raises that instance's
// main window (when it has one yet) and returns false: this start ends at once. When the
// mutex cannot be made at all, `tell` says so once and the start goes on unguarded.
bool NichtDoppeltStarten_Initialize(const std::function<void(const QString& text)>& tell = {});
void NichtDoppeltStarten_Finalize();
