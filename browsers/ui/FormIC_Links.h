#pragma once
// What the internet-trace page reaches outside itself: the options it reads when a run
// starts, the trust list it saves, the running-browsers dialog, the trusted-sites manager, the
// navigation lock, the question box and the shell. The defaults go to the program's own
// forms; tests replace the ones a person at the keyboard would answer.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/nogui_IC2_run.h"
#include "frame/lib/PageReport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The options a run reads, copied from the live options form when it starts.
struct TICPageOptions {
  TICSearchOptions Search;
  bool KeepCookies = true;                    // CheckBox_KeepCookies_ZV20
  QStringList Cookies;                        // ListBox_Cookies
  bool TrustWebsiteData = true;               // CheckBox_KeepCookies_WebsiteData_V2
  bool MultiUser_FireFox = false;             // CheckBox_IC_FireFox_MultiUser
  bool MultiUser_Chrome = false;              // CheckBox_IC_Chrome_MultiUser
  bool MultiUser_EdgeChrome = false;          // CheckBox_IC_EdgeChrome_MultiUser
};

struct TICPageLinks {
  // The live options.
  std::function<TICPageOptions()> ReadOptions;
  // Stores the trust list (SafeCookies.txt) and puts it into the options form's list; false
  // when it could not be written.
  std::function<bool(const QStringList& sites)> SaveTrustList;
  // The running-browsers dialog: true when the user chose to close the browsers and go on.
  std::function<bool(QWidget* owner, TBrowserSet running, const QString& topHtml)> AskBrowsersOpen;
  // Ends this user's processes of the browsers in the set (program path, SIGTERM first).
  std::function<void(TBrowserSet browsers)> EndBrowsers;
  // The trusted-sites manager: the edited list when closed with OK.
  std::function<std::optional<QStringList>(QWidget* owner, const QStringList& sites)> EditTrustedSites;
  // A Yes/No question with the question icon and the product's caption; true for Yes.
  std::function<bool(QWidget* owner, const QString& text)> AskYesNo;
  // Locks (false) or unlocks (true) the navigation between pages.
  std::function<void(bool enabled)> EnableNavigation;
  // The main window's options menu item and its main-menu page.
  std::function<void()> ShowOptions;
  std::function<void()> ShowMainMenu;
  // Where reports go and for whom (ReportPlace: the desktop user's documents or temporary folder).
  std::function<TReportPlace()> ReportPlace;
  // Opens a written report for the desktop user; false with `refusal` set when it was not.
  std::function<bool(const QString& file, QString* refusal)> OpenFile;
  // A box with the information icon and the product's caption.
  std::function<void(QWidget* owner, const QString& text)> ShowMessage;
  // Reads the hide value of a browser's warning (IC_Hide_Message_FireFox ...).
  std::function<int(const QString& valueName)> ReadHideValue;
  // Adds to a usage counter.
  std::function<void(const QString& counter, std::int64_t amount)> StatsAdd;
};

TICPageLinks DefaultICPageLinks();
