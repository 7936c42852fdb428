#pragma once
// The search run of the internet-trace page: which browsers and categories a run searches,
// copied from the options when the run starts, and the body of its worker.
#include "browsers/nogui_IC2.h"

struct TICBrowserSwitches {
  bool Browser = false;     // CheckBox_IC_FireFox / _Chrome / _EdgeChrome
  bool Cache = false;
  bool Cookies = false;
  bool History = false;     // Chrome and Edge (Chromium): history, then downloads
  bool DownloadHistory = false;   // Firefox only
  bool FormData = false;
  bool Passwords = false;
  bool Session = false;
  bool Other = false;
};

struct TICSearchOptions {
  TICBrowserSwitches FireFox;
  TICBrowserSwitches Chrome;
  TICBrowserSwitches EdgeChrome;
  int EnabledBrowsers() const { return int(FireFox.Browser) + int(Chrome.Browser) + int(EdgeChrome.Browser); }
};

// Firefox, Chrome, Edge (Chromium) in this order; each browser whose switch is on and that
// STOP_NOW does not stop gets a pass for the current user and, with its other-users flag, one
// per other user folder, then the current user's folders back and one progress step.
void Search_All_Browsers(TInternetCleaner2& IC, const TICSearchOptions& options);
