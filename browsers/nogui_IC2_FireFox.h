#pragma once
// The Firefox finders: what counts as a Firefox trace, per category, in the profile folders of
// the engine's current user pass.
#include "browsers/nogui_IC2_types.h"

#include <QString>

class TInternetCleaner2;

int Search_FireFox_Cache(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_Cookies(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_History(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_DownloadHistory(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_FormData(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_Passwords(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_Session(TInternetCleaner2& IC, const TICParent& Header);
int Search_FireFox_Other(TInternetCleaner2& IC, const TICParent& Header);

// One item per cookie row of moz_cookies that is not trusted; returns the number added.
int Add_FireFox_CookieRows(TInternetCleaner2& IC, const TICParent& Header, const QString& DBFile);
// One whole-table item when the table has rows; always returns 0.
int Add_SQLiteTable_Node(TInternetCleaner2& IC, const TICParent& Header, const QString& DBFile,
                         const QString& UnitText, const QString& Caption, const QString& Table);

// The custom cache folder that prefs.js names (empty when none, or when it is not a place a
// cache may be: a drive root, the Windows or program folders, another account's profile).
QString FireFox_CustomCacheFolder(const TInternetCleaner2& IC, const QString& PrefsFile);
