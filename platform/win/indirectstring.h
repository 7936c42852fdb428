#pragma once
// Indirect strings: "@%SystemRoot%\system32\shell32.dll,-8964", the string of that id from
// the string table of a program file's resources, and "@{<package>?ms-resource://...}", a
// string of a packaged app's resource index (its resources.pri, or a .pri file named instead).
#include "platform/win/shobjidl.h"   // HRESULT, PWSTR

// The "@file,-id" form (an optional ";comment" after the id is ignored) and the package form;
// any other text fails with E_INVALIDARG, a missing file, table, index or id with E_FAIL. The
// string is cut to cchOutBuf - 1 characters. The package's folder comes from the user's package
// repository (HKCU), else "%ProgramFiles%\WindowsApps\<package>"; its string is the one for
// the user's language.
HRESULT SHLoadIndirectString(PCWSTR pszSource, PWSTR pszOutBuf, UINT cchOutBuf, void** ppvReserved);
