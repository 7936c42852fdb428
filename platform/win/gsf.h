#pragma once
// libgsf's headers beside Qt's: GLib names a struct member "signals", which Qt defines as a
// keyword.
#pragma push_macro("signals")
#undef signals
#include <gsf/gsf.h>
#pragma pop_macro("signals")
