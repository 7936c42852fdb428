/*
 * Builds the Windows program's environment block from folder defaults, registry keys and the
 * process account's profile, caches it under a lock, and answers lookups and %NAME% expansion from
 * a copy of it. Current rebuilds the block when the system root or either account name changes, or
 * after ResetEnvironment. Name lookups ignore case, and Put keeps each name once. The two exported
 * API functions follow the Windows buffer-size rules through CopyResult.
 */
#include "platform/win/environment.h"

#include "platform/win/accounts.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"
#include "platform/win/winreg.h"

#include <QDir>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

QMutex g_envMutex;
std::optional<QList<QPair<QString, QString>>> g_block;
QString g_blockMachine;  // the machine the block was built for

using Block = QList<QPair<QString, QString>>;

// Linear search ignoring case; -1 when the name is absent.
qsizetype Find(const Block& b, const QString& name) {
  for (qsizetype i = 0; i < b.size(); ++i)
    if (b[i].first.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// A replaced value keeps the name's first spelling: putting "PATH" over "Path" leaves the name
// "Path".
void Put(Block& b, const QString& name, const QString& value) {
  const qsizetype i = Find(b, name);
  if (i >= 0)
    b[i].second = value;
  else
    b.append({name, value});
}

// Pairs up '%' signs from left to right. With A=1, "%A%x" gives "1x". "50% %A%" first tries the
// name " ", keeps "% " and rescans from the second '%', giving "50% 1". "%%" and an unpaired '%'
// are copied unchanged.
QString Expand(const QString& text, const Block& b) {
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype start = text.indexOf(QLatin1Char('%'), i);
    if (start < 0) {
      out += text.mid(i);
      break;
    }
    const qsizetype end = text.indexOf(QLatin1Char('%'), start + 1);
    if (end < 0) {
      out += text.mid(i);
      break;
    }
    out += text.mid(i, start - i);
    const QString name = text.mid(start + 1, end - start - 1);
    const qsizetype k = name.isEmpty() ? -1 : Find(b, name);
    if (k >= 0) {
      out += b[k].second;
      i = end + 1;
    } else {
      // Unknown: keep the first "%" and look again from the second one.
      out += text.mid(start, end - start);
      i = end;
    }
  }
  return out;
}

// Values of one key: REG_EXPAND_SZ values expanded against what is there so far.
void AddKey(Block& b, HKEY root, const QString& key, bool appendPath) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.toStdU16String().c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return;
  QList<QPair<QString, QPair<DWORD, QString>>> values;
  // Stops at the first status that is neither success nor ERROR_MORE_DATA; a value whose name or
  // data does not fit the fixed buffers is skipped.
  for (DWORD i = 0;; ++i) {
    char16_t name[512];
    DWORD nameLen = 512;
    DWORD type = 0;
    BYTE data[8192];
    DWORD size = sizeof data - 2;
    const LSTATUS rc = RegEnumValueW(k, i, name, &nameLen, nullptr, &type, data, &size);
    if (rc == ERROR_MORE_DATA)
      continue;
    if (rc != ERROR_SUCCESS)
      break;
    // Only string types count; under two bytes there is not one UTF-16 character.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size < 2)
      continue;
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), size / 2);
    // The text ends at the first NUL, which drops any stored terminator.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
      text.truncate(zero);
    if (!text.isEmpty())  // Windows sets no variable for an empty value
      values.append({QString::fromUtf16(name, nameLen), {type, text}});
  }
  RegCloseKey(k);
  // Plain values first, then the ones that refer to others (as Windows does).
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& v : values) {
      if ((v.second.first == REG_EXPAND_SZ) != (pass == 1))
        continue;
      // Expansion sees everything already in the block, including this key's plain values from the
      // first pass.
      QString value = pass == 1 ? Expand(v.second.second, b) : v.second.second;
      const qsizetype existing = Find(b, v.first);
      // With appendPath, a Path already in the block is extended instead of replaced: "C:\A" then
      // "C:\B" gives "C:\A;C:\B". Any other name is overwritten.
      if (appendPath && existing >= 0 && v.first.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0) {
        QString joined = b[existing].second;
        if (!joined.endsWith(QLatin1Char(';')))
          joined += QLatin1Char(';');
        value = joined + value;
      }
      Put(b, v.first, value);
    }
  }
}

