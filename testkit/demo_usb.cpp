/*
 * Writes a USB device history into a demo Windows tree. One table of seven device records feeds
 * the SYSTEM hive's Enum\USB keys, where each device's first and last times are kept either as
 * device properties or as key last-write times. The storage stick also appears in USBSTOR, in
 * MountedDevices, in the SOFTWARE hive's portable-device list and in Alex's MountPoints2, all
 * linked by its serial and volume GUID. The keyboard's install appears in setupapi.dev.log.
 * BuildDemoUsb runs these writers in order; the other exported helpers build crafted devices and
 * setupapi logs for tests and expose the table's shown part.
 */
#include "testkit/demo_usb.h"

#include "platform/win/wintypes.h"
#include "testkit/demo_system.h"
#include "testkit/hive_builder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {
namespace {

// All times here are Unix seconds; each record's lastSeenAgo is an offset back from kNow.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kNow = kDemoUsbNow;
// The keyboard's "Device Install" section: 2026/11/02 14:30:12 local, 13:30:12 UTC.
constexpr std::int64_t kKeyboardInstall = 1793626212;

// The stick's serial, storage id and volume GUID recur across SYSTEM, SOFTWARE and the user hive,
// so changing one here changes every place that links the stick.
const char* const kStickSerial = "4C530001231208115245";
const char* const kStickStorage = "Disk&Ven_Kingfast&Prod_TravelDrive&Rev_1.00";
const char* const kStickVolume = "{7a3c1e52-1d3b-11ef-9c2a-806e6f6e6963}";
const char* const kSetupClass = "{36fc9e60-c465-11cf-8056-444553540000}";

// One demo device: the public part tests compare against, plus the registry text written for it
// and the flags choosing where its times are stored.
struct Record {
  DemoUsbDevice shown;
  const char* desc;
  const char* mfg;
  const char* classGuid;
  QStringList compatible;
  bool properties;   // Windows 8 and later keep the times as device properties
  bool setupLog;     // first seen only in setupapi.dev.log
};

// Built once and shared by BuildSystemPart and DemoUsbDevices, so both always describe the same
// seven devices in the same order.
const QList<Record>& Records() {
  static const QList<Record> records = {
      {{"VID_0781&PID_5581", kStickSerial, "Kingfast TravelDrive USB Device", "USB\\Class_08&SubClass_06&Prot_50", 2 * kHour, kNow - 30 * kDay},
       "@usbstor.inf,%usbstor.devicedesc%;USB Mass Storage Device", "@usbstor.inf,%generic.mfg%;Compatible USB storage device",
       kSetupClass, {"USB\\Class_08&SubClass_06&Prot_50", "USB\\Class_08&SubClass_06", "USB\\Class_08"}, true, false},
      {{"VID_046D&PID_C31C", "6&1a2b&0&1", "USB Keyboard", "USB\\Class_03&SubClass_01&Prot_01", 24 * kHour + 59 * 60, kKeyboardInstall},
       "@input.inf,%hid.devicedesc%;USB Keyboard", "@input.inf,%stdmfg%;(Standard system devices)",
       "{745a17a0-74d3-11d0-b6fe-00a0c9062c53}", {"USB\\Class_03&SubClass_01&Prot_01", "USB\\Class_03&SubClass_01", "USB\\Class_03"}, false, true},
      {{"VID_046D&PID_C077", "5&2c3d&0&2", "USB Optical Mouse", "USB\\Class_03&SubClass_01&Prot_02", 25 * kHour, kNow - 40 * kDay},
       "USB Optical Mouse", "(Standard system devices)", "{745a17a0-74d3-11d0-b6fe-00a0c9062c53}",
       {"USB\\Class_03&SubClass_01&Prot_02", "USB\\Class_03&SubClass_01", "USB\\Class_03"}, false, false},
      {{"VID_046D&PID_085B", "3F2A9C1E", "HD Pro Webcam", "USB\\Class_0E&SubClass_01&Prot_00", 50 * kHour, kNow - 90 * kDay},
       "@usbvideo.inf,%usbvideo.devicedesc%;HD Pro Webcam", "@usbvideo.inf,%mfg%;Kamerawerk", "{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}",
       {"USB\\Class_0E&SubClass_01&Prot_00", "USB\\Class_0E&SubClass_01", "USB\\Class_0E"}, true, false},
      {{"VID_05E3&PID_0610", "5&1f2e&0&3", "Generic USB Hub", "USB\\Class_09&SubClass_00&Prot_02", 10 * kDay, kNow - 200 * kDay},
       "@usb.inf,%usb\\class_09.devicedesc%;Generic USB Hub", "@usb.inf,%generic.mfg%;(Generic USB Hub)", kSetupClass,
       {"USB\\Class_09&SubClass_00&Prot_02", "USB\\Class_09&SubClass_00", "USB\\Class_09"}, false, false},
      {{"VID_03F0&PID_2B17", "CN12345678", "USB Printing Support", "USBPRINT\\GENERICPRINT", 20 * kDay, kNow - 300 * kDay},
       "@usbprint.inf,%usbprint.devicedesc%;USB Printing Support", "@usbprint.inf,%msft%;Microsoft",
       "{36fc9e60-c465-11cf-8056-444553540000}", {"USBPRINT\\GENERICPRINT"}, false, false},
      {{"VID_18D1&PID_4EE1", "0A1B2C3D4E5F", "USB Composite Device", "USB\\DevClass_00&SubClass_00&Prot_00", 5 * kDay, kNow - 60 * kDay},
       "@usb.inf,%usb\\composite.devicedesc%;USB Composite Device", "@usb.inf,%generic.mfg%;(Standard USB Host Controller)", kSetupClass,
       {"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00", "USB\\DevClass_00", "USB\\COMPOSITE"}, true, false},
  };
  return records;
}

// Converts Unix seconds to FILETIME ticks, the unit HiveBuilder takes for key times.
std::uint64_t Ticks(std::int64_t unixSeconds) { return std::uint64_t(win::FileTimeTicksFromUnix(unixSeconds)); }

// Lays the FILETIME ticks out least significant byte first, which is the eight-byte layout written
// for the 0064 and 0066 property values.
QByteArray FileTimeBytes(std::int64_t unixSeconds) {
  const std::uint64_t t = Ticks(unixSeconds);
  QByteArray b(8, '\0');
  for (int i = 0; i < 8; ++i)
    b[i] = char((t >> (8 * i)) & 0xff);
  return b;
}

// Returns the raw UTF-16 code units in host byte order with no terminating zero; for example, "AB"
// gives four bytes.
QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Stores the message only when the caller asked for one and always returns false, so writers can
// simply return its result.
bool Fail(QString* error, const QString& why) {
  if (error)
    *error = why;
  return false;
}

// The stick's device interface name from its storage id and serial; MountedDevices stores it as
// UTF-16, and the SOFTWARE part uses it upper-cased as a key name.
QString StickRecord() {
  return QStringLiteral("_??_USBSTOR#%1#%2&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}")
      .arg(QLatin1String(kStickStorage), QLatin1String(kStickSerial));
}

bool BuildSystemPart(const QString& root, QString* error) {
  HiveBuilder h(SystemHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  // Everything here goes into ControlSet001 whatever DemoOptions.controlSet says, the set the
  // header names as keeping the USB history.
  const QString cs = QStringLiteral("ControlSet001\\");
  const QString tz = cs + QStringLiteral("Control\\TimeZoneInformation");
  // The bias is cast to a DWORD, so a negative value is stored in two's complement.
  h.setDword(tz, QStringLiteral("Bias"), std::uint32_t(kDemoUsbBiasMinutes));
  h.setDword(tz, QStringLiteral("ActiveTimeBias"), std::uint32_t(kDemoUsbBiasMinutes));
  h.setSz(tz, QStringLiteral("TimeZoneKeyName"), QStringLiteral("W. Europe Standard Time"));
  const QString usb = cs + QStringLiteral("Enum\\USB\\");
  // Device property folder: value 0064 receives firstSeen and 0066 receives the last-seen time
  // below.
  const QString timesProperty = QStringLiteral("\\Properties\\{83da6326-97a6-4088-9453-a1923f573b29}\\");
  for (const Record& r : Records()) {
    const QString dev = usb + QLatin1String(r.shown.deviceKey);
    const QString key = dev + QLatin1Char('\\') + QLatin1String(r.shown.instance);
    h.setSz(key, QStringLiteral("DeviceDesc"), QLatin1String(r.desc));
    h.setSz(key, QStringLiteral("Mfg"), QLatin1String(r.mfg));
    h.setSz(key, QStringLiteral("ClassGUID"), QLatin1String(r.classGuid));
    h.setSz(key, QStringLiteral("LocationInformation"), QStringLiteral("Port_#0002.Hub_#0001"));
    const QString hw = QStringLiteral("USB\\%1").arg(QLatin1String(r.shown.deviceKey));
    // Two hardware ids, the revision-qualified one first, e.g. USB\VID_046D&PID_C077&REV_0100
    // followed by USB\VID_046D&PID_C077.
    h.setMultiSz(key, QStringLiteral("HardwareID"), {hw + QStringLiteral("&REV_0100"), hw});
    h.setMultiSz(key, QStringLiteral("CompatibleIDs"), r.compatible);
    // For example, the mouse has lastSeenAgo 25 * kHour, so last = kNow - 90000.
    const std::int64_t last = kNow - r.shown.lastSeenAgo;
    if (r.properties) {
      // DEVPROP_TYPE_FILETIME as the registry keeps device properties.
      h.setValue(key + timesProperty + QStringLiteral("0064"), QString(), 0xFFFF0010u, FileTimeBytes(r.shown.firstSeen));
      h.setValue(key + timesProperty + QStringLiteral("0066"), QString(), 0xFFFF0010u, FileTimeBytes(last));
      // The key times say otherwise: a later driver update wrote them.
      h.setKeyTime(key, Ticks(kNow - kHour));
      h.setKeyTime(dev, Ticks(kNow - kHour));
    } else {
      // Without properties the instance key time is the last-seen time, and the device key time is
      // the first-seen time; the mouse's device key, for instance, gets kNow - 40 * kDay.
      h.setKeyTime(key, Ticks(last));
      // For the keyboard (setupLog) the device key time is kNow - kDay, later than its install, so
      // its first-seen time is found only in setupapi.dev.log.
      h.setKeyTime(dev, Ticks(r.setupLog ? kNow - kDay : r.shown.firstSeen));
    }
  }
  // The root hub gets a description and a compatible id only: no record, no hardware id and no
  // times.
  const QString rootHub = usb + QStringLiteral("ROOT_HUB30\\4&12ab&0&0");
  h.setSz(rootHub, QStringLiteral("DeviceDesc"), QStringLiteral("@usbhub3.inf,%roothub.devicedesc%;USB Root Hub (USB 3.0)"));
  h.setMultiSz(rootHub, QStringLiteral("CompatibleIDs"), {QStringLiteral("USB\\Class_09")});
  const QString stor = cs + QStringLiteral("Enum\\USBSTOR\\") + QLatin1String(kStickStorage) + QLatin1Char('\\') +
                       QLatin1String(kStickSerial) + QStringLiteral("&0");
  h.setSz(stor, QStringLiteral("FriendlyName"), QStringLiteral("Kingfast TravelDrive USB Device"));
  h.setSz(stor, QStringLiteral("DeviceDesc"), QStringLiteral("@disk.inf,%disk_devdesc%;Disk drive"));
  // The drive letter E: and the volume GUID entry hold the same bytes, which is what ties the
  // letter to the volume and the stick.
  h.setBinary(QStringLiteral("MountedDevices"), QStringLiteral("\\DosDevices\\E:"), Utf16(StickRecord()));
  h.setBinary(QStringLiteral("MountedDevices"), QStringLiteral("\\??\\Volume") + QLatin1String(kStickVolume), Utf16(StickRecord()));
  // A fixed disk: a signature and an offset, no text.
  h.setBinary(QStringLiteral("MountedDevices"), QStringLiteral("\\DosDevices\\C:"), QByteArray::fromHex("5c3a2b1a0000100000000000"));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildSoftwarePart(const QString& root, QString* error) {
  HiveBuilder h(SoftwareHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  // The portable-device key name is the stick's interface name upper-cased after the
  // SWD#WPDBUSENUM# prefix; the volume label TRAVEL is its friendly name.
  const QString wpd = QStringLiteral("Microsoft\\Windows Portable Devices\\Devices\\SWD#WPDBUSENUM#") + StickRecord().toUpper();
  h.setSz(wpd, QStringLiteral("FriendlyName"), QStringLiteral("TRAVEL"));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildUserPart(const QString& root, QString* error) {
  HiveBuilder h(UserHive(root, QStringLiteral("Alex")));
  if (!h.ok())
    return Fail(error, h.error());
  // Creates a key with no values; its name, the stick's volume GUID, links user Alex to the stick.
  h.key(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\") + QLatin1String(kStickVolume));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildSetupLog(const QString& root, QString* error) {
  const QString path = root + QStringLiteral("/Windows/INF/setupapi.dev.log");
  // Creates Windows/INF first so the open below can create the file in a fresh tree.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // The keyboard instance has two Device Install sections; the first starts at the local time
  // noted for kKeyboardInstall, and the later one repeats the same instance. The driver-package
  // import section is not a device install.
  const QByteArray text =
      "[Device Install Log]\r\n"
      "     OS Version = 10.0.19045\r\n"
      "     Service Pack = 0.0\r\n"
      "\r\n"
      "[BeginLog]\r\n"
      "\r\n"
      ">>>  [Setup Import Driver Package - C:\\Windows\\System32\\DriverStore\\FileRepository\\input.inf_amd64\\input.inf]\r\n"
      ">>>  Section start 2026/10/01 09:12:00.120\r\n"
      "<<<  Section end 2026/10/01 09:12:01.003\r\n"
      "<<<  [Exit status: SUCCESS]\r\n"
      "\r\n"
      ">>>  [Device Install (Hardware initiated) - USB\\VID_046D&PID_C31C\\6&1a2b&0&1]\r\n"
      ">>>  Section start 2026/11/02 14:30:12.345\r\n"
      "     ump: Creating Install Process: DrvInst.exe 14:30:12.351\r\n"
      "     ndv: Retrieving device info...\r\n"
      "<<<  Section end 2026/11/02 14:30:14.870\r\n"
      "<<<  [Exit status: SUCCESS]\r\n"
      "\r\n"
      ">>>  [Device Install (Hardware initiated) - USB\\VID_046D&PID_C31C\\6&1a2b&0&1]\r\n"
      ">>>  Section start 2026/12/01 08:00:00.000\r\n"
      "<<<  Section end 2026/12/01 08:00:01.000\r\n";
  QFile f(path);
  // Truncate replaces any existing log; an open failure or a short write both report the path.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
    return Fail(error, QStringLiteral("cannot write %1").arg(path));
  return true;
}

}  // namespace

bool AddCraftedUsbDevice(const QString& systemHive, const CraftedUsbDevice& d, QString* error) {
  HiveBuilder h(systemHive);
  if (!h.ok())
    return Fail(error, h.error());
  // The device is always written under ControlSet001 in the hive at the given path.
  const QString dev = QStringLiteral("ControlSet001\\Enum\\USB\\") + d.deviceKey;
  const QString key = dev + QLatin1Char('\\') + d.instance;
  const QString timesProperty = QStringLiteral("\\Properties\\{83da6326-97a6-4088-9453-a1923f573b29}\\");
  h.setSz(key, QStringLiteral("DeviceDesc"), QStringLiteral("@usbstor.inf,%usbstor.devicedesc%;USB Mass Storage Device"));
  h.setMultiSz(key, QStringLiteral("HardwareID"), {QStringLiteral("USB\\") + d.deviceKey});
  h.setMultiSz(key, QStringLiteral("CompatibleIDs"), {d.compatible});
  // Unlike FileTimeBytes, this takes FILETIME ticks directly, so firstProperty and lastProperty
  // are already tick counts.
  const auto ticks = [](std::uint64_t t) {
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
      b[i] = char((t >> (8 * i)) & 0xff);
    return b;
  };
  // A zero property or key time means leave it out, so crafted devices can lack any of the four
  // times.
  if (d.firstProperty)
    h.setValue(key + timesProperty + QStringLiteral("0064"), QString(), 0xFFFF0010u, ticks(d.firstProperty));
  if (d.lastProperty)
    h.setValue(key + timesProperty + QStringLiteral("0066"), QString(), 0xFFFF0010u, ticks(d.lastProperty));
  // Each storage entry becomes a USBSTOR key holding only a FriendlyName.
  for (const CraftedUsbDevice::Storage& s : d.storage) {
    const QString stor = QStringLiteral("ControlSet001\\Enum\\USBSTOR\\") + s.key + QLatin1Char('\\') + s.instance;
    h.setSz(stor, QStringLiteral("FriendlyName"), s.friendlyName);
  }
  if (d.instanceKeyTime)
    h.setKeyTime(key, d.instanceKeyTime);
  if (d.deviceKeyTime)
    h.setKeyTime(dev, d.deviceKeyTime);
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

// Builds a log of `sections` installs, one second apart from midnight UTC, with instances S0, S1
// and so on; for example, i = 2 starts at 00:00:02.000. The end lines carry no time, and zero or
// fewer sections leave only the two header lines.
QByteArray SetupApiLogOfSections(int sections) {
  QByteArray text = "[Device Install Log]\r\n[BeginLog]\r\n";
  const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
  for (int i = 0; i < sections; ++i) {
    text += ">>>  [Device Install (Hardware initiated) - USB\\VID_0001&PID_0001\\S" + QByteArray::number(i) + "]\r\n";
    text += ">>>  Section start " + start.addSecs(i).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + ".000\r\n";
    text += "<<<  Section end\r\n";
  }
  return text;
}

// One line that opens a Device Install header but never closes the bracket. It starts at 21 bytes
// and grows by "- " until it reaches `bytes`; for example, 25 gives 21, 23, 25 and then "x\r\n",
// 28 bytes in all.
QByteArray SetupApiHostileHead(int bytes) {
  QByteArray line = ">>>  [Device Install ";
  while (line.size() < bytes)
    line += "- ";
  return line + "x\r\n";
}

const DemoUsbDevice* DemoUsbDevices(int* count) {
  // The list is built once from Records and lives for the whole program, so the returned pointer
  // stays valid.
  static const QList<DemoUsbDevice> shown = [] {
    QList<DemoUsbDevice> out;
    for (const Record& r : Records())
      out << r.shown;
    return out;
  }();
  *count = int(shown.size());
  return shown.constData();
}

// && runs the parts in order and stops at the first failure, leaving that part's message in
// `error`; parts already committed remain on disk.
bool BuildDemoUsb(const QString& root, QString* error) {
  return BuildSystemPart(root, error) && BuildSoftwarePart(root, error) && BuildUserPart(root, error) &&
         BuildSetupLog(root, error);
}

}  // namespace testkit
