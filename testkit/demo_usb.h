#pragma once
// The USB devices of the demo system: Enum\USB and USBSTOR records with their key times and
// device properties, Windows\INF\setupapi.dev.log, MountedDevices, the portable-device names of
// SOFTWARE and the users' MountPoints2.
#include <QByteArray>
#include <QList>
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

// One crafted device added to a SYSTEM hive below ControlSet001\Enum\USB: raw FILETIME ticks
// for its time properties and key times (0: not written), and storage records (USBSTOR keys,
// in order, each with an instance of that name and a FriendlyName, empty: none).
struct CraftedUsbDevice {
  QString deviceKey;   // "VID_1234&PID_0001"
  QString instance;    // the serial for a storage device
  QString compatible = QStringLiteral("USB\\Class_08&SubClass_06&Prot_50");
  std::uint64_t firstProperty = 0;
  std::uint64_t lastProperty = 0;
  std::uint64_t deviceKeyTime = 0;
  std::uint64_t instanceKeyTime = 0;
  struct Storage {
    QString key;        // below Enum\USBSTOR
    QString instance;   // "<serial>&0" in any case
    QString friendlyName;
  };
  QList<Storage> storage;
};
bool AddCraftedUsbDevice(const QString& systemHive, const CraftedUsbDevice& device, QString* error = nullptr);

// setupapi.dev.log texts: `sections` "Device Install" sections of devices USB\VID_0001&PID_0001\S<n>,
// one second apart from 2026/01/01 00:00:00; and a head line of about `bytes` bytes that no
// device can be taken from (runs of "- " and no closing bracket), the shape that makes a
// backtracking pattern take time by the square of its length.
QByteArray SetupApiLogOfSections(int sections);
QByteArray SetupApiHostileHead(int bytes);

}  // namespace testkit
