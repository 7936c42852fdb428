#pragma once
// The Chrome and Edge (Chromium) finders: what counts as a trace, per category, below the
// browser's base folder ("...\Local\Google\Chrome\" or "...\Local\Microsoft\Edge\").
#include "browsers/nogui_IC2_types.h"

#include <QString>
#include <QStringList>

class TInternetCleaner2;

int Search_Chromium_Cache(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_Cookies(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_History(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_DownloadHistory(TBrowserType Browser, const QString& B, TInternetCleaner2& IC,
                                    const TICParent& Header);
int Search_Chromium_FormData(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_Passwords(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_Session(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);
int Search_Chromium_Other(TBrowserType Browser, const QString& B, TInternetCleaner2& IC, const TICParent& Header);

// One item per cookie row that is not trusted; returns the number added.
int Add_Chromium_CookieRows(TBrowserType Browser, TInternetCleaner2& IC, const TICParent& Header,
                            const QString& Table, const QString& DBFile);
// "default", then "Profile 1" .. "Profile 49" that exist (with FLAG_SEARCH_PROFILES_CHROME);
// profiles the user switched off are left out. Returns the number of names.
int Get_Chromium_Profiles(TBrowserType Browser, const TInternetCleaner2& IC, const QString& B, QStringList& List);
