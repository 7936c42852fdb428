// The USB devices of a Windows tree: the code, category and icon rules, the last-seen filter,
// setupapi.dev.log times, and the demo system's devices read from its real hives (key times,
// device properties, mount records), with a damaged hive and a truncated log.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/registry.h"
#include "platform/win/wintypes.h"
#include "testkit/demo_usb.h"
#include "testkit/registry_fixture.h"
#include "windows/nogui_USB.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// ParseUSBCodes reads hexadecimal class, subclass and protocol fields from a compatible-ID string.
// In the first case, three IDs run together and the first full one gives 8, 6 and 0x50 = 80. In
// the zz/0x case each unreadable field falls to 255 on its own while the readable subclass keeps
// 1. An empty string gives 255 for all three fields. A USBPRINT ID with no class gives class 7. A
// COMPOSITE ID sets Composite, and its DevClass fields still parse as 0.
TEST(USBCodes, CompatibleIdsGiveClassSubclassAndProtocol) {
  const struct {
    const char* ids;
    int cls, sub, prot;
    bool composite;
  } cases[] = {
      {"USB\\Class_08&SubClass_06&Prot_50USB\\Class_08&SubClass_06USB\\Class_08", 8, 6, 80, false},
      {"USB\\Class_0E&SubClass_01&Prot_00", 14, 1, 0, false},
      {"USB\\Class_10&SubClass_01&Prot_00", 16, 1, 0, false},
      {"USB\\Class_03&SubClass_01&Prot_02", 3, 1, 2, false},
      {"USBPRINT\\GENERICPRINT", 7, 255, 255, false},   // no class: a generic printer
      {"", 255, 255, 255, false},
      {"USB\\Class_zz&SubClass_01&Prot_0x", 255, 1, 255, false},
      {"USB\\DevClass_00&SubClass_00&Prot_00USB\\COMPOSITE", 0, 0, 0, true},
  };
  // The ID string is streamed with each failure so the failing case can be named.
  for (const auto& c : cases) {
    const TUSBCodes codes = ParseUSBCodes(QString::fromLatin1(c.ids));
    EXPECT_EQ(codes.Class, c.cls) << c.ids;
    EXPECT_EQ(codes.SubClass, c.sub) << c.ids;
    EXPECT_EQ(codes.Protocol, c.prot) << c.ids;
    EXPECT_EQ(codes.Composite, c.composite) << c.ids;
  }
}

// AssignUSBCategory works from the parsed codes, the set-up class GUID and the device name, and
// USBIconIndex from the codes and the chosen category. Class 03 picks icon 1 for protocol 1, icon
// 2 for protocol 2, and icon 0 otherwise. Two vendor-class devices, both class FF, differ only by
// name: one becomes a webcam and the other a hub. The two E0 rows show that the GUID is compared
// without regard to case.
TEST(USBCodes, CategoryAndIconRules) {
  const QString setup = QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}");
  const struct {
    const char* ids;
    const char* guid;
    const char* name;
    int category;
    int icon;
  } cases[] = {
      {"USB\\Class_08&SubClass_06&Prot_50", "", "Stick", usbStorage, 5},
      {"USB\\Class_03&SubClass_01&Prot_01", "", "Keyboard", usbInput, 1},
      {"USB\\Class_03&SubClass_01&Prot_02", "", "Mouse", usbInput, 2},
      {"USB\\Class_03&SubClass_00&Prot_00", "", "Pad", usbInput, 0},
      {"USB\\Class_01&SubClass_01&Prot_00", "", "Headset", usbAudio, 3},
      {"USB\\Class_06&SubClass_01&Prot_01", "", "Scanner", usbImage, 4},
      {"USB\\Class_10&SubClass_01&Prot_00", "", "AV", usbAudioVideo, 4},
      {"USB\\Class_FF&SubClass_00&Prot_00", "", "Vendor thing", usbOther, 0},
      {"", "", "Unknown", usbOther, 0},   // a code that cannot be read
      {"USB\\Class_0E&SubClass_01&Prot_00", "", "HD Pro Webcam", usbWebcam, 6},
      {"USB\\Class_FF&SubClass_00&Prot_00", "", "Stream Cam", usbWebcam, 6},
      {"USB\\Class_09&SubClass_00&Prot_02", "", "Generic USB Hub", usbHub, 0},
      {"USB\\Class_FF", "", "Camera Hub", usbHub, 0},   // the hub rule comes last
      // A class without a row: the set-up class GUID gives input devices, any other stays at the root.
      {"USB\\Class_E0&SubClass_01&Prot_01", "{36FC9E60-C465-11CF-8056-444553540000}", "Radio", usbInput, 0},
      {"USB\\Class_E0&SubClass_01&Prot_01", "{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}", "Radio", kUSBNoCategory, 0},
      // A composite device is not an input device.
      {"USB\\DevClass_00&SubClass_00&Prot_00USB\\COMPOSITE", "{36fc9e60-c465-11cf-8056-444553540000}", "USB Composite Device", usbOther, 0},
  };
  for (const auto& c : cases) {
    const TUSBCodes codes = ParseUSBCodes(QString::fromLatin1(c.ids));
    const int category = AssignUSBCategory(codes, QString::fromLatin1(c.guid), QString::fromLatin1(c.name));
    EXPECT_EQ(category, c.category) << c.name;
    EXPECT_EQ(USBIconIndex(codes, category), c.icon) << c.name;
  }
  // USBCategoryClass maps a category back to a class code: video to 0x0E and other to 0xFF.
  EXPECT_EQ(USBCategoryClass(usbVideo), 0x0E);
  EXPECT_EQ(USBCategoryClass(usbOther), 0xFF);
  (void)setup;
}

