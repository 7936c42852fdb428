#pragma once
// Indirect strings ("@%SystemRoot%\system32\shell32.dll,-8964"): the string of that id from
// the string table of a program file's resources.
#include "platform/win/shobjidl.h"   // HRESULT, PWSTR

// Only the "@file,-id" form (an optional ";comment" after the id is ignored); any other text
// fails with E_INVALIDARG, a missing file, table or id with E_FAIL. The string is cut to
// cchOutBuf - 1 characters.
HRESULT SHLoadIndirectString(PCWSTR pszSource, PWSTR pszOutBuf, UINT cchOutBuf, void** ppvReserved);
