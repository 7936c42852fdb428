// The options dialog: each navigation tile, in English and in German, on a demo trusted-sites
// list and a few browser profiles.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SafeCookies.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"

#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTabBar>

namespace {

QImage OptionsShot(const char* language, int tile, int tab) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = QLatin1String(language);
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  TForm_Options_Hooks hooks;
  hooks.BrowserProfiles = [] {
    return QList<TOptionsProfileRow>{
        {0, QStringLiteral("[Alex] default-release"),
         QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\q1w2e3.default-release"), true},
        {1, QStringLiteral("[Alex] Default"), QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default"),
         true},
        {1, QStringLiteral("[Sam] Profile 1"),
         QStringLiteral("C:\\Users\\Sam\\AppData\\Local\\Google\\Chrome\\User Data\\Profile 1"), false},
        {2, QStringLiteral("[Alex] Default"),
         QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default"), true}};
  };
  Set_FormOptions_Hooks(hooks);
  QImage picture;
  {
    TForm_Options dialog;
    TPelgarMouseImage3State* tiles[] = {dialog.PelgarMouseImage3State1, dialog.PelgarMouseImage3State5,
                                        dialog.PelgarMouseImage3State10};
    dialog.PelgarMouseImage3State1Click(tiles[tile]);
    dialog.AdvOfficeTabSet1->setCurrentIndex(tab);
    // The showing reloads the trusted sites from AppDir\data: give it a demo list of its own.
    QTemporaryDir data;
    QDir(data.path()).mkpath(QStringLiteral("data"));
    Save_SafeCookies(data.path() + QStringLiteral("/data/SafeCookies.txt"),
                     {QStringLiteral("*.bank.example"), QStringLiteral("mail.example.org"), QStringLiteral("shop.example")});
    const QString root = AppDir;
    AppDir = data.path();
    picture = gallery::GrabScreen(&dialog);
    AppDir = root;
  }
  Set_FormOptions_Hooks({});
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

}  // namespace

GALLERY_SHOT("options-general-language-en") { return OptionsShot("en-us", 0, 0); }
GALLERY_SHOT("options-general-profiles-en") { return OptionsShot("en-us", 0, 2); }
GALLERY_SHOT("options-ic-chrome-en") { return OptionsShot("en-us", 1, 1); }
GALLERY_SHOT("options-ic-trusted-en") { return OptionsShot("en-us", 1, 3); }
GALLERY_SHOT("options-undeleter-en") { return OptionsShot("en-us", 2, 0); }
GALLERY_SHOT("options-general-language-de") { return OptionsShot("de-de", 0, 0); }
GALLERY_SHOT("options-general-other-de") { return OptionsShot("de-de", 0, 3); }
GALLERY_SHOT("options-ic-firefox-de") { return OptionsShot("de-de", 1, 0); }
GALLERY_SHOT("options-undeleter-de") { return OptionsShot("de-de", 2, 0); }
