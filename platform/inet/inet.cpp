/*
 * Reads the internet menu and link service from data\inet.ini below the base folder, builds
 * link-service and web-search addresses from checked https bases, and implements TInetLibrary over
 * both. Setting the base folder or the product language re-reads the file, so menu texts follow
 * whichever was set last; until a base folder is set the menu stays empty. Running a menu item or
 * link target reads the edition from the registry, builds the address and hands it to
 * OpenHttpsAddress. Feature counts go to DWORD values below the registry key, and Shutdown
 * collects finished opener processes.
 */
#include "platform/inet/inet.h"

#include "platform/inet/browser.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/inifile.h"
#include "platform/win/paths.h"

#include <QPixmap>
#include <QRegularExpression>
#include <QUrl>


namespace inet {

namespace {

// Relative to the base folder; SettingsFile joins the two.
const QString kSettings = QStringLiteral("data\\inet.ini");

// A target, feature or language name: letters, digits and . _ - only.
bool PlainName(const QString& s, int longest) {
  // Compiled once; the anchors make the whole text match, so "help_1.2" passes and "a/b" or "a b"
  // fails.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
  return !s.isEmpty() && s.size() <= longest && plain.match(s).hasMatch();
}

}  // namespace

QString SettingsFile(const QString& baseFolder) { return win::WithBackslash(baseFolder) + kSettings; }

// Keys that are missing give empty texts through value_or, so a missing file gives empty settings.
Settings ReadSettings(const QString& baseFolder, const QString& langTag) {
  Settings s;
  const win::IniFile ini(SettingsFile(baseFolder));
  s.productId = ini.value(QStringLiteral("Product"), QStringLiteral("ID")).value_or(QString());
  s.linkBase = ini.value(QStringLiteral("Links"), QStringLiteral("Base")).value_or(QString());
  s.webSearch = ini.value(QStringLiteral("Links"), QStringLiteral("WebSearch")).value_or(QString());
  // Entries [Menu1], [Menu2], ... up to the first number without a section.
  for (int n = 1; n <= 100; ++n) {
    const QString section = QStringLiteral("Menu") + QString::number(n);
    // Entries stop at the first missing number: with [Menu1] and [Menu3] but no [Menu2] the menu
    // has one entry, and never more than 100.
    if (!ini.sectionExists(section))
      break;
    MenuEntry e;
    // An ID that is not a number becomes 0.
    e.id = ini.value(section, QStringLiteral("ID")).value_or(QString()).toInt();
    e.text = ini.value(section, QStringLiteral("Text.") + langTag)
                 .value_or(ini.value(section, QStringLiteral("Text")).value_or(QString()));
    // With no language the lookup above would ask for the key "Text.", so the plain Text replaces
    // it.
    if (langTag.isEmpty())
      e.text = ini.value(section, QStringLiteral("Text")).value_or(QString());
    e.target = ini.value(section, QStringLiteral("Link")).value_or(QString());
    e.icon = ini.value(section, QStringLiteral("Icon")).value_or(QString());
    e.result = ini.value(section, QStringLiteral("Result")).value_or(QString()).toInt();
    s.menu.push_back(e);
  }
  return s;
}

QString LinkTargetAddress(const QString& base, const QString& target, const QString& productId,
                          const QString& version, const QString& edition, const QString& langTag) {
  const QString checked = CheckedHttpsAddress(base);
  // The target must be a plain name of at most 64 characters.
  if (checked.isEmpty() || !PlainName(target, 64))
    return {};
  QUrl url(checked);
  // The base must carry no query or fragment, because the path and query are rebuilt here.
  if (!url.query().isEmpty() || !url.fragment().isEmpty())
    return {};
  QString path = url.path();
  if (path.endsWith(QLatin1Char('/')))
    path.chop(1);
  url.setPath(path + QStringLiteral("/linktarget/"));
  // Every value is encoded by hand: QUrlQuery leaves "&", "=", "+" and "#" as they are in places.
  const auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
  const QString query = QStringLiteral("product=") + enc(productId) + QStringLiteral("&version=") + enc(version) +
                        QStringLiteral("&edition=") + enc(edition) + QStringLiteral("&lang=") + enc(langTag) +
                        QStringLiteral("&target=") + enc(target);
  url.setQuery(query, QUrl::StrictMode);
  // An address Qt rejects gives an empty text, which callers treat as not buildable.
  return url.isValid() ? QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)) : QString();
}

QString WebSearchAddress(const QString& queryAddress, const QString& query) {
  const QString checked = CheckedHttpsAddress(queryAddress);
  // With a fragment the appended query would land inside it, so such addresses are refused.
  if (checked.isEmpty() || query.isEmpty() || !QUrl(checked).fragment().isEmpty())
    return {};
  return checked + QString::fromLatin1(QUrl::toPercentEncoding(query));
}

}  // namespace inet

// ---- TInetLibrary

TInetLibrary::TInetLibrary() = default;
TInetLibrary::~TInetLibrary() = default;

// The version is ignored.
void TInetLibrary::Init(int) {}
// Re-reading here and in SetProductLang keeps the menu in step with both inputs.
void TInetLibrary::SetBaseFolder(const QString& folder) {
  baseFolder_ = folder;
  Reload();
}
void TInetLibrary::SetProductID(const QString& id) { productId_ = id; }
void TInetLibrary::SetProductVersion(const QString& version) { version_ = version; }
void TInetLibrary::SetProductName(const QString& name) { name_ = name; }
void TInetLibrary::SetProductLang(const QString& tag) {
  lang_ = tag;
  Reload();
}
void TInetLibrary::SetRegistryKey(HKEY root, const QString& key) {
  root_ = root;
  key_ = key;
}
// Accepted and ignored, as is the next one.
void TInetLibrary::SetUserRegistryKey(HKEY, const QString&) {}
void TInetLibrary::SetSystemRegistryKey(HKEY, const QString&) {}
// Turns on AnalyticsManagerAddFeature; counts given before this are dropped.
void TInetLibrary::InitAnalyticsManager() { analytics_ = true; }