// USBFilterKeeps compares the age in whole hours against the limit. 24 h 59 min counts as 24 and
// is kept under 24, 25 h is dropped, and 336 h 30 min is kept under 336. A limit of 0 keeps any
// age, even 400 days, and an unknown time is always kept. With storage only set, class 3 is
// dropped and class 8 is kept.
TEST(USBFilter, WholeHoursAndStorage) {
  const QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);
  const struct {
    int agoMinutes;   // -1: unknown time
    int cls;
    bool storageOnly;
    int hours;
    bool kept;
  } cases[] = {
      {24 * 60 + 59, 3, false, 24, true},  {25 * 60, 3, false, 24, false}, {-1, 3, false, 24, true},
      {71 * 60, 3, false, 72, true},       {73 * 60, 3, false, 72, false}, {336 * 60 + 30, 3, false, 336, true},
      {400 * 24 * 60, 3, false, 0, true},  {10, 3, true, 0, false},        {10, 8, true, 24, true},
  };
  for (const auto& c : cases) {
    TUSBDevice d;
    d.Codes.Class = std::uint8_t(c.cls);
    // With -1 the LastSeen stays invalid, which stands for an unknown time.
    if (c.agoMinutes >= 0)
      d.LastSeen = now.addSecs(-qint64(c.agoMinutes) * 60);
    EXPECT_EQ(USBFilterKeeps(d, {c.storageOnly, c.hours, now}), c.kept) << c.agoMinutes << " " << c.hours;
  }
}

// The bias is added in minutes to the logged local time to give UTC. 14:30:12 with a bias of -60
// gives 13:30:12, and with 300 it gives 19:30:12. Milliseconds are dropped, since the expected
// times have none. Only the first install of a device counts, so its later section is ignored.
// Lookups ignore case. An import-driver section is not a device install, so the .inf path has no
// time. Both CRLF and LF line ends are read.
TEST(USBSetupLog, DeviceInstallSectionsInUtc) {
  const QByteArray log =
      ">>>  [Setup Import Driver Package - C:\\x.inf]\r\n>>>  Section start 2026/10/01 09:12:00.120\r\n"
      ">>>  [Device Install (Hardware initiated) - USB\\VID_1&PID_2\\ABC]\r\n>>>  Section start 2026/11/02 14:30:12.345\r\n"
      "<<<  Section end 2026/11/02 14:30:14.870\r\n"
      ">>>  [Device Install (Hardware initiated) - USB\\VID_1&PID_2\\ABC]\r\n>>>  Section start 2026/12/01 08:00:00.000\r\n"
      ">>>  [Device Install (Hardware initiated) - SWD\\WPDBUSENUM\\X]\n>>>  Section start 2026/03/29 01:59:59.000\n";
  const struct {
    int bias;
    const char* id;
    QDateTime utc;
  } cases[] = {
      {-60, "usb\\vid_1&pid_2\\abc", QDateTime(QDate(2026, 11, 2), QTime(13, 30, 12), Qt::UTC)},   // the first install counts
      {300, "USB\\VID_1&PID_2\\ABC", QDateTime(QDate(2026, 11, 2), QTime(19, 30, 12), Qt::UTC)},
      {0, "SWD\\WPDBUSENUM\\X", QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59), Qt::UTC)},
      {0, "C:\\x.inf", QDateTime()},
  };
  for (const auto& c : cases) {
    const TSetupApiTimes t = ParseSetupApiLog(log, c.bias);
    EXPECT_TRUE(t.Complete);
    EXPECT_EQ(t.Of(QLatin1String(c.id)), c.utc) << c.id;
  }
  // A device head with no section start line after it marks the parse incomplete, yet the times
  // read before it are kept.
  const TSetupApiTimes cut = ParseSetupApiLog(log + ">>>  [Device Install (Hardware initiated) - USB\\VID_9&PID_9\\Z]\r\n", 0);
  EXPECT_FALSE(cut.Complete);
  EXPECT_TRUE(cut.Of(QStringLiteral("USB\\VID_1&PID_2\\ABC")).isValid());
}