// A string under HKLM\SOFTWARE, or the fallback when it is absent.
QString SoftwareValue(const QString& key, const QString& name, const QString& fallback) {
  return win::RegText(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\") + key, name).value_or(fallback);
}

// Order matters: the derived values come first, so registry values can expand against them and
// override them; the user keys come last and override the system key.
Block Build() {
  Block b;
  const QString windows = win::WindowsFolder();
  // The first two characters of the Windows folder: "C:\Windows" gives "C:".
  const QString drive = windows.left(2);
  Put(b, QStringLiteral("SystemDrive"), drive);
  Put(b, QStringLiteral("SystemRoot"), windows);
  Put(b, QStringLiteral("ALLUSERSPROFILE"), drive + QStringLiteral("\\ProgramData"));
  Put(b, QStringLiteral("ProgramData"), drive + QStringLiteral("\\ProgramData"));
  Put(b, QStringLiteral("PUBLIC"), drive + QStringLiteral("\\Users\\Public"));
  const QString cv = QStringLiteral("Microsoft\\Windows\\CurrentVersion");
  const QString programFiles = SoftwareValue(cv, QStringLiteral("ProgramFilesDir"), drive + QStringLiteral("\\Program Files"));
  const QString commonFiles = SoftwareValue(cv, QStringLiteral("CommonFilesDir"), programFiles + QStringLiteral("\\Common Files"));
  const QString hostRoot = win::Machine().systemRoot();
  // A SysWOW64 folder under the host system root selects the x86 folder names.
  const bool wow64 = !hostRoot.isEmpty() && QDir(win::ResolveHostPath(hostRoot, QStringLiteral("Windows/SysWOW64"))).exists();
  if (wow64) {
    const QString x86 = SoftwareValue(cv, QStringLiteral("ProgramFilesDir (x86)"), drive + QStringLiteral("\\Program Files (x86)"));
    const QString commonX86 = SoftwareValue(cv, QStringLiteral("CommonFilesDir (x86)"), x86 + QStringLiteral("\\Common Files"));
    // A 32-bit program sees the x86 folders under the plain names.
    Put(b, QStringLiteral("ProgramFiles"), x86);
    Put(b, QStringLiteral("ProgramFiles(x86)"), x86);
    Put(b, QStringLiteral("ProgramW6432"), programFiles);
    Put(b, QStringLiteral("CommonProgramFiles"), commonX86);
    Put(b, QStringLiteral("CommonProgramFiles(x86)"), commonX86);
    Put(b, QStringLiteral("CommonProgramW6432"), commonFiles);
  } else {
    Put(b, QStringLiteral("ProgramFiles"), programFiles);
    Put(b, QStringLiteral("CommonProgramFiles"), commonFiles);
  }
  AddKey(b, HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"), false);
  DWORD size = 64;
  char16_t name[64];
  // On success, size holds the name's length without the terminator.
  if (GetComputerNameW(name, &size))
    Put(b, QStringLiteral("COMPUTERNAME"), QString::fromUtf16(name, size));

  const QString account = win::ProcessAccountName();
  const QString profile = win::AccountProfilePath(account);
  if (!account.isEmpty())
    Put(b, QStringLiteral("USERNAME"), account);
  if (!profile.isEmpty()) {
    Put(b, QStringLiteral("USERPROFILE"), profile);
    Put(b, QStringLiteral("HOMEDRIVE"), profile.left(2));
    Put(b, QStringLiteral("HOMEPATH"), profile.mid(2));
    Put(b, QStringLiteral("APPDATA"), profile + QStringLiteral("\\AppData\\Roaming"));
    Put(b, QStringLiteral("LOCALAPPDATA"), profile + QStringLiteral("\\AppData\\Local"));
    // Without COMPUTERNAME, Find gives -1 and value(-1) a default pair, so USERDOMAIN is set to
    // empty.
    Put(b, QStringLiteral("USERDOMAIN"), b.value(Find(b, QStringLiteral("COMPUTERNAME"))).second);
    const QString sid = win::AccountSid(account);
    // The user's own values, the user PATH joined to the system one.
    AddKey(b, HKEY_USERS, sid + QStringLiteral("\\Environment"), true);
    AddKey(b, HKEY_USERS, sid + QStringLiteral("\\Volatile Environment"), false);
  }
  // Names are unique, so an unstable sort still gives one order.
  std::sort(b.begin(), b.end(), [](const auto& x, const auto& y) { return x.first.compare(y.first, Qt::CaseInsensitive) < 0; });
  return b;
}

// The lock is released while Build runs. Two threads that both miss may both build, and the later
// store wins. The caller gets a copy and needs no lock afterwards.
Block Current() {
  QMutexLocker lock(&g_envMutex);
  const win::MachineSettings& m = win::Machine();
  const QString id = m.systemRoot() + QLatin1Char('|') + m.consoleAccount + QLatin1Char('|') + m.processAccount;
  if (!g_block || g_blockMachine != id) {
    lock.unlock();
    Block built = Build();
    lock.relock();
    g_block = std::move(built);
    g_blockMachine = id;
  }
  return *g_block;
}

// If CopyToBuffer succeeds and the terminator is not counted, the result is the length, e.g. 3 for
// "abc". Otherwise it is the length plus one, e.g. 4.
DWORD CopyResult(const QString& text, LPWSTR buffer, DWORD size, bool countTerminator) {
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  return win::CopyToBuffer(text, buffer, size) && !countTerminator ? needed - 1 : needed;
}

}  // namespace

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The count includes the terminator, also when the buffer is too small.
  return CopyResult(win::ExpandEnvironmentText(QString::fromUtf16(lpSrc)), lpDst, nSize, true);
}

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Block b = Current();
  const qsizetype i = Find(b, QString::fromUtf16(lpName));
  if (i < 0) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // A found value can still be empty (USERDOMAIN without a computer name) and return 0;
  // ERROR_SUCCESS tells that apart from a missing name.
  SetLastError(ERROR_SUCCESS);
  return CopyResult(b[i].second, lpBuffer, nSize, false);
}

namespace win {

QList<QPair<QString, QString>> EnvironmentBlock() { return Current(); }

QString ExpandEnvironmentText(const QString& text) { return Expand(text, Current()); }

// Only drops the cached block; the next Current call builds a fresh one.
void ResetEnvironment() {
  QMutexLocker lock(&g_envMutex);
  g_block.reset();
}

}  // namespace win
