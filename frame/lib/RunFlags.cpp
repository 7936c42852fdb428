#include "frame/lib/RunFlags.h"

std::atomic<bool> STOP_NOW{false};
std::atomic<bool> PROGRAM_IS_CLOSING{false};
std::atomic<bool> TRANSLATOR_MODE{false};
