/*
 * Fixes the widths of the Windows base types with exact-width aliases, so a DWORD or LONG stays 32
 * bits on a Linux host whose long is 64, and WCHAR is char16_t rather than the host's wider
 * wchar_t. It also gives the FILETIME, SYSTEMTIME and LARGE_INTEGER layouts, conversions between
 * Unix time and FILETIME ticks, and the error codes the layer reports.
 */
#pragma once
// Windows base types, as the Windows headers name them, for the layer that stands in
// for the Windows interfaces over a Windows system tree. Strings are UTF-16.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using INT = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using QWORD = std::uint64_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using PVOID = void*;
using BOOLEAN = BYTE;
using NTSTATUS = LONG;
// Left incomplete so HWND is a distinct opaque pointer type.
struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
// Guarded so a header that already defined TRUE and FALSE is not redefined.
#define TRUE 1
#define FALSE 0
#endif

// The all-ones pointer; the handle traits in unique.h treat both it and null as holding nothing.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// A 64-bit tick count split into two unsigned halves; FileTimeFromInt and FileTimeToInt convert
// between the two forms.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

// A string's text for the wide-string calls (anything with utf16(), as QString); valid while the
// string lives and is not changed.
template <class String>
inline LPCWSTR W(const String& s) {
  // Points into the string's own buffer and copies nothing.
  return reinterpret_cast<LPCWSTR>(s.utf16());
}

namespace win {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
inline constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
inline constexpr std::int64_t kFileTimeTicksPerMs = 10000;
// Equals 11644473600 seconds times 10^7 ticks per second.
inline constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;  // 1970-01-01

// Integer division drops anything under 100 ns: seconds 1 and nanoseconds 250 give the epoch value
// + 10000000 + 2.
inline constexpr std::int64_t FileTimeTicksFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return kUnixEpochAsFileTime + seconds * kFileTimeTicksPerSecond + nanoseconds / 100;
}
inline constexpr std::int64_t FileTimeTicksFromUnixMs(std::int64_t ms) {
  return kUnixEpochAsFileTime + ms * kFileTimeTicksPerMs;
}
// Division truncates toward zero, so a tick count 5000 below the Unix epoch gives 0 ms, not -1.
inline constexpr std::int64_t UnixMsFromFileTimeTicks(std::int64_t ticks) {
  return (ticks - kUnixEpochAsFileTime) / kFileTimeTicksPerMs;
}
// Goes through uint64_t, so a negative value keeps its two's-complement bits and FileTimeToInt
// gives it back unchanged.
inline constexpr FILETIME FileTimeFromInt(std::int64_t value) {
  return FILETIME{DWORD(std::uint64_t(value)), DWORD(std::uint64_t(value) >> 32)};
}
inline constexpr std::int64_t FileTimeToInt(const FILETIME& ft) {
  return std::int64_t((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
inline constexpr FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return FileTimeFromInt(FileTimeTicksFromUnix(seconds, nanoseconds));
}

}  // namespace win

// Every field is a WORD that starts at zero; nothing here checks ranges.
struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

// The signed counterpart of ULARGE_INTEGER: HighPart is a LONG and QuadPart a LONGLONG.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// Result codes used by the layer.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_INVALID_FUNCTION = 1;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_BAD_FORMAT = 11;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_DRIVE = 15;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_WRITE_PROTECT = 19;
constexpr LONG ERROR_NOT_READY = 21;
constexpr LONG ERROR_BAD_LENGTH = 24;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_LOCK_VIOLATION = 33;
constexpr LONG ERROR_HANDLE_EOF = 38;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_DIRECTORY = 267;
constexpr LONG ERROR_FILE_INVALID = 1006;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;
constexpr LONG ERROR_CANCELLED = 1223;
constexpr LONG ERROR_CANT_RESOLVE_FILENAME = 1921;
// The list is not kept in numeric order from here on, so look for an existing value before adding
// a code.
constexpr LONG ERROR_NO_TOKEN = 1008;
constexpr LONG ERROR_BUFFER_OVERFLOW = 111;
constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_INVALID_SID = 1337;
constexpr LONG ERROR_NO_SUCH_USER = 1317;
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
