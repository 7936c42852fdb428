#include "browsers/nogui_IC2_Chromium.h"
#include "browsers/nogui_IC2_FireFox.h"
#include "browsers/nogui_IC2_dispatch.h"

const TICFinders& DefaultICFinders() {
  static const TICFinders finders{
      Search_FireFox_Cache,     Search_FireFox_Cookies,        Search_FireFox_History,
      Search_FireFox_DownloadHistory, Search_FireFox_FormData, Search_FireFox_Passwords,
      Search_FireFox_Session,   Search_FireFox_Other,
      Search_Chromium_Cache,    Search_Chromium_Cookies,       Search_Chromium_History,
      Search_Chromium_DownloadHistory, Search_Chromium_FormData, Search_Chromium_Passwords,
      Search_Chromium_Session,  Search_Chromium_Other,
  };
  return finders;
}
