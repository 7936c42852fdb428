#pragma once
#include "bench/page_bench.h"   // the shared bench helpers live there now
