#pragma once
// The browser tags and a set of them: what the running-browsers dialog shows and the browser
// pages hand around.
#include <cstdint>

enum TBrowser : std::uint8_t {
  browser_ie = 0,
  browser_Opera = 1,
  browser_FireFox = 2,
  browser_Chrome = 3,
  browser_Edge = 4,
  browser_EdgeChrome = 5,
  browser_Windows = 6,
};

// A set of browsers in one byte, bit n for ordinal n (Firefox 0x04, Chrome 0x08 ...).
struct TBrowserSet {
  std::uint8_t Bits = 0;
  void Include(TBrowser b) { Bits = std::uint8_t(Bits | (1u << b)); }
  void Exclude(TBrowser b) { Bits = std::uint8_t(Bits & ~(1u << b)); }
  bool Contains(TBrowser b) const { return (Bits >> b) & 1u; }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TBrowserSet&) const = default;
};
