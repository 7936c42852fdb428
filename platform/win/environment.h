#pragma once
// The environment of the Windows program: built, as Windows builds a new process's block,
// from the SYSTEM hive's Session Manager\Environment, the user's Environment and Volatile
// Environment keys and the values Windows adds itself (SystemRoot, ProgramFiles ...).
// Names are case-insensitive; a 32-bit program on 64-bit Windows sees the x86 program folders.
#include "platform/win/wintypes.h"

#include <QList>
#include <QPair>
#include <QString>

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);

namespace win {
// The whole block, names as Windows writes them, sorted without regard to case.
QList<QPair<QString, QString>> EnvironmentBlock();
// "%NAME%" references replaced by their values; unknown names stay as they are.
QString ExpandEnvironmentText(const QString& text);
// Drops the block (the next call builds it again from the hives).
void ResetEnvironment();
}  // namespace win
