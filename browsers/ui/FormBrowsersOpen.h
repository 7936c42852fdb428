#pragma once
// The running-browsers warning of the browser pages: the dialog lists the browsers whose files
// stayed locked (OK, or close them and try again). The dialog itself ends no process; the
// delete-and-retry protocol below does, for every caller of the warning.
#include "browsers/nogui_CommonWebStuff.h"
#include "frame/lib/ui/FormBrowsersOpen.h"

#include <QString>
#include <QStringList>

#include <functional>

// ---- use 1: the delete-and-retry protocol

// What the protocol does besides the caller's delete; an empty member takes the program's
// own: Ask shows TForm_BrowsersOpen (true: close and retry), End is Close_Running_Browsers,
// Wait pumps events for that many milliseconds.
struct TBrowsersRetryHooks {
  std::function<bool(TBrowserSet failed, const QString& topHtml)> Ask;
  std::function<void(TBrowserSet browsers)> End;
  std::function<void(int ms)> Wait;
  QWidget* Parent = nullptr;   // the dialog's parent and the panel it is centred over
  QWidget* HostPanel = nullptr;
};

// Runs `deleteOnce` (it returns the browsers whose files it could not change) until it
// leaves nothing or the user presses OK; after close-and-retry it ends those browsers,
// waits 500 ms and runs again with a fresh set. Returns how often it ran.
int Delete_And_Retry(const std::function<TBrowserSet()>& deleteOnce, const TBrowsersRetryHooks& hooks = {});

// The internet-trace page's check before a search or delete: shows `running` (when not
// empty) with MESSAGEHTML_QX_BROWSERWARN_TOP_SEARCH; on close-and-retry ends them and waits
// 500 ms once. True when the browsers were ended.
bool Warn_Running_Browsers(TBrowserSet running, const TBrowsersRetryHooks& hooks = {});

// The Windows program names of the browsers in the set ("chrome.exe" ...).
QStringList BrowserExeNames(TBrowserSet browsers);
// Ends the set's browser processes of the person running the program that run from the
// browser's own program (asked to close first, forced after a grace period). Returns how
// many processes ended.
int Close_Running_Browsers(TBrowserSet browsers);
int Close_Running_Browsers(TBrowserSet browsers, int graceMs);
