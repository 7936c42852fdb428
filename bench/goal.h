#pragma once
// How every bench ends a goal line, so that bench/run can table them: "(goal <= 1.2: met)".
#include <string>

namespace pagebench {

inline const char* Flag(bool met) { return met ? "met" : "MISSED"; }

inline std::string Goal(const char* goal, bool met) {
  return std::string("(goal ") + goal + ": " + Flag(met) + ")";
}

}  // namespace pagebench
