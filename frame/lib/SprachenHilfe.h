#pragma once
// The language of the user interface: the choice at start-up, the language list with flags for
// the options dialog, the forced language, and the two kinds of online addresses (help pages
// and the maker's link targets).
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QObject;
class TPngImageList;

// Sets UI_LanguageName and UI_LCID from the translations in AppDir\Translation, the forced
// language of the options, the user's locale and the system's default language.
void ChooseLanguage();

// Appends one radio item per installed translation (parent = the menu or group that owns them;
// the items share one exclusive group). Each item's data is its list index + 1; the item of
// UI_LCID is checked; its flag, when one is found, goes into `images` and the item's
// "ImageIndex" property names it (-1 without a flag). onClick gets the triggered item.
QList<QAction*> FillLanguageMenu(QObject* parent, TPngImageList& images,
                                 const std::function<void(QAction*)>& onClick);
// The flag picture of a language code, found as <code>.bmp, <lang>-<lang>.bmp, then the first
// <lang>-*.bmp; empty when none exists.
QString LanguageFlagFile(const QString& code);

void SaveForcedLanguage(const QString& baseName);

// "de-de" for UI_LCID; the language alone when the locale names no country.
QString GetUILanguageTag();

QUrl OnlineHelpAddress(const QString& keyword);
QUrl LinkTargetAddress(const QString& target);
void OpenOnlineHelp(const QString& keyword);
void OpenLinkTarget(const QString& target);

// How addresses are opened: by default in the desktop user's browser (https only, never as
// root). Tests set a recorder; returns the previous opener.
using TUrlOpener = std::function<void(const QUrl& url)>;
TUrlOpener SetUrlOpener(TUrlOpener opener);
