/*
 * Runs the running-browsers protocol of the browser pages. Delete_And_Retry repeats the caller's
 * delete, and Warn_Running_Browsers asks once before a run. Each asks through the Ask hook or the
 * TForm_BrowsersOpen dialog whether to close the listed browsers and try again. On yes, the
 * browsers are ended through the End hook or Close_Running_Browsers, then the code waits 500 ms
 * through the Wait hook or a local event loop. Close_Running_Browsers maps the set to program
 * names and ends each program's processes with a grace period.
 */
#include "browsers/ui/FormBrowsersOpen.h"

#include "frame/lib/ProjectMessages.h"
#include "platform/ui/htmlabel.h"
#include "platform/win/tlhelp32.h"

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int kRetryWaitMs = 500;
// Time a browser gets to close by itself (it saves its session) before it is forced.
constexpr int kBrowserCloseGraceMs = 3000;

// Spins a local event loop until the single-shot timer quits it, so the window keeps painting and
// taking input during the wait.
void WaitPumping(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool AskWithDialog(TBrowserSet failed, const QString& topHtml, QWidget* parent, QWidget* hostPanel) {
  TForm_BrowsersOpen dialog(parent, hostPanel);
  if (!topHtml.isEmpty())
    dialog.HTMLabel_Top->SetHTMLText(topHtml);
  dialog.ShowBrowsers(failed);
  dialog.exec();
  return dialog.REPEAT_CLICKED;
}

}  // namespace

// ---- use 1

int Delete_And_Retry(const std::function<TBrowserSet()>& deleteOnce, const TBrowsersRetryHooks& hooks) {
  // Every call of deleteOnce is counted, the clean one included. For example, one locked pass
  // followed by a clean pass returns 2.
  int runs = 0;
  for (;;) {
    const TBrowserSet errors = deleteOnce();
    ++runs;
    if (errors.Empty())
      return runs;
    const bool retry = hooks.Ask ? hooks.Ask(errors, QString())
                                 : AskWithDialog(errors, QString(), hooks.Parent, hooks.HostPanel);
    if (!retry)
      return runs;
    if (hooks.End)
      hooks.End(errors);
    else
      Close_Running_Browsers(errors);
    if (hooks.Wait)
      hooks.Wait(kRetryWaitMs);
    else
      WaitPumping(kRetryWaitMs);
  }
}

bool Warn_Running_Browsers(TBrowserSet running, const TBrowsersRetryHooks& hooks) {
  if (running.Empty())
    return false;
  const QString top = MESSAGEHTML_QX_BROWSERWARN_TOP_SEARCH;
  const bool retry = hooks.Ask ? hooks.Ask(running, top) : AskWithDialog(running, top, hooks.Parent, hooks.HostPanel);
  if (!retry)
    return false;
  if (hooks.End)
    hooks.End(running);
  else
    Close_Running_Browsers(running);
  if (hooks.Wait)
    hooks.Wait(kRetryWaitMs);
  else
    WaitPumping(kRetryWaitMs);
  return true;
}

QStringList BrowserExeNames(TBrowserSet browsers) {
  QStringList out;
  // The fixed list decides both which browsers can appear and the order of the names returned.
  for (TBrowser b : {browser_FireFox, browser_Opera, browser_Chrome, browser_Edge, browser_EdgeChrome})
    if (browsers.Contains(b))
      out << BrowserExeName(b);
  return out;
}

int Close_Running_Browsers(TBrowserSet browsers) {
  return Close_Running_Browsers(browsers, kBrowserCloseGraceMs);
}

int Close_Running_Browsers(TBrowserSet browsers, int graceMs) {
  int ended = 0;
  for (const QString& exe : BrowserExeNames(browsers))
    ended += win::EndProgramProcesses(exe, win::ProgramFoldersOf(exe), graceMs);
  return ended;
}