// Crafted logs: heads a device cannot be taken from, and sizes a pattern that backtracks or a
// lookup per section would take minutes over. One pass over the lines, asked to stop as it goes.
TEST(USBSetupLog, CraftedLogsReadInOnePass) {
  // The two inputs are a log of 160000 sections and a 4 << 20 byte head with no bracket, built
  // large enough that a slow parse would stand out.
  const QByteArray sections = testkit::SetupApiLogOfSections(160000);
  const QByteArray hostile = testkit::SetupApiHostileHead(4 << 20);
  const struct {
    const char* name;
    QByteArray log;
    qsizetype installs;
    const char* id;   // one device that must be found, with its time
    QDateTime utc;
  } cases[] = {
      {"160,000 sections", sections, 160000, "USB\\VID_0001&PID_0001\\S159999", QDateTime(QDate(2026, 1, 2), QTime(20, 26, 39), Qt::UTC)},
      {"4 MB heads without bracket", hostile + hostile, 0, nullptr, {}},
      {"4 MB head before a device", hostile + ">>>  [Device Install - USB\\A\\B]\r\n>>>  Section start 2026/05/01 10:00:00.000\r\n", 1,
       "USB\\A\\B", QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC)},
      // The device: after the last "- " before the first "]", up to the line's closing "]".
      {"bracket in the device", ">>>  [Device Install - x - USB\\A]B]\n>>>  Section start 2026/05/01 10:00:00\n", 1, "USB\\A]B",
       QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC)},
      {"no device after the dash", ">>>  [Device Install - USB\\C - ]\n>>>  Section start 2026/05/01 10:00:00\n", 1, "USB\\C -",
       QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC)},
      {"no blank after the marks", ">>>[Device Install - USB\\D]\n>>>  Section start 2026/05/01 10:00:00\n", 0, nullptr, {}},
      {"a date that is none", ">>>  [Device Install - USB\\E]\n>>>  Section start 2026/13/01 10:00:00\n", 0, nullptr, {}},
      {"digits missing", ">>>  [Device Install - USB\\F]\n>>>  Section start 2026/1/01 10:00:00\n", 0, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    // This callback never asks for a stop because asked only grows, but it counts the calls. The
    // check below expects one call per 4096 lines, so a log of 8192 lines gives 2.
    const TSetupApiTimes t = ParseSetupApiLog(c.log, 0, [&] { return ++asked < 0; });
    EXPECT_FALSE(t.Stopped);
    EXPECT_EQ(t.Installs.size(), c.installs);
    if (c.id) {
      EXPECT_EQ(t.Of(QLatin1String(c.id)), c.utc);
    }
    // The stop is asked as the lines go by, not once at the end.
    EXPECT_EQ(asked, int(c.log.count('\n') / 4096));
  }
  // A stop ends the read where it was.
  int asked = 0;
  // The third call asks for a stop, so Stopped is set and fewer than all 160000 installs are
  // returned.
  const TSetupApiTimes stopped = ParseSetupApiLog(sections, 0, [&] { return ++asked == 3; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_LT(stopped.Installs.size(), 160000);
  // Read by hand, line by line: no pattern engine that could backtrack.
  QFile source(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/windows/nogui_USB.cpp"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_FALSE(source.readAll().contains("QRegularExpression"));
}

// One demo machine and the en-us translation are set up once for the whole suite, so message texts
// compare as English. Each test first checks that the machine is usable, then initialises the
// registry and app tools again.
class USBMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = new testkit::DemoMachine();
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }
  static void TearDownTestSuite() {
    ProjectMessages_Reset();
    delete machine_;
    machine_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(machine_->ok());
    Reg_Initialize();
    InitAppTools2();
  }
  // Linear search by exact device ID. It returns null when the device is absent, so callers assert
  // before they dereference.
  static const TUSBDevice* Find(const TUSBRead& r, const QString& id) {
    for (const TUSBDevice& d : r.Devices)
      if (d.DeviceID == id)
        return &d;
    return nullptr;
  }
  static testkit::DemoMachine* machine_;
};
testkit::DemoMachine* USBMachine::machine_ = nullptr;

