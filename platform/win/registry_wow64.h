#pragma once
// WOW64's registry redirection: the keys a 32-bit program sees in place of the 64-bit ones.
#include "platform/win/registry_mount.h"

namespace win::reg {

// The 32-bit view of a logical path, as WOW64 redirects it.
QStringList Redirect32(Space space, QStringList path);

}  // namespace win::reg
