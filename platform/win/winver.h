#pragma once
// File version resources: the RT_VERSION block of a program file and the values inside it.
#include "platform/win/wintypes.h"

#include <QByteArray>

#include <vector>

// The size of the file's version block; 0 when the file is missing or has none (`lpdwHandle`,
// when given, is set to 0).
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version block, cut to dwLen bytes; FALSE when the file has none.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// One value of a version block: "\" (the fixed file information), "\VarFileInfo\Translation"
// (pairs of language and code page) or "\StringFileInfo\<lang><cp>\<name>" (a text; puLen is
// then its length in characters with the terminator). Keys compare without letter case.
// The block is walked within the lengths it states and the size it was copied with.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

namespace win {
// The bytes GetFileVersionInfoW gives for a version block (as found in RT_VERSION), for
// VerQueryValueW; for parsers that have the block already (and the fuzz target).
std::vector<std::uint8_t> VersionInfoFromBlock(const QByteArray& block);
}  // namespace win
