#pragma once
// The USB devices of the demo system: Enum\USB and USBSTOR records with their key times and
// device properties, Windows\INF\setupapi.dev.log, MountedDevices, the portable-device names of
// SOFTWARE and the users' MountPoints2.
#include <QString>

#include <cstdint>

namespace testkit {

// The demo's times (UTC, seconds since 1970): each device's last arrival lies this many
// seconds before kDemoUsbNow.
inline constexpr std::int64_t kDemoUsbNow = 1797148800;   // 2026-12-13 08:00:00 UTC
// The SYSTEM hive's time zone: UTC+1 (bias -60 minutes).
inline constexpr int kDemoUsbBiasMinutes = -60;

struct DemoUsbDevice {
  const char* deviceKey;    // below Enum\USB
  const char* instance;
  const char* name;         // as the page lists it
  const char* compatible;   // first CompatibleIDs string
  std::int64_t lastSeenAgo; // seconds before kDemoUsbNow (key time or property)
  std::int64_t firstSeen;   // UTC seconds (property, setupapi section or key time)
};

// The listed devices (the root hub is in Enum\USB but not here).
const DemoUsbDevice* DemoUsbDevices(int* count);

bool BuildDemoUsb(const QString& root, QString* error = nullptr);

}  // namespace testkit
