#pragma once
// Shell links and shell item names: the shell link object (IShellLinkW with IPersistFile)
// over liblnk, the names of item ID lists over libfwsi, SHGetFileInfoW for display names.
#include "platform/win/fileapi.h"   // WIN32_FIND_DATAW
#include "platform/win/shlobj.h"    // ITEMIDLIST, HRESULT, CoTaskMemFree

#include <QByteArray>
#include <QString>

using PWSTR = WCHAR*;
using DWORD_PTR = std::uintptr_t;
using PCWSTR = const WCHAR*;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return e == 0 ? S_OK : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u);
}

constexpr DWORD STGM_READ = 0x0;

// IShellLinkW::GetPath flags.
constexpr DWORD SLGP_SHORTPATH = 0x1;
constexpr DWORD SLGP_UNCPRIORITY = 0x2;
constexpr DWORD SLGP_RAWPATH = 0x4;

struct IPersistFile {
  virtual HRESULT Load(LPCWSTR pszFileName, DWORD dwMode) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IPersistFile() = default;
};

struct IShellLinkW {
  // The target path (local base path and common suffix, else the network path, else the path
  // the item ID list names); with SLGP_RAWPATH the environment-variable target as stored.
  // No 8.3 names exist here, so the short form is the long one. S_FALSE and an empty text
  // when the link has no path.
  virtual HRESULT GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
  virtual HRESULT GetArguments(LPWSTR pszArgs, int cch) = 0;
  // A copy of the link's item ID list (free it with CoTaskMemFree); S_FALSE and null when none.
  virtual HRESULT GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  virtual HRESULT QueryPersistFile(IPersistFile** ppf) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IShellLinkW() = default;
};

namespace win {
// The shell link object (CoCreateInstance of CLSID_ShellLink for IShellLinkW); one reference.
HRESULT CreateShellLink(IShellLinkW** ppsl);
}  // namespace win

// Display names of item ID lists.
enum SIGDN : DWORD {
  SIGDN_NORMALDISPLAY = 0x00000000,
  SIGDN_PARENTRELATIVEPARSING = 0x80018001,
  SIGDN_FILESYSPATH = 0x80058000,
};
// SIGDN_NORMALDISPLAY: the name of the list's last item (a folder or file's long name, a known
// folder's name); a drive item has none here (no drive labels are kept in items).
// SIGDN_FILESYSPATH: the file-system path the whole list names ("C:\a\b.txt"); fails for a
// list that does not lead through a drive. The text is allocated with CoTaskMemFree's allocator.
HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE pidl, SIGDN sigdnName, PWSTR* ppszName);

constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
constexpr UINT SHGFI_PIDL = 0x000000008;
struct SHFILEINFOW {
  HANDLE hIcon = nullptr;
  int iIcon = 0;
  DWORD dwAttributes = 0;
  WCHAR szDisplayName[MAX_PATH] = {};
  WCHAR szTypeName[80] = {};
};
// Only SHGFI_DISPLAYNAME, with SHGFI_PIDL (pszPath is an item ID list) or a path; 0 on failure.
DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
// There are no critical-error boxes here; the mode is kept and returned.
UINT SetErrorMode(UINT uMode);
