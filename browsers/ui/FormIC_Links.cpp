#include "browsers/ui/FormIC_Links.h"

#include "browsers/ui/FormIC_SafeWebsites.h"
#include "frame/lib/SafeCookies.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/PageRun.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/registry.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>

#include <memory>
#include <optional>

namespace {

// An option box as the options form stores it: 1 checked, 0 unchecked, else its default.
bool OptionBox(const char* name, bool designDefault) {
  const QString value = QString::fromLatin1(name);
  DWORD size = 0;
  DWORD type = 0;
  if (!Reg_ValueInfo(HKEY_LOCAL_MACHINE, kOptionsKey, value, size, type))
    return designDefault;
  const std::int32_t v = Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, value);
  return v == 1 ? true : v == 0 ? false : designDefault;
}

// The options as the live options form holds them: its boxes hold the stored options from
// its creation on. Without the form (a page outside the program) the stored values.
bool Box(QCheckBox* box, const char* name, bool designDefault) {
  return Form_Options && box ? box->isChecked() : OptionBox(name, designDefault);
}

}  // namespace

TICPageLinks DefaultICPageLinks() {
  TICPageLinks l;
  l.ReadOptions = [] {
    TICPageOptions o;
    TForm_Options* f = Form_Options;
#define QX_BOX(name, on) Box(f ? f->name : nullptr, #name, on)
    auto browser = [](TICBrowserSwitches& s, bool on, bool cache, bool cookies, bool history, bool downloads,
                      bool formData, bool passwords, bool session, bool other) {
      s = {on, cache, cookies, history, downloads, formData, passwords, session, other};
    };
    browser(o.Search.FireFox, QX_BOX(CheckBox_IC_FireFox, true), QX_BOX(CheckBox_IC_FireFox_Cache, true),
            QX_BOX(CheckBox_IC_FireFox_Cookies, true), QX_BOX(CheckBox_IC_FireFox_History_ZV8, true),
            QX_BOX(CheckBox_IC_FireFox_DownloadHistory, true), QX_BOX(CheckBox_IC_FireFox_FormData, true),
            QX_BOX(CheckBox_IC_FireFox_Passwords, false), QX_BOX(CheckBox_IC_FireFox_Session_ZV20, true),
            QX_BOX(CheckBox_IC_FireFox_Other, true));
    browser(o.Search.Chrome, QX_BOX(CheckBox_IC_Chrome, true), QX_BOX(CheckBox_IC_Chrome_Cache, true),
            QX_BOX(CheckBox_IC_Chrome_Cookies, true), QX_BOX(CheckBox_IC_Chrome_History_ZV26, true), false,
            QX_BOX(CheckBox_IC_Chrome_FormData, true), QX_BOX(CheckBox_IC_Chrome_Passwords, false),
            QX_BOX(CheckBox_IC_Chrome_Session, true), QX_BOX(CheckBox_IC_Chrome_Other_ZV20, true));
    browser(o.Search.EdgeChrome, QX_BOX(CheckBox_IC_EdgeChrome, true), QX_BOX(CheckBox_IC_EdgeChrome_Cache, true),
            QX_BOX(CheckBox_IC_EdgeChrome_Cookies, true), QX_BOX(CheckBox_IC_EdgeChrome_History_ZV26, true), false,
            QX_BOX(CheckBox_IC_EdgeChrome_FormData, true), QX_BOX(CheckBox_IC_EdgeChrome_Passwords, false),
            QX_BOX(CheckBox_IC_EdgeChrome_Session, true), QX_BOX(CheckBox_IC_EdgeChrome_Other_ZV20, true));
    o.MultiUser_FireFox = QX_BOX(CheckBox_IC_FireFox_MultiUser, true);
    o.MultiUser_Chrome = QX_BOX(CheckBox_IC_Chrome_MultiUser, true);
    o.MultiUser_EdgeChrome = QX_BOX(CheckBox_IC_EdgeChrome_MultiUser, true);
    o.KeepCookies = QX_BOX(CheckBox_KeepCookies_ZV20, true);
    o.TrustWebsiteData = QX_BOX(CheckBox_KeepCookies_WebsiteData_V2, false);
#undef QX_BOX
    if (f && f->ListBox_Cookies) {
      for (int i = 0; i < f->ListBox_Cookies->count(); ++i)
        o.Cookies << f->ListBox_Cookies->item(i)->text();
    } else {
      o.Cookies = Load_SafeCookies();
    }
    return o;
  };
  l.SaveTrustList = [](const QStringList& sites) {
    // Only the trust list: option boxes changed and cancelled in the dialog stay unsaved.
    if (TForm_Options* f = Form_Options; f && f->ListBox_Cookies) {
      f->ListBox_Cookies->clear();
      f->ListBox_Cookies->addItems(sites);
      f->ListBox_Cookies->sortItems();
      return f->SAVE_SAFECOOKIES();
    }
    SafeCookies_EnsureDataFolder();
    return Save_SafeCookies(sites);
  };
  // Empty: the running-browsers dialog asks, and this person's browser processes are ended.
  l.AskBrowsersOpen = nullptr;
  l.EndBrowsers = nullptr;
  l.EditTrustedSites = [l](QWidget* owner, const QStringList& sites) -> std::optional<QStringList> {
    // The manager collects the sites of the browsers the options search.
    const TICPageOptions o = l.ReadOptions();
    QList<TBrowserType> browsers;
    if (o.Search.FireFox.Browser)
      browsers << bt_FireFox;
    if (o.Search.Chrome.Browser)
      browsers << bt_Chrome;
    if (o.Search.EdgeChrome.Browser)
      browsers << bt_EdgeChrome;
    QStringList list = sites;
    if (!Edit_SafeSites(list, browsers, owner))
      return std::nullopt;
    return list;
  };
  l.AskYesNo = [](QWidget* owner, const QString& text) {
    return QMessageBox::question(owner, ProductTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // A run's lock, counted with any other (the start page's scan holds one over the run).
  l.EnableNavigation = [lock = std::make_shared<std::optional<TNavigationLock>>()](bool enabled) {
    if (enabled)
      lock->reset();
    else if (!*lock)
      lock->emplace();
  };
  l.ShowOptions = [] {
    if (MainForm_Ref)
      MainForm_Ref->MenuItem_OptionsClick(MainForm_Ref->AsSender());
  };
  l.ShowMainMenu = [] {
    if (MainForm_Ref)
      MainForm_Ref->ShowMainmenu();
  };
  l.ReportPlace = [] { return ReportPlace(); };
  // As the desktop user, never by a program started with root rights.
  l.OpenFile = [](const QString& file, QString* refusal) { return OpenReport(file, refusal); };
  l.ShowMessage = [](QWidget* owner, const QString& text) {
    QMessageBox::information(owner, ProductTitle, text);
  };
  l.ReadHideValue = [](const QString& name) { return int(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, name)); };
  l.StatsAdd = [](const QString& counter, std::int64_t amount) { Stats_Add(counter, amount); };
  return l;
}
