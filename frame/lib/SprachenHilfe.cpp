/*
 * Chooses the interface language from the available translation files, builds the language menu
 * with flag icons, and forms the online help and link target addresses. ChooseLanguage fills the
 * language lists through Get_Available_nLangFiles and sets UI_LanguageName and UI_LCID.
 * GetUILanguageTag turns that LCID into the locale tag used in both addresses. Every address goes
 * through one replaceable opener, which SetUrlOpener swaps.
 */
#include "frame/lib/SprachenHilfe.h"

#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/inet/browser.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/winnls.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QImage>
#include <QUrlQuery>

#include <algorithm>


namespace {
// Settings of this build: the maker's online services for this product.
const QString kHelpBaseAddress = QStringLiteral("https://help.velmoran.example/quintrel3/");
const QString kLinkTargetBaseAddress = QStringLiteral("https://link.velmoran.example");
const QString kProductNumber = QStringLiteral("31");
const QString kVersion = QStringLiteral("3.00.10");

// Returns the index of the first case-insensitive match, or -1 when there is none.
int IndexOfIgnoringCase(const QStringList& list, const QString& text) {
  for (int i = 0; i < list.size(); ++i)
    if (list[i].compare(text, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// The index picks matching entries of nLang_Names and nLang_LCIDs, which are read as parallel
// lists; -1 leaves the current choice unchanged and returns false.
bool Choose(int index) {
  if (index < 0)
    return false;
  UI_LanguageName = nLang_Names[index];
  UI_LCID = nLang_LCIDs[index].toInt();
  return true;
}

// Prefers the ISO names and falls back to the first two characters of the abbreviated name.
QString LocaleTag(LCID lcid) {
  auto info = [lcid](LCTYPE iso, LCTYPE abbreviated) {
    char16_t buffer[16] = {};
    // The count includes the terminating null, so more than 1 means at least one character was
    // returned.
    if (GetLocaleInfoW(lcid, iso, buffer, 16) > 1)
      return QString::fromUtf16(buffer);
    if (GetLocaleInfoW(lcid, abbreviated, buffer, 16) > 1)
      return QString::fromUtf16(buffer).left(2);
    return QString();
  };
  const QString language = info(LOCALE_SISO639LANGNAME, LOCALE_SABBREVLANGNAME).trimmed().toLower();
  const QString country = info(LOCALE_SISO3166CTRYNAME, LOCALE_SABBREVCTRYNAME).trimmed().toLower();
  // A neutral locale (LCID 9, 7) names no country: "en", not "en-".
  return country.isEmpty() ? language : language + QLatin1Char('-') + country;
}

TUrlOpener& Opener() {
  // The desktop user's browser, https only, never started as root.
  // An address not opened is told by the one notice of every link.
  static TUrlOpener opener = [](const QUrl& url) { inet::OpenHttpsAddress(url.toString(QUrl::FullyEncoded)); };
  return opener;
}
}  // namespace

void ChooseLanguage() {
  const QString userLanguage = GetUserLanguageCode().toLower();
  const QString userCountry = GetUserCountryCode().toLower();
  const LANGID systemLanguage = GetSystemDefaultLangID();
  Get_Available_nLangFiles(AppDir + QStringLiteral("\\Translation"));

  // An English file, when present, is chosen first and stays the choice whenever a later step
  // finds nothing.
  for (int i = 0; i < nLang_Codes.size(); ++i)
    if (nLang_Codes[i].toLower().startsWith(QLatin1String("en"))) {
      Choose(i);
      break;
    }

  // The forced value is matched against language names, not codes; a value that matches no file is
  // removed from the registry so it is not tried again.
  const QString forced = Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"));
  if (!forced.isEmpty()) {
    if (Choose(IndexOfIgnoringCase(nLang_Names, forced)))
      return;
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"));
  }
  // Next comes the user's language with country, e.g. "de" and "at" give "de-at", then the
  // language alone.
  const QString userTag = userCountry.isEmpty() ? userLanguage : userLanguage + QLatin1Char('-') + userCountry;
  if (Choose(IndexOfIgnoringCase(nLang_Codes, userTag)))
    return;
  if (Choose(IndexOfIgnoringCase(nLang_Codes, userLanguage)))
    return;
  // For these two system language IDs, "de-de" and then "de" are tried last.
  if (systemLanguage == 2055 || systemLanguage == 3079) {
    if (Choose(IndexOfIgnoringCase(nLang_Codes, QStringLiteral("de-de"))))
      return;
    Choose(IndexOfIgnoringCase(nLang_Codes, QStringLiteral("de")));
  }
}

QString LanguageFlagFile(const QString& code) {
  const QString folder = AppDir + QStringLiteral("\\Flags\\");
  const QString language = code.section(QLatin1Char('-'), 0, 0);
  // Tries the exact code and then the language doubled: "pt-br" looks for pt-br.bmp, then
  // pt-pt.bmp, then any pt-*.bmp.
  for (const QString& name : {code, language + QLatin1Char('-') + language}) {
    const QString file = folder + name + QStringLiteral(".bmp");
    if (win::FileExists(file))
      return file;
  }
  QStringList found;
  ListFiles(folder, language + QStringLiteral("-*.bmp"), found);
  if (found.isEmpty())
    return QString();
  // The first in name order, whatever order the folder lists them in.
  std::sort(found.begin(), found.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // ListFiles may give bare names or full paths; a bare name gets the folder in front.
  return found.first().contains(QLatin1Char('\\')) ? found.first() : folder + found.first();
}

QList<QAction*> FillLanguageMenu(QObject* parent, TPngImageList& images,
                                 const std::function<void(QAction*)>& onClick) {
  QList<QAction*> items;
  if (nLang_LCIDs.isEmpty())
    return items;
  auto* group = new QActionGroup(parent);
  group->setExclusive(true);
  for (int i = 0; i < nLang_LCIDs.size(); ++i) {
    const int lcid = nLang_LCIDs[i].toInt();
    auto* item = new QAction(GetLanguageDisplayName(lcid), parent);
    // Stores the list index plus one, so 0 never refers to a language.
    item->setData(i + 1);
    item->setCheckable(true);
    item->setActionGroup(group);
    // The group is exclusive, and only entries whose LCID equals UI_LCID start checked.
    item->setChecked(lcid == UI_LCID);
    // -1 marks an entry with no flag image in `images`.
    item->setProperty("ImageIndex", -1);
    if (onClick)
      QObject::connect(item, &QAction::triggered, item, [item, onClick] { onClick(item); });
    const QString flag = LanguageFlagFile(nLang_Codes.value(i));
    QImage bitmap;
    if (!flag.isEmpty() && bitmap.load(win::HostPathOf(flag))) {
      // White is the flags' transparent colour.
      QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
      // White pixels become fully transparent; all others stay opaque.
      masked.setAlphaChannel(bitmap.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor)
                                 .convertToFormat(QImage::Format_Grayscale8));
      const int index = images.Add(masked);
      item->setProperty("ImageIndex", index);
      item->setIcon(QIcon(QPixmap::fromImage(masked)));
    }
    items.append(item);
  }
  return items;
}

void SaveForcedLanguage(const QString& baseName) {
  Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"), baseName);
}

QString GetUILanguageTag() { return LocaleTag(static_cast<LCID>(UI_LCID)); }

QUrl OnlineHelpAddress(const QString& keyword) {
  QUrl url(kHelpBaseAddress);
  // Appends the tag and the keyword to the base path, e.g. tag "en-us" and keyword "start" add
  // "en-us/start".
  url.setPath(url.path() + GetUILanguageTag() + QLatin1Char('/') + keyword);
  return url;
}

QUrl LinkTargetAddress(const QString& target) {
  QUrl url(kLinkTargetBaseAddress);
  url.setPath(QStringLiteral("/linktarget/"));
  // Every value encoded: an edition text or a tag never adds or changes a parameter.
  QUrlQuery query;
  const auto add = [&query](const char* key, const QString& value) {
    // Each value is percent-encoded before it is added, so a value holding & or = cannot form
    // another parameter.
    query.addQueryItem(QString::fromLatin1(key), QString::fromUtf8(QUrl::toPercentEncoding(value)));
  };
  add("product", kProductNumber);
  add("version", kVersion);
  add("edition", Reg_ReadString(HKEY_LOCAL_MACHINE, kVendorKey, QStringLiteral("Edition")));
  // syslang is the user's default locale; lang is the chosen interface language.
  add("syslang", LocaleTag(GetUserDefaultLCID()));
  add("lang", GetUILanguageTag());
  add("target", target);
  url.setQuery(query);
  return url;
}

void OpenOnlineHelp(const QString& keyword) {
  const QUrl url = OnlineHelpAddress(keyword);
  win::DebugLine(QStringLiteral("Call Online Help ; URL=") + url.toString(QUrl::FullyEncoded));
  Opener()(url);
}

void OpenLinkTarget(const QString& target) { Opener()(LinkTargetAddress(target)); }

TUrlOpener SetUrlOpener(TUrlOpener opener) {
  // The current opener is moved out and returned, so a caller can put it back later.
  TUrlOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}
