/*
 * Reads Windows account facts from the registry. Small helpers open a key in the 64-bit view, read
 * a string, a DWORD or the subkey names, and close the key again. Account names come from the
 * machine settings first, and otherwise from LogonUI's last logged-on user, cut to its final
 * backslash segment. SIDs and profile folders are found by walking the ProfileList subkeys and
 * matching each ProfileImagePath's last segment against the account name.
 */
#include "platform/win/accounts.h"

#include "platform/win/machine.h"

#include <QList>

namespace win {
namespace {

const QString kProfileList = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");

// Strips trailing backslashes, then keeps the text after the last one. For example, "DOMAIN\alex\"
// becomes "alex". With no backslash, lastIndexOf gives -1, so +1 keeps the whole string.
QString LastSegment(const QString& path) {
  QString p = path;
  while (p.endsWith(QLatin1Char('\\')))
    p.chop(1);
  return p.mid(p.lastIndexOf(QLatin1Char('\\')) + 1);
}

// The %SystemDrive% and %SystemRoot% forms ProfileList uses.
QString ExpandProfilePath(QString path) {
  // The replacements are fixed and are not read from the environment, so
  // "%SystemDrive%\Users\alex" becomes "C:\Users\alex".
  path.replace(QStringLiteral("%SystemDrive%"), QStringLiteral("C:"), Qt::CaseInsensitive);
  path.replace(QStringLiteral("%SystemRoot%"), QStringLiteral("C:\\Windows"), Qt::CaseInsensitive);
  return path;
}

}  // namespace

std::optional<QString> RegText(HKEY root, const QString& key, const QString& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return std::nullopt;
  const std::u16string n = name.toStdU16String();
  DWORD type = 0;
  DWORD size = 0;
  std::optional<QString> result;
  // The first query only fetches the type and the size in bytes. Only REG_SZ and REG_EXPAND_SZ go
  // on, and an expand string comes back unexpanded.
  if (RegQueryValueExW(k, n.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Two extra zero bytes keep a value stored without a terminator NUL-ended. Dividing size by 2
    // turns bytes into UTF-16 units.
    QByteArray data(static_cast<qsizetype>(size) + 2, '\0');
    if (RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) ==
        ERROR_SUCCESS) {
      QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()),
                                        static_cast<qsizetype>(size / 2));
      // The stored data may include its terminator or embedded NULs, so the text stops at the
      // first one.
      const qsizetype zero = text.indexOf(QChar(0));
      if (zero >= 0)
        text.truncate(zero);
      result = text;
    }
  }
  RegCloseKey(k);
  return result;
}

std::optional<DWORD> RegDword(HKEY root, const QString& key, const QString& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS rc = RegQueryValueExW(k, W(name), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(k);
  // A failed query, another type, or any size other than four bytes all give nullopt.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
    return std::nullopt;
  return value;
}

QStringList RegSubKeys(HKEY root, const QString& key) {
  QStringList names;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    char16_t buf[256];
    // len is reset on each pass because the call overwrites it with the name length. Enumeration
    // stops at the first failure, including the end of the list.
    DWORD len = 256;
    if (RegEnumKeyExW(k, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names << QString::fromUtf16(buf, len);
  }
  RegCloseKey(k);
  return names;
}

QString ConsoleAccountName() {
  const QString configured = Machine().consoleAccount;
  if (!configured.isEmpty())
    return configured;
  const QString last = RegText(HKEY_LOCAL_MACHINE,
                               QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI"),
                               QStringLiteral("LastLoggedOnUser"))
                           .value_or(QString());
  return LastSegment(last);
}

QString ProcessAccountName() {
  const QString configured = Machine().processAccount;
  return configured.isEmpty() ? ConsoleAccountName() : configured;
}

QString AccountSid(const QString& account) {
  if (account.isEmpty())
    return {};
  // Subkeys are scanned in enumeration order, and the first one whose profile folder name matches
  // wins.
  for (const QString& sid : RegSubKeys(HKEY_LOCAL_MACHINE, kProfileList)) {
    const QString path =
        RegText(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + sid, QStringLiteral("ProfileImagePath"))
            .value_or(QString());
    if (!path.isEmpty() && LastSegment(path).compare(account, Qt::CaseInsensitive) == 0)
      return sid;
  }
  return {};
}

QString AccountNameOfSid(const QString& sid) {
  // A SID as a key name: no separators, or it would steer the registry path.
  if (sid.isEmpty() || sid.contains(QLatin1Char('\\')) || sid.contains(QLatin1Char('/')))
    return {};
  return LastSegment(RegText(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + sid, QStringLiteral("ProfileImagePath"))
                         .value_or(QString()));
}

QString AccountProfilePath(const QString& account) {
  const QString sid = AccountSid(account);
  if (sid.isEmpty())
    return {};
  return ExpandProfilePath(
      RegText(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + sid, QStringLiteral("ProfileImagePath"))
          .value_or(QString()));
}

}  // namespace win
