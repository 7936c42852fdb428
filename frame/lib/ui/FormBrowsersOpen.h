#pragma once
// The running-browsers dialog, and two more uses of it that every wing has: the first-use
// information box of a page (with "don't show again") and a plain notice. The warning that
// lists the browsers whose files stayed locked, and the delete-and-retry protocol around it,
// are the browser pages' own (browsers/ui/FormBrowsersOpen.h).
#include "frame/lib/BrowserSet.h"

#include <QDialog>
#include <QString>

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

// The rule of every page's first-use box: it comes at most once per run of the program for
// the page class `key`, also when "do not show again" was unticked (a page is made anew on
// each visit, so the page cannot keep the flag). 150 ms after the call, while the option box
// is checked then, and never once the program is closing; titled `caption`, or with the
// caption of breadcrumb entry `entry`.
void Show_FirstUse_Later(QWidget* page, const QString& key, const QString& caption, const QString& html,
                         const std::function<QCheckBox*()>& optionBox);
void Show_FirstUse_Later(QWidget* page, const QString& key, int entry, const QString& html,
                         const std::function<QCheckBox*()>& optionBox);
// The same under the same rule, once the run that calls it has returned to the event loop
// (a page whose box belongs after its first read).
void Show_FirstUse_AfterRun(QWidget* page, const QString& key, int entry, const QString& html,
                            const std::function<QCheckBox*()>& optionBox);
// A new run as far as the first-use boxes go (tests).
void Forget_FirstUse_Shown();

// ---- use 3: a plain notice

// Shows `html` with OK only; every "%1" is replaced by `count`.
// `title`: the caller's own (window title and heading), not the running-browsers one.
void Show_Notice(const QString& title, const QString& html, int count, QWidget* parent = nullptr,
                 QWidget* hostPanel = nullptr);
// The notice's text: every "%1" replaced by `count`.
QString Notice_Text(const QString& html, int count);
