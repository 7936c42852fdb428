#pragma once
// Named mutexes and top-level windows across the program's instances. A named mutex is a
// lock file, and a top-level window of a class is reachable from other instances over a
// local socket, both in a per-user folder ($XDG_RUNTIME_DIR/<name> with the program's name,
// mode 0700; platform/win/hostnames.h). Over the socket another instance can ask for exactly two things: restore the window (SW_RESTORE)
// and bring it to the foreground; nothing else is accepted.
#include "platform/win/process.h"

#include <QString>
#include <QStringList>

#include <functional>

HANDLE CreateMutexW(void* lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL SetForegroundWindow(HWND hWnd);
BOOL IsIconic(HWND hWnd);

namespace win {

// What a top-level window of this process does when asked (main thread).
struct WindowCallbacks {
  std::function<void(int showCommand)> show;
  std::function<void()> foreground;
  std::function<bool()> isMinimized;
};

// Makes a top-level window of `className` known to FindWindowW here and in other instances.
// Call on the main thread while an event loop runs or will run; unregister before the
// window goes.
HWND RegisterTopLevelWindow(const QString& className, WindowCallbacks callbacks);
void UnregisterTopLevelWindow(HWND hwnd);

// The per-user folder of locks and sockets; created on first use: the first of
// RuntimeFolderCandidates that is (or can be made) a folder of the user's own with mode 0700.
// Empty (and a diagnostic line per folder) when none can.
QString RuntimeFolder();
// $XDG_RUNTIME_DIR/<name> (when set), /tmp/<name>-<uid>, then $HOME/.<name>-<uid>.
QStringList RuntimeFolderCandidates();

}  // namespace win
