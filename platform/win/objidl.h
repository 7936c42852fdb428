#pragma once
// OLE structured storage, read-only: compound files opened with StgOpenStorageEx, their
// streams through IStorage::OpenStream, IStream::Stat and IStream::Read (over libgsf).
#include "platform/win/shobjidl.h"  // HRESULT, S_OK, STGM_READ
#include "platform/win/volume.h"    // ULARGE_INTEGER
#include "platform/win/wintypes.h"

#include <cstdint>

using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2, Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
extern const IID IID_IStorage;


constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGFMT_STORAGE = 0;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };

struct STATSTG {
  LPOLESTR pwcsName = nullptr;  // with STATFLAG_DEFAULT; free it with CoTaskMemFree
  DWORD type = 0;
  ULARGE_INTEGER cbSize{};
  DWORD grfMode = 0;
};

struct IStream {
  // Reads from the current position; S_OK also for a short read at the end (*pcbRead tells).
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IStream() = default;
};

struct IStorage {
  // A stream directly below the root; names compare without letter case. Only read access is
  // offered, and STGM_SHARE_EXCLUSIVE is the only share mode streams take (as on Windows); a
  // stream already open in this storage gives STG_E_ACCESSDENIED.
  virtual HRESULT OpenStream(LPCOLESTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                             IStream** ppstm) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IStorage() = default;
};

// Read-only: grfMode must be STGM_READ with a share flag (deny-write keeps writers out while
// the storage is open), stgfmt STGFMT_STORAGE and riid IID_IStorage. A file that is no compound
// file gives STG_E_INVALIDHEADER (or STG_E_DOCFILECORRUPT when its structures are broken).
HRESULT StgOpenStorageEx(LPCWSTR pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs, void* pStgOptions,
                         void* reserved2, REFIID riid, void** ppObjectOpen);