TEST_F(USBMachine, DemoDevicesWithNamesCodesAndTimes) {
  const TUSBRead read = ReadUSBDevices();
  EXPECT_TRUE(read.Problem.isEmpty()) << read.Problem.toStdString();
  int count = 0;
  const testkit::DemoUsbDevice* shown = testkit::DemoUsbDevices(&count);
  // The read must list exactly the demo's device count, so any extra device, such as the root hub,
  // fails here.
  ASSERT_EQ(int(read.Devices.size()), count);   // the root hub is left out
  const QDateTime now = QDateTime::fromSecsSinceEpoch(testkit::kDemoUsbNow, Qt::UTC);
  for (int i = 0; i < count; ++i) {
    const QString id = QLatin1String(shown[i].deviceKey) + QLatin1Char('\\') + QLatin1String(shown[i].instance);
    const TUSBDevice* d = Find(read, id);
    ASSERT_TRUE(d) << id.toStdString();
    EXPECT_EQ(d->Name.toStdString(), shown[i].name);
    EXPECT_EQ(d->Codes.Class, ParseUSBCodes(QLatin1String(shown[i].compatible)).Class);
    // Last seen within the key times' two seconds; first seen exactly from a property or the log.
    EXPECT_LE(qAbs(d->LastSeen.secsTo(now.addSecs(-shown[i].lastSeenAgo))), 2) << id.toStdString();
    EXPECT_LE(qAbs(d->FirstSeen.toSecsSinceEpoch() - shown[i].firstSeen), 2) << id.toStdString();
  }
  const TUSBDevice* stick = Find(read, QStringLiteral("VID_0781&PID_5581\\4C530001231208115245"));
  EXPECT_EQ(stick->Serial, QStringLiteral("4C530001231208115245"));
  EXPECT_EQ(stick->Vendor, QStringLiteral("Compatible USB storage device"));
  EXPECT_EQ(stick->VID, QStringLiteral("0781"));
  EXPECT_EQ(stick->PID, QStringLiteral("5581"));
  EXPECT_EQ(stick->Codes.Protocol, 80);
  EXPECT_EQ(stick->Category, usbStorage);
  // Different sources are checked per device: the stick's two times come from properties, the
  // keyboard's first time from the setup log and its last from a key time, and the mouse's first
  // time from a key time.
  EXPECT_EQ(stick->FirstSource, TUSBTimeSource::Property);
  EXPECT_EQ(stick->LastSource, TUSBTimeSource::Property);
  EXPECT_EQ(stick->DriveLetter, QStringLiteral("E:"));
  EXPECT_EQ(stick->VolumeName, QStringLiteral("TRAVEL"));
  EXPECT_EQ(stick->Users, QStringList{QStringLiteral("Alex")});
  const TUSBDevice* keyboard = Find(read, QStringLiteral("VID_046D&PID_C31C\\6&1a2b&0&1"));
  EXPECT_TRUE(keyboard->Serial.isEmpty());
  EXPECT_EQ(keyboard->FirstSource, TUSBTimeSource::SetupLog);
  EXPECT_EQ(keyboard->LastSource, TUSBTimeSource::KeyTime);
  const TUSBDevice* mouse = Find(read, QStringLiteral("VID_046D&PID_C077\\5&2c3d&0&2"));
  EXPECT_EQ(mouse->FirstSource, TUSBTimeSource::KeyTime);
  EXPECT_EQ(Find(read, QStringLiteral("VID_18D1&PID_4EE1\\0A1B2C3D4E5F"))->Category, usbOther);
  EXPECT_EQ(Find(read, QStringLiteral("VID_03F0&PID_2B17\\CN12345678"))->Category, usbPrinter);
  EXPECT_EQ(Find(read, QStringLiteral("VID_046D&PID_085B\\3F2A9C1E"))->Category, usbWebcam);
  EXPECT_EQ(Find(read, QStringLiteral("VID_05E3&PID_0610\\5&1f2e&0&3"))->Category, usbHub);
}

