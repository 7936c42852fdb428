// String tables in the resources of PE files (RT_STRING: blocks of 16 counted UTF-16 strings,
// block n + 1 holding the ids 16n to 16n + 15).
#include "platform/win/indirectstring.h"

#include "platform/win/environment.h"
#include "platform/win/filebytes.h"
#include "platform/win/peresource.h"
#include "platform/win/pri.h"
#include "platform/win/winnls.h"
#include "platform/win/winreg.h"

#include <QByteArray>

#include <cstring>
#include <optional>

namespace {

constexpr std::uint32_t kRtString = 6;

// String `id` of a string block: 16 counted strings, the block n + 1 holding ids 16n to 16n + 15.
std::optional<QString> StringFromBlock(const QByteArray& block, std::uint32_t id) {
  qsizetype at = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    if (at + 2 > block.size())
      return std::nullopt;
    const std::uint32_t len = std::uint8_t(block[at]) | std::uint32_t(std::uint8_t(block[at + 1])) << 8;
    if (at + 2 + 2 * qsizetype(len) > block.size())
      return std::nullopt;
    if (i == (id & 15)) {
      if (len == 0)
        return std::nullopt;
      QString s(qsizetype(len), Qt::Uninitialized);
      std::memcpy(s.data(), block.constData() + at + 2, 2 * std::size_t(len));
      return s;
    }
    at += 2 + 2 * qsizetype(len);
  }
  return std::nullopt;
}

constexpr std::int64_t kMaxPri = 64 * 1024 * 1024;

// The folder of an installed package, as the user's package repository records it; else where
// packages are installed.
QString PackageFolder(const QString& fullName) {
  const QString key = QStringLiteral(
                          "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
                          "Repository\\Packages\\") +
                      fullName;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.utf16()), 0, KEY_READ, &h) == ERROR_SUCCESS) {
    char16_t buffer[1024] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    const LSTATUS status =
        RegQueryValueExW(h, u"PackageRootFolder", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(h);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      const QString folder = win::ExpandEnvironmentText(QString::fromUtf16(buffer).trimmed());
      if (!folder.isEmpty())
        return folder;
    }
  }
  // Packages live in the 64-bit program folder, also for a 32-bit process.
  QString programs = win::ExpandEnvironmentText(QStringLiteral("%ProgramW6432%"));
  if (programs.isEmpty() || programs.startsWith(u'%'))
    programs = win::ExpandEnvironmentText(QStringLiteral("%ProgramFiles%"));
  return programs + QStringLiteral("\\WindowsApps\\") + fullName;
}

QString UserLanguageTag() {
  char16_t lang[16] = {}, country[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, reinterpret_cast<LPWSTR>(lang), 16) == 0)
    return {};
  QString tag = QString::fromUtf16(lang);
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, reinterpret_cast<LPWSTR>(country), 16) != 0)
    tag += u'-' + QString::fromUtf16(country);
  return tag;
}

// "@{<package full name or .pri file>?ms-resource://<name>/<path>}": the string from the
// package's resource index.
std::optional<QString> PackageResourceString(const QString& source) {
  if (!source.endsWith(u'}'))
    return std::nullopt;
  const QString inner = source.mid(2, source.size() - 3);
  const qsizetype question = inner.indexOf(u'?');
  if (question <= 0)
    return std::nullopt;
  const QString target = inner.left(question).trimmed();
  const QString uri = inner.mid(question + 1).trimmed();
  if (!uri.startsWith(QLatin1String("ms-resource:"), Qt::CaseInsensitive))
    return std::nullopt;
  QString path = uri.mid(12);
  if (path.startsWith(QLatin1String("//"))) {
    // An authority (the package name, possibly empty) and the path after it.
    const qsizetype slash = path.indexOf(u'/', 2);
    path = slash < 0 ? QString() : path.mid(slash);
  } else if (!path.startsWith(u'/')) {
    path = QStringLiteral("resources/") + path;   // a bare name is one of the string resources
  }
  if (path.isEmpty())
    return std::nullopt;
  const bool priFile = target.endsWith(QLatin1String(".pri"), Qt::CaseInsensitive) && target.contains(u'\\');
  if (!priFile && (target.contains(u'\\') || target.contains(u'/') || target.contains(QLatin1String(".."))))
    return std::nullopt;
  const QString file = priFile ? win::ExpandEnvironmentText(target)
                               : PackageFolder(target) + QStringLiteral("\\resources.pri");
  const auto bytes = win::ReadWholeFile(file, kMaxPri);
  if (!bytes)
    return std::nullopt;
  return win::PriString(*bytes, path, UserLanguageTag());
}

}  // namespace

HRESULT SHLoadIndirectString(PCWSTR pszSource, PWSTR pszOutBuf, UINT cchOutBuf, void**) {
  if (!pszSource || !pszOutBuf || cchOutBuf == 0)
    return E_INVALIDARG;
  pszOutBuf[0] = 0;
  QString source = QString::fromUtf16(pszSource);
  std::optional<QString> text;
  if (source.startsWith(QLatin1String("@{"))) {
    text = PackageResourceString(source);
  } else {
    const qsizetype semicolon = source.indexOf(QLatin1Char(';'));
    if (semicolon >= 0)
      source.truncate(semicolon);
    const qsizetype comma = source.lastIndexOf(QLatin1String(",-"));
    if (!source.startsWith(QLatin1Char('@')) || comma < 2)
      return E_INVALIDARG;
    bool isNumber = false;
    const uint id = source.mid(comma + 2).trimmed().toUInt(&isNumber);
    if (!isNumber || id > 0xFFFF)
      return E_INVALIDARG;
    const QString file = win::ExpandEnvironmentText(source.mid(1, comma - 1).trimmed());
    const auto bytes = win::pe::ReadImageFile(file);
    if (!bytes)
      return E_FAIL;
    const auto block = win::pe::FindResource(*bytes, kRtString, (id >> 4) + 1);
    text = block ? StringFromBlock(*block, id) : std::nullopt;
  }
  if (!text)
    return E_FAIL;
  const qsizetype n = std::min<qsizetype>(text->size(), qsizetype(cchOutBuf) - 1);
  std::memcpy(pszOutBuf, text->utf16(), std::size_t(n) * sizeof(WCHAR));
  pszOutBuf[n] = 0;
  return S_OK;
}
