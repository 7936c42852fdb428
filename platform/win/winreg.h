/*
 * Declares the registry surface of the layer: an opaque HKEY type, the predefined root keys,
 * access-right, value-type and creation constants, and the Reg* calls, which hand back their
 * result as an LSTATUS that callers compare with ERROR_SUCCESS.
 */
#pragma once
// The Windows registry API over the hive files of the system tree (hivex).
#include "platform/win/wintypes.h"

// Never defined, so HKEY is a distinct pointer type that can be passed and compared but not
// dereferenced.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

// Widens the 32-bit value through uintptr_t before making it a pointer; the inline variables below
// are one object in every translation unit, and the macro is undefined right after use.
#define QX_PREDEFINED_KEY(v) reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(v))
inline HKEY const HKEY_CLASSES_ROOT = QX_PREDEFINED_KEY(0x80000000u);
inline HKEY const HKEY_CURRENT_USER = QX_PREDEFINED_KEY(0x80000001u);
inline HKEY const HKEY_LOCAL_MACHINE = QX_PREDEFINED_KEY(0x80000002u);
inline HKEY const HKEY_USERS = QX_PREDEFINED_KEY(0x80000003u);
inline HKEY const HKEY_CURRENT_CONFIG = QX_PREDEFINED_KEY(0x80000005u);
#undef QX_PREDEFINED_KEY

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// KEY_READ is 0x20000 plus KEY_NOTIFY, KEY_ENUMERATE_SUB_KEYS and KEY_QUERY_VALUE (0x10 + 0x8 +
// 0x1 = 0x19); KEY_WRITE is 0x20000 plus KEY_CREATE_SUB_KEY and KEY_SET_VALUE (0x4 + 0x2).
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
// The low 0x3F sets all six rights above, and 0xF0000 includes DELETE (0x10000).
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM DELETE = 0x00010000;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// The first is a dwOptions value for RegCreateKeyExW; the other two are what it reports through
// lpdwDisposition.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime);
BOOL IsWow64Process(HANDLE hProcess, BOOL* Wow64Process);
HANDLE GetCurrentProcess();
