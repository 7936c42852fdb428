#pragma once
// The single-instance guard: the named mutex Velmoran_QX1.
#include "platform/win/wintypes.h"

extern HANDLE NichtDoppeltStarten_Mutex;

// Creates the mutex. When another instance holds it, restores and raises that instance's
// main window (when it has one yet) and returns false: this start ends at once.
bool NichtDoppeltStarten_Initialize();
void NichtDoppeltStarten_Finalize();