void TInetLibrary::Reload() {
  // An empty base folder leaves the settings as they were.
  if (!baseFolder_.isEmpty())
    settings_ = inet::ReadSettings(baseFolder_, lang_);
}

const inet::MenuEntry* TInetLibrary::Entry(int menu, int index) const {
  // Only menu 1 has entries; any other menu or an out-of-range index gives no entry.
  if (menu != 1 || index < 0 || index >= static_cast<int>(settings_.menu.size()))
    return nullptr;
  return &settings_.menu[static_cast<std::size_t>(index)];
}

int TInetLibrary::GetMenuItemsCount(int menu) { return menu == 1 ? static_cast<int>(settings_.menu.size()) : 0; }

int TInetLibrary::GetMenuItemsID(int menu, int index) {
  const inet::MenuEntry* e = Entry(menu, index);
  return e ? e->id : 0;
}

QString TInetLibrary::GetMenuItemsText(int menu, int index) {
  const inet::MenuEntry* e = Entry(menu, index);
  return e ? e->text : QString();
}

QIcon TInetLibrary::GetMenuItemsImage(int menu, int index) {
  const inet::MenuEntry* e = Entry(menu, index);
  // A name containing ".." is refused so the icon stays below the base folder; an unreadable
  // picture gives a null icon, meaning no image.
  if (!e || e->icon.isEmpty() || e->icon.contains(QStringLiteral("..")))
    return {};
  const QString host = win::HostPathOf(baseFolder_ + QLatin1Char('\\') + e->icon);
  const QPixmap picture(host);
  return picture.isNull() ? QIcon() : QIcon(picture);
}

int TInetLibrary::ProcessMenuItem(QWidget*, int id) {
  for (const inet::MenuEntry& e : settings_.menu) {
    // Entries with empty text are separators and are never run; the first entry with the id wins.
    if (e.id != id || e.text.isEmpty())
      continue;
    // Whether the link opened does not change the result, which the header maps to closing or
    // rebuilding the menu.
    if (!e.target.isEmpty())
      OpenLinkTargetInBrowser(e.target, productId_, version_, 0, lang_, QString());
    return e.result;
  }
  return 0;
}

bool TInetLibrary::OpenLinkTargetInBrowser(const QString& target, const QString& productId, const QString& version,
                                           int, const QString& langTag, const QString&) {
  // The edition is the vendor key's text, the parent of our own key.
  QString edition;
  // For the key "Software\Vendor\Product" the parent is "Software\Vendor"; a key without a
  // backslash, or only a leading one, reads no edition.
  const int cut = key_.lastIndexOf(QLatin1Char('\\'));
  if (root_ && cut > 0) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, W(key_.left(cut)), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS) {
      DWORD type = 0;
      DWORD size = 0;
      // The first call asks for the size only; a text over 4096 bytes or of another type leaves
      // the edition empty.
      if (RegQueryValueExW(k, W(QStringLiteral("Edition")), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
          type == REG_SZ && size > 0 && size <= 4096) {
        QByteArray bytes(static_cast<int>(size), '\0');
        if (RegQueryValueExW(k, W(QStringLiteral("Edition")), nullptr, &type,
                             reinterpret_cast<LPBYTE>(bytes.data()), &size) == ERROR_SUCCESS) {
          // The size is in bytes, so half of it is UTF-16 units; a stored "Pro" with its
          // terminator is 8 bytes, 4 units, cut to 3 at the NUL below.
          edition = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                       static_cast<qsizetype>(size / 2));
          const qsizetype zero = edition.indexOf(QChar(0));
          if (zero >= 0)
            edition.truncate(zero);
        }
      }
      RegCloseKey(k);
    }
  }
  const QString address =
      inet::LinkTargetAddress(settings_.linkBase, target, productId, version, edition, langTag);
  if (address.isEmpty()) {
    // Told here with an empty address, since none could be built.
    inet::TellNotOpened(address, QStringLiteral("no https link service or no plain target name for ") + target);
    return false;
  }
  return inet::OpenHttpsAddress(address);   // tells the notice itself
}

void TInetLibrary::AnalyticsManagerAddFeature(const QString& feature, int count) {
  // Counted on this machine only, and only once set up with a key.
  if (!analytics_ || !root_ || key_.isEmpty() || count <= 0 || !inet::PlainName(feature, 128))
    return;
  HKEY k = nullptr;
  // Creates the Features subkey when absent; on failure the count is dropped.
  if (RegCreateKeyExW(root_, W(key_ + QStringLiteral("\\Features")), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  // A missing value, or one of another type or size, starts again from 0.
  if (RegQueryValueExW(k, W(feature), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    value = 0;
  // Adding saturates: 0xFFFFFFF0 plus 32 stays at 0xFFFFFFFF instead of wrapping round.
  value = value > 0xFFFFFFFFu - static_cast<DWORD>(count) ? 0xFFFFFFFFu : value + static_cast<DWORD>(count);
  RegSetValueExW(k, W(feature), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

void TInetLibrary::StartInfoChannelsConfig(QWidget* parent) {
  // Without a dialog set, nothing is shown.
  if (channelsDialog_)
    channelsDialog_(parent);
}

void TInetLibrary::Shutdown(QWidget*) { inet::ReapBrowserStarts(); }
void TInetLibrary::Destroy() {}
