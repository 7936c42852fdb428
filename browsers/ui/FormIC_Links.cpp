#include "browsers/ui/FormIC_Links.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/registry.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <unistd.h>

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

QString TrustListFile() {
  return AppDir + QStringLiteral("\\data\\SafeCookies.txt");
}

QStringList ReadTrustList() {
  QFile f(win::HostPathOf(TrustListFile()));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = f.readAll();
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF"))
    text = QString::fromUtf8(bytes.mid(3));
  else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    text = QStringDecoder(QStringDecoder::Utf16)(bytes);
  else
    text = QString::fromLatin1(bytes);
  QStringList out;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (!line.isEmpty())
      out << line;
  }
  return out;
}

}  // namespace

TICPageLinks DefaultICPageLinks() {
  TICPageLinks l;
  l.ReadOptions = [] {
    TICPageOptions o;
    auto browser = [](TICBrowserSwitches& s, const char* on, const char* cache, const char* cookies,
                      const char* history, const char* downloads, const char* formData, const char* passwords,
                      const char* session, const char* other) {
      s.Browser = OptionBox(on, true);
      s.Cache = OptionBox(cache, true);
      s.Cookies = OptionBox(cookies, true);
      s.History = OptionBox(history, true);
      s.DownloadHistory = downloads ? OptionBox(downloads, true) : false;
      s.FormData = OptionBox(formData, true);
      s.Passwords = OptionBox(passwords, false);
      s.Session = OptionBox(session, true);
      s.Other = OptionBox(other, true);
    };
    browser(o.Search.FireFox, "CheckBox_IC_FireFox", "CheckBox_IC_FireFox_Cache", "CheckBox_IC_FireFox_Cookies",
            "CheckBox_IC_FireFox_History_ZV8", "CheckBox_IC_FireFox_DownloadHistory", "CheckBox_IC_FireFox_FormData",
            "CheckBox_IC_FireFox_Passwords", "CheckBox_IC_FireFox_Session_ZV20", "CheckBox_IC_FireFox_Other");
    browser(o.Search.Chrome, "CheckBox_IC_Chrome", "CheckBox_IC_Chrome_Cache", "CheckBox_IC_Chrome_Cookies",
            "CheckBox_IC_Chrome_History_ZV26", nullptr, "CheckBox_IC_Chrome_FormData", "CheckBox_IC_Chrome_Passwords",
            "CheckBox_IC_Chrome_Session", "CheckBox_IC_Chrome_Other_ZV20");
    browser(o.Search.EdgeChrome, "CheckBox_IC_EdgeChrome", "CheckBox_IC_EdgeChrome_Cache",
            "CheckBox_IC_EdgeChrome_Cookies", "CheckBox_IC_EdgeChrome_History_ZV26", nullptr,
            "CheckBox_IC_EdgeChrome_FormData", "CheckBox_IC_EdgeChrome_Passwords", "CheckBox_IC_EdgeChrome_Session",
            "CheckBox_IC_EdgeChrome_Other_ZV20");
    o.MultiUser_FireFox = OptionBox("CheckBox_IC_FireFox_MultiUser", true);
    o.MultiUser_Chrome = OptionBox("CheckBox_IC_Chrome_MultiUser", true);
    o.MultiUser_EdgeChrome = OptionBox("CheckBox_IC_EdgeChrome_MultiUser", true);
    o.KeepCookies = OptionBox("CheckBox_KeepCookies_ZV20", true);
    o.TrustWebsiteData = OptionBox("CheckBox_KeepCookies_WebsiteData_V2", false);
    o.Cookies = ReadTrustList();
    return o;
  };
  l.SaveTrustList = [](const QStringList& sites) {
    // UTF-8 with a signature, so every host name survives; written beside and renamed over.
    QSaveFile f(win::HostPathOf(TrustListFile()));
    if (!f.open(QIODevice::WriteOnly))
      return false;
    f.write("\xEF\xBB\xBF");
    for (const QString& s : sites)
      f.write(s.toUtf8() + "\r\n");
    return f.commit();
  };
  l.AskBrowsersOpen = [](QWidget*, TBrowserSet, const QString&) { return false; };
  l.EndBrowsers = [](TBrowserSet) {};
  l.EditTrustedSites = [](QWidget*, const QStringList&) { return std::optional<QStringList>(); };
  l.AskYesNo = [](QWidget* owner, const QString& text) {
    return QMessageBox::question(owner, ProductTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  l.EnableNavigation = [](bool) {};
  l.ShowOptions = [] {};
  l.ShowMainMenu = [] {};
  l.OpenFile = [](const QString& file) {
    // Never a program started with root rights on the desktop user's behalf.
    if (geteuid() == 0) {
      win::DebugLine(QStringLiteral("**Report not opened (running as root): ") + file);
      return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  };
  l.ReadHideValue = [](const QString& name) { return int(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, name)); };
  l.StatsAdd = [](const QString& counter, std::int64_t amount) { Stats_Add(counter, amount); };
  return l;
}
