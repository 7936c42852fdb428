#pragma once
// How the internet-trace engine reaches the finders: one table of finder procedures per
// browser family. Search calls each with the header its items belong under; the finders add
// items through the engine (Add_File_To_Tree, Add_FilesFromDir, Add_Record_To_Tree), may
// call Note_DatabaseFailure for a database they could not read, and return the number of
// items they added. An empty entry finds nothing.
//
// The Firefox finders work on the engine's current pass (FUserDataPath_Roaming,
// FUserDataPath_Local, FireFox_ProfileDirs); the Chromium finders get the browser and its
// base folder ("...\Local\Google\Chrome\" or "...\Local\Microsoft\Edge\").
#include "browsers/nogui_IC2_types.h"

#include <QString>

#include <functional>

class TInternetCleaner2;

struct TICFinders {
  using FireFoxFinder = std::function<int(TInternetCleaner2& IC, const TICParent& Header)>;
  using ChromiumFinder =
      std::function<int(TBrowserType Browser, const QString& BaseFolder, TInternetCleaner2& IC, const TICParent& Header)>;

  FireFoxFinder Search_FireFox_Cache;
  FireFoxFinder Search_FireFox_Cookies;
  FireFoxFinder Search_FireFox_History;
  FireFoxFinder Search_FireFox_DownloadHistory;
  FireFoxFinder Search_FireFox_FormData;
  FireFoxFinder Search_FireFox_Passwords;
  FireFoxFinder Search_FireFox_Session;
  FireFoxFinder Search_FireFox_Other;

  ChromiumFinder Search_Chromium_Cache;
  ChromiumFinder Search_Chromium_Cookies;
  ChromiumFinder Search_Chromium_History;
  ChromiumFinder Search_Chromium_DownloadHistory;
  ChromiumFinder Search_Chromium_FormData;
  ChromiumFinder Search_Chromium_Passwords;
  ChromiumFinder Search_Chromium_Session;
  ChromiumFinder Search_Chromium_Other;
};

// The finders of this build (defined in nogui_IC2_finderset.cpp).
const TICFinders& DefaultICFinders();

// The tables and key columns that deletion accepts: rows are deleted only from these
// (table, key column) pairs, whole tables only from these tables.
struct TICRowTable {
  const char* Table;
  const char* KeyColumn;
};
inline constexpr TICRowTable kICRowTables[] = {{"moz_cookies", "ID"}, {"cookies", "CREATION_UTC"}};
inline constexpr const char* kICWholeTables[] = {"moz_historyvisits", "moz_inputhistory", "moz_annos"};