TEST_F(USBMachine, TruncatedSetupLogAndDamagedHiveAreSaid) {
  const QString log = machine_->root() + QStringLiteral("/Windows/INF/setupapi.dev.log");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray whole = f.readAll();
  f.close();
  // The log is cut just before one section's start line, which leaves a device head without its
  // start. The reported problem then names the file while all 7 devices are still listed.
  const QByteArray cut = whole.left(whole.indexOf(">>>  Section start 2026/11/02"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(cut);
  f.close();
  TUSBRead read = ReadUSBDevices();
  EXPECT_TRUE(read.Problem.contains(QStringLiteral("setupapi.dev.log"))) << read.Problem.toStdString();
  EXPECT_EQ(read.Devices.size(), 7u);   // the devices are listed all the same
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(whole);
  f.close();

  // A SYSTEM hive with a broken header.
  QFile hive(machine_->system());
  ASSERT_TRUE(hive.open(QIODevice::ReadWrite));
  const QByteArray head = hive.read(512);
  hive.seek(0);
  // The first 512 bytes of SYSTEM are overwritten. RegCloseAll closes the open hives so the next
  // read opens the damaged file, which must give no devices and the unreadable message. The header
  // is then restored and read again.
  hive.write(QByteArray(512, '\x5a'));
  hive.close();
  win::RegCloseAll();
  read = ReadUSBDevices();
  EXPECT_TRUE(read.Devices.empty());
  EXPECT_EQ(read.Problem, MESSAGE_USB_SYSTEM_UNREADABLE);
  ASSERT_TRUE(hive.open(QIODevice::ReadWrite));
  hive.write(head);
  hive.close();
  win::RegCloseAll();
  EXPECT_EQ(ReadUSBDevices().Devices.size(), 7u);
}

// Crafted devices of a SYSTEM hive: times of 2^63 or more from a device property or a key are
// refused (the next source is taken), never wrapped; a stick's name comes from the first of its
// own storage records, looked up by name; a log over the bound is named, the rest listed.
TEST_F(USBMachine, CraftedDevicesAreReadSoundly) {
  // kTop is 2^63, the smallest value that must be refused. kGood is the file-time tick count of
  // one hour before the demo's now, a value that is always accepted.
  const std::uint64_t kTop = std::uint64_t(1) << 63;
  const std::uint64_t kGood = std::uint64_t(win::FileTimeTicksFromUnix(testkit::kDemoUsbNow - 3600));
  const QDateTime good = QDateTime::fromSecsSinceEpoch(testkit::kDemoUsbNow - 3600, Qt::UTC);
  using Storage = testkit::CraftedUsbDevice::Storage;
  // Each crafted device gives its key, instance and compatible ID, then two property times and two
  // key times, and last its storage records. In the last case, Ven_B matches the serial but has no
  // name and is skipped. Ven_C matches despite lower case and comes before Ven_D, so "C stick" is
  // the name expected.
  const struct {
    const char* name;
    testkit::CraftedUsbDevice device;
    QDateTime first, last;
    TUSBTimeSource firstSource, lastSource;
    const char* shown;
  } cases[] = {
      {"properties of 2^63 and more, good key times",
       {QStringLiteral("VID_1111&PID_0001"), QStringLiteral("S1"), QStringLiteral("USB\\Class_08"), kTop, ~std::uint64_t(0), kGood, kGood, {}},
       good, good, TUSBTimeSource::KeyTime, TUSBTimeSource::KeyTime, "USB Mass Storage Device"},
      {"key times of 2^63 and more, no properties",
       {QStringLiteral("VID_1111&PID_0002"), QStringLiteral("S2"), QStringLiteral("USB\\Class_08"), 0, 0, kTop + 5, ~std::uint64_t(0), {}},
       {}, {}, TUSBTimeSource::None, TUSBTimeSource::None, "USB Mass Storage Device"},
      {"the largest property time",
       {QStringLiteral("VID_1111&PID_0003"), QStringLiteral("S3"), QStringLiteral("USB\\Class_08"), kTop - 1, kGood, kGood, kGood, {}},
       QDateTime::fromMSecsSinceEpoch(win::UnixMsFromFileTimeTicks(std::int64_t(kTop - 1)), Qt::UTC), good, TUSBTimeSource::Property,
       TUSBTimeSource::Property, "USB Mass Storage Device"},
      {"storage records among many",
       {QStringLiteral("VID_1111&PID_0004"), QStringLiteral("SERIAL4"), QStringLiteral("USB\\Class_08"), 0, 0, kGood, kGood,
        {Storage{QStringLiteral("Disk&Ven_A"), QStringLiteral("OTHER&0"), QStringLiteral("A stick")},
         Storage{QStringLiteral("Disk&Ven_B"), QStringLiteral("SERIAL4&0"), QString()},
         Storage{QStringLiteral("Disk&Ven_C"), QStringLiteral("serial4&0"), QStringLiteral("C stick")},
         Storage{QStringLiteral("Disk&Ven_D"), QStringLiteral("SERIAL4&0"), QStringLiteral("D stick")}}},
       good, good, TUSBTimeSource::KeyTime, TUSBTimeSource::KeyTime, "C stick"},
  };
  QFile hive(machine_->system());
  ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
  const QByteArray pristine = hive.readAll();
  hive.close();
  // The hives are closed before the pristine bytes are written back, so no open handle still reads
  // the crafted hive.
  const auto restore = [&] {
    win::RegCloseAll();
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hive.write(pristine);
    hive.close();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    win::RegCloseAll();
    // Each crafted device is added to the hive, which is closed before and after the write so the
    // read sees the change.
    ASSERT_TRUE(testkit::AddCraftedUsbDevice(machine_->system(), c.device, &error)) << error.toStdString();
    win::RegCloseAll();
    const TUSBRead read = ReadUSBDevices();
    const TUSBDevice* d = Find(read, c.device.deviceKey + QLatin1Char('\\') + c.device.instance);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name.toStdString(), c.shown);
    EXPECT_LE(qAbs(d->FirstSeen.secsTo(c.first)), 2) << d->FirstSeen.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(d->FirstSeen.isValid(), c.first.isValid());
    EXPECT_LE(qAbs(d->LastSeen.secsTo(c.last)), 2) << d->LastSeen.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(d->LastSeen.isValid(), c.last.isValid());
    EXPECT_EQ(d->FirstSource, c.firstSource);
    EXPECT_EQ(d->LastSource, c.lastSource);
    // The 7 demo devices plus the crafted one make 8. The hive is restored after each case so the
    // cases never add up.
    EXPECT_EQ(read.Devices.size(), 8u);
    restore();
  }

  // A log past the bound (sparse: no data) is named in the problem; the devices are listed.
  const QString log = machine_->root() + QStringLiteral("/Windows/INF/setupapi.dev.log");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray whole = f.readAll();
  f.close();
  // The log is grown to one byte past kSetupApiLogMaxBytes. The problem must name the file, yet
  // all 7 devices are still listed.
  ASSERT_TRUE(f.resize(kSetupApiLogMaxBytes + 1));
  const TUSBRead big = ReadUSBDevices();
  EXPECT_TRUE(big.Problem.contains(QStringLiteral("setupapi.dev.log"))) << big.Problem.toStdString();
  EXPECT_TRUE(big.Problem.contains(QStringLiteral("256"))) << big.Problem.toStdString();
  EXPECT_EQ(big.Devices.size(), 7u);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(whole);
  f.close();

  // A stop asked at once ends the read with nothing listed.
  const TUSBRead stopped = ReadUSBDevices([] { return true; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_TRUE(stopped.Devices.empty());
}

}  // namespace
