#include "windows/nogui_ShellLink.h"

#include "frame/lib/tosk_Utils.h"
#include "platform/win/debugout.h"
#include "platform/win/shobjidl.h"

namespace {

QString Text(const WCHAR* s) { return QString::fromUtf16(s); }

}  // namespace

bool ResolveShellLink(const QString& linkPath, QString& target, QString& displayName, bool& hadIdList) {
  target.clear();
  displayName.clear();
  hadIdList = false;
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  if (win::CreateShellLink(&link) != S_OK || link->QueryPersistFile(&persist) != S_OK ||
      persist->Load(reinterpret_cast<LPCWSTR>(linkPath.utf16()), STGM_READ) != S_OK) {
    if (persist)
      persist->Release();
    if (link)
      link->Release();
    win::DebugLine(QStringLiteral("***Exception:") + linkPath);
    return false;
  }
  persist->Release();

  WCHAR buf[MAX_PATH + 1] = {};
  WIN32_FIND_DATAW fd;
  link->GetPath(buf, MAX_PATH, &fd, SLGP_SHORTPATH);  // no 8.3 names here: the long path
  target = Text(buf);
  if (target.isEmpty()) {
    link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
    target = Text(buf);
    Expand_EnvironmentStrings(target);
  }
  if (target.isEmpty())
    target = Text(fd.cFileName);
  if (target.isEmpty()) {
    link->GetArguments(buf, MAX_PATH);
    target = Text(buf);
  }
  if (target.isEmpty()) {
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (link->GetIDList(&pidl) == S_OK && pidl) {
      hadIdList = true;
      const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
      SHFILEINFOW info;
      if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME))
        displayName = Text(info.szDisplayName);
      SetErrorMode(oldMode);
      CoTaskMemFree(pidl);
    }
  }
  link->Release();
  return true;
}
