#include "platform/win/shlobj.h"

#include "platform/win/accounts.h"
#include "platform/win/environment.h"
#include "platform/win/sysinfo.h"

#include <cstdlib>
#include <cstring>

namespace {

const QString kUserShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");

// The per-user folders: the value name in "User Shell Folders" and the default below the profile.
struct UserFolder {
  int csidl;
  const char* value;
  const char* fallback;
};
constexpr UserFolder kUserFolders[] = {
    {CSIDL_DESKTOP, "Desktop", "Desktop"},
    {CSIDL_DESKTOPDIRECTORY, "Desktop", "Desktop"},
    {CSIDL_PROGRAMS, "Programs", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, "Personal", "Documents"},
    {CSIDL_FAVORITES, "Favorites", "Favorites"},
    {CSIDL_STARTUP, "Startup", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {CSIDL_RECENT, "Recent", "AppData\\Roaming\\Microsoft\\Windows\\Recent"},
    {CSIDL_SENDTO, "SendTo", "AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    {CSIDL_STARTMENU, "Start Menu", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_MYMUSIC, "My Music", "Music"},
    {CSIDL_MYVIDEO, "My Video", "Videos"},
    {CSIDL_TEMPLATES, "Templates", "AppData\\Roaming\\Microsoft\\Windows\\Templates"},
    {CSIDL_APPDATA, "AppData", "AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, "Local AppData", "AppData\\Local"},
    {CSIDL_INTERNET_CACHE, "Cache", "AppData\\Local\\Microsoft\\Windows\\INetCache"},
    {CSIDL_COOKIES, "Cookies", "AppData\\Local\\Microsoft\\Windows\\INetCookies"},
    {CSIDL_HISTORY, "History", "AppData\\Local\\Microsoft\\Windows\\History"},
    {CSIDL_MYPICTURES, "My Pictures", "Pictures"},
};

QString Clean(QString p) {
  while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
    p.chop(1);
  return p;
}

}  // namespace

namespace win {

QString SpecialFolderPath(int csidl) {
  const QString windows = WindowsFolder();
  const QString drive = windows.left(2);
  switch (csidl) {
    case CSIDL_WINDOWS:
      return windows;
    case CSIDL_SYSTEM:
    case CSIDL_SYSTEMX86:
      return windows + QStringLiteral("\\system32");
    case CSIDL_PROGRAM_FILES:
      return Clean(ExpandEnvironmentText(QStringLiteral("%ProgramFiles%")));
    case CSIDL_PROGRAM_FILESX86: {
      const QString x86 = ExpandEnvironmentText(QStringLiteral("%ProgramFiles(x86)%"));
      return x86.contains(QLatin1Char('%')) ? QString() : Clean(x86);
    }
    case CSIDL_PROGRAM_FILES_COMMON:
      return Clean(ExpandEnvironmentText(QStringLiteral("%CommonProgramFiles%")));
    case CSIDL_COMMON_APPDATA:
      return drive + QStringLiteral("\\ProgramData");
    case CSIDL_COMMON_DOCUMENTS:
      return drive + QStringLiteral("\\Users\\Public\\Documents");
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      return drive + QStringLiteral("\\Users\\Public\\Desktop");
    case CSIDL_COMMON_STARTMENU:
      return drive + QStringLiteral("\\ProgramData\\Microsoft\\Windows\\Start Menu");
    case CSIDL_COMMON_PROGRAMS:
      return drive + QStringLiteral("\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    default:
      break;
  }
  const QString account = ProcessAccountName();
  const QString profile = AccountProfilePath(account);
  if (profile.isEmpty())
    return {};
  if (csidl == CSIDL_PROFILE)
    return Clean(profile);
  for (const UserFolder& f : kUserFolders) {
    if (f.csidl != csidl)
      continue;
    const QString stored = RegText(HKEY_USERS, AccountSid(account) + QLatin1Char('\\') + kUserShellFolders,
                                   QLatin1String(f.value))
                               .value_or(QString());
    if (!stored.isEmpty())
      return Clean(ExpandEnvironmentText(stored));
    return profile + QLatin1Char('\\') + QLatin1String(f.fallback);
  }
  return {};
}

PIDLIST_ABSOLUTE ItemListFromPath(const QString& windowsPath) {
  // One item holding the path as UTF-16 with its zero, then the terminating zero item.
  const std::size_t text = static_cast<std::size_t>(windowsPath.size() + 1) * sizeof(WCHAR);
  const std::size_t item = sizeof(WORD) + text;
  if (item > 0xFFFF)
    return nullptr;
  auto* p = static_cast<BYTE*>(std::calloc(1, item + sizeof(WORD)));
  if (!p)
    return nullptr;
  const WORD cb = static_cast<WORD>(item);
  std::memcpy(p, &cb, sizeof cb);
  std::memcpy(p + sizeof(WORD), windowsPath.utf16(), text - sizeof(WCHAR));
  return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

}  // namespace win

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  if (!ppidl)
    return E_INVALIDARG;
  *ppidl = nullptr;
  const QString path = win::SpecialFolderPath(csidl);
  if (path.isEmpty())
    return E_INVALIDARG;
  *ppidl = win::ItemListFromPath(path);
  return *ppidl ? S_OK : E_FAIL;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pidl || !pszPath)
    return FALSE;
  pszPath[0] = 0;
  WORD cb = 0;
  std::memcpy(&cb, pidl, sizeof cb);
  if (cb <= sizeof(WORD) + sizeof(WCHAR))
    return FALSE;
  const auto* text = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(pidl) + sizeof(WORD));
  const std::size_t chars = (cb - sizeof(WORD)) / sizeof(WCHAR) - 1;
  if (chars + 1 > MAX_PATH)
    return FALSE;
  std::memcpy(pszPath, text, chars * sizeof(WCHAR));
  pszPath[chars] = 0;
  return TRUE;
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

void ILFree(PIDLIST_ABSOLUTE pidl) { std::free(pidl); }
