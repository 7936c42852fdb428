#pragma once
// The page-host contract: what every page hosted in the main window implements, what a page
// may ask of the window, how a page class registers for its breadcrumb entry, and the hooks
// through which dialogs of other units plug into the window (options dialog, about box).
// The main window (frame/Unit1) implements TPageHost; pages below frame/ see only this header.
#include "frame/lib/RunFlags.h"  // STOP_NOW, PROGRAM_IS_CLOSING

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class QAction;
class TImage;

// A form hosted in the main window's Panel1. The window calls the handlers by hand on every
// hosting; one-time work belongs behind a first-show flag of the page's own.
// A page is opaque: kept pages stay visible beneath the shown one, so it paints its whole area
// in the skin's page colour (a page with a ground of its own sets its palette after this).
class TModulePage : public QWidget {
  Q_OBJECT
 public:
  explicit TModulePage(QWidget* parent = nullptr);

  // This page object's number, never given to another page of the process: a reference taken
  // on a page that was freed and created anew (maybe at the same address) is told apart.
  std::uint64_t Instance() const { return instance_; }

  // The registered class name ("TForm_IC"); the kept-page list and the debug lines use it.
  const QString& FormClass() const { return formClass_; }
  void SetFormClass(const QString& formClass) { formClass_ = formClass; }

  virtual void onActivate() {}  // the form's activation handler
  virtual void onShow() {}      // the form's show handler
  virtual void onClose() {}     // the form's close handler: free engines that hold resources here
  // A Stop button (undeleter): the close query presses it before it frees anything.
  virtual void pressStop() {}
  // True while one of the page's handlers runs a long operation (TPageBusy). The window never
  // switches away from, closes or frees a busy page.
  virtual bool IsBusy() const { return busy_ > 0; }

 protected:
  // A page draws no focus of its own. QWidget's handlers repaint the whole widget when it
  // takes or loses the keys: the window gives a page the keys after its first paint, and
  // every page shown was drawn twice.
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}

 private:
  friend class TPageBusy;
  inline static std::atomic<std::uint64_t> instances_{0};
  QString formClass_;
  int busy_ = 0;
  std::uint64_t instance_;
};

// What pages reach on the main window. All on the main thread.
class TPageHost {
 public:
  virtual ~TPageHost() = default;

  // The navigation lock: false locks (breadcrumb clicks do nothing), true releases.
  virtual void EnableDisable_Modulwechsel(bool enable) = 0;
  virtual bool Modulwechsel_Enabled() const = 0;
  // Deferred re-selection of the current breadcrumb entry (the page is created afresh).
  virtual void ShowMainmenu() = 0;

  virtual void KeepFormLoaded_Add(const QString& formClass, TModulePage* form) = 0;
  virtual int KeepFormLoaded_isKeepForm(const TModulePage* form) const = 0;
  virtual int KeepFormLoaded_isKeepFormClass(const QString& formClass) const = 0;

  virtual TModulePage* CurrentModuleForm() const = 0;
  // The kept page of a class while it lives; null when none is kept (or it has gone).
  virtual QPointer<TModulePage> LoadedPage(const QString& formClass) const {
    Q_UNUSED(formClass);
    return {};
  }
  // Creates the page of breadcrumb entry Big<number> into the kept list without hosting it
  // (hidden, no activation); the kept page when one is loaded already. Null for no such entry.
  virtual QPointer<TModulePage> LoadPage(int number) {
    Q_UNUSED(number);
    return {};
  }
  // Opens breadcrumb entry Big<number> as a click on it does.
  virtual void OpenEntry(int number) { Q_UNUSED(number); }
  virtual QWidget* Panel1() const = 0;           // the host panel (also for centring dialogs)
  virtual TImage* Image_SizeGrip() const = 0;    // the picture pages clone (Clone_SizeGrip)
  // The options entry: pages' Options buttons call this with the main window as sender.
  virtual void MenuItem_OptionsClick(QObject* sender) = 0;
  virtual QObject* AsSender() = 0;               // the main window as a sender
  // Caption of breadcrumb entry Big<number> (1..17), as shown; the first-use boxes' title.
  virtual QString BreadNaviCaption(int number) const = 0;
  // The shared style sheet of popup menus (MenuStyler_Shared).
  virtual QString MenuStyler_Shared() const = 0;

  // Long operations that pump events: the window neither closes nor switches while one runs.
  // Use TPageBusy rather than calling these directly.
  virtual void LongOperation_Begin() = 0;
  virtual void LongOperation_End() = 0;
};

// The main window; nullptr before it exists and after it is gone.
extern TPageHost* MainForm_Ref;

// The kept page of a class as its own type, while it lives (null without a window).
template <class Page>
QPointer<Page> LoadedPageOf(const QString& formClass) {
  if (!MainForm_Ref)
    return {};
  return QPointer<Page>(qobject_cast<Page*>(MainForm_Ref->LoadedPage(formClass).data()));
}

// Scope of a long operation of a page (or of the window when page is nullptr): the page reports
// busy, and a close asked for meanwhile waits until the last scope has ended.
class TPageBusy {
 public:
  explicit TPageBusy(TModulePage* page);
  ~TPageBusy();
  TPageBusy(const TPageBusy&) = delete;
  TPageBusy& operator=(const TPageBusy&) = delete;

 private:
  TModulePage* page_;
  TPageHost* host_;
};

// --- Page factory: breadcrumb entry Big1..Big17 -> page class ---

using TPageCreator = std::function<TModulePage*()>;

struct TPageRegistration {
  QString formClass;     // "TForm_IC"
  TPageCreator create;   // a new page without parent; the window parents it
};

// Registers (or replaces) the page class of an entry. frame/PageRegistry.cpp lists the real pages;
// an entry without a registration shows a placeholder page that names it.
void RegisterPageClass(int bigNumber, const QString& formClass, TPageCreator create);
// nullptr when the entry has none.
const TPageRegistration* PageRegistration(int bigNumber);
void ClearPageRegistrations();  // tests

// --- Hooks of dialogs that other units own ---

// The live options dialog (created at start-up, lives for the run).
struct TOptionsDialogHook {
  // Sets Current_Sender to sender, shows the dialog modally, clears Current_Sender. Returns true
  // when the dialog asks to be re-created (after an options reset).
  std::function<bool(QObject* sender)> showModal;
  // Frees the dialog and creates it anew.
  std::function<void()> recreate;
};
void SetOptionsDialogHook(TOptionsDialogHook hook);
const TOptionsDialogHook& OptionsDialogHook();

// The about box: created with the caption, shown modally over parent, freed.
using TAboutBoxHook = std::function<void(QWidget* parent, const QString& caption)>;
void SetAboutBoxHook(TAboutBoxHook hook);
const TAboutBoxHook& AboutBoxHook();
