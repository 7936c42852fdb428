#pragma once
// The running-browsers dialog, in its three uses: the warning that lists the browsers whose
// files stayed locked (OK, or close them and try again), the first-use information box of a
// page (with "don't show again"), and a plain notice. The dialog itself ends no process; the
// delete-and-retry protocol below does, for every caller of the warning.
#include "browsers/nogui_CommonWebStuff.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QMouseEvent;
class THTMLabel;
class TImage;
class TToskButton2;

class TForm_BrowsersOpen : public QDialog {
  Q_OBJECT
 public:
  // Centred over `hostPanel` (the main window's page panel) when given, else over `parent`.
  explicit TForm_BrowsersOpen(QWidget* parent = nullptr, QWidget* hostPanel = nullptr);
  ~TForm_BrowsersOpen() override;

  // True when the dialog was closed with the close-and-retry button.
  bool REPEAT_CLICKED = false;

  TImage* Image_Background;
  QLabel* Label_Top;
  TImage* Image1;
  THTMLabel* HTMLabel_Top;
  TImage* Image_Browser1;
  TImage* Image_Browser2;
  TImage* Image_Browser3;
  THTMLabel* HTMLabel_Browser1;
  THTMLabel* HTMLabel_Browser2;
  THTMLabel* HTMLabel_Browser3;
  TImage* Image_ChromeEdge_Warn;
  THTMLabel* HTMLabel_ChromeEdge_Warn;
  QCheckBox* CheckBox1;
  TToskButton2* Button_CloseAndRepeat;
  TToskButton2* Button_Ok;

  // Rows from the first on, without gaps: Chrome, Firefox, Edge (Chromium); Opera and legacy
  // Edge get none. The Edge note shows when Edge (Chromium) is in the set.
  void ShowBrowsers(TBrowserSet Browsers);

  void Button_OkClick();
  void Button_CloseAndRepeatClick();

 private:
  void FormCreate(QWidget* hostPanel);
  void DragByMouse(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int, int);
};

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

// ---- use 2: the first-use information box

// Shows the page's box (caption and title `caption`, text `html`, "don't show again"
// checked). When the box is still checked on close, `switchOptionOff` runs: it clears the
// page's option box and stores that one value. True when it ran.
// Turns a new dialog into the first-use box (no retry button, the check box checked).
void Setup_FirstUse_Info(TForm_BrowsersOpen& dialog, const QString& caption, const QString& html);
bool Show_FirstUse_Info(const QString& caption, const QString& html, const std::function<void()>& switchOptionOff,
                        QWidget* parent = nullptr, QWidget* hostPanel = nullptr);

// The same for a page's option box of the live options form: when the box stays checked, the
// option is switched off and only that one value is stored (options the user changed in the
// options dialog and did not confirm stay unsaved).
bool Show_FirstUse_Info(const QString& caption, const QString& html, QCheckBox* optionBox,
                        QWidget* parent = nullptr, QWidget* hostPanel = nullptr);

// ---- use 3: a plain notice

// Shows `html` with OK only; every "%1" is replaced by `count`.
// `title`: the caller's own (window title and heading), not the running-browsers one.
void Show_Notice(const QString& title, const QString& html, int count, QWidget* parent = nullptr,
                 QWidget* hostPanel = nullptr);
// The notice's text: every "%1" replaced by `count`.
QString Notice_Text(const QString& html, int count);
