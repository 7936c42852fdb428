#pragma once
// The USB devices Windows recorded: every instance below SYSTEM\CurrentControlSet\Enum\USB with
// its name (the storage record's for sticks), codes, category, times and, for storage, the drive
// letter, volume name and the accounts that opened it. Reads only; no widgets.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// The category rows in the order of the list; `kUSBNoCategory` for a device left at the root.
enum TUSBCategory : int {
  usbAudio, usbCommunication, usbInput, usbPhysical, usbImage, usbPrinter, usbStorage, usbHub, usbCdcData,
  usbSmartCard, usbContentSecurity, usbVideo, usbHealth, usbAudioVideo, usbOther, usbWebcam,
  kUSBCategoryCount,
  kUSBNoCategory = -1
};

// The USB class code of a category row (255 for "other devices", 0 for the webcam row).
std::uint8_t USBCategoryClass(int category);
// The caption of a category row in the current language.
QString USBCategoryCaption(int category);

struct TUSBCodes {
  std::uint8_t Class = 255;
  std::uint8_t SubClass = 255;
  std::uint8_t Protocol = 255;
  bool Composite = false;   // "USB\COMPOSITE" or "DevClass_00": a device of several functions
};
// The codes of a device from its joined CompatibleIDs.
TUSBCodes ParseUSBCodes(const QString& compatibleIds);
// The category of a device (name rules after the class and set-up class ones); kUSBNoCategory
// leaves it at the root with its class GUID as category text.
int AssignUSBCategory(const TUSBCodes& codes, const QString& classGuid, const QString& name);
// The index of the device's picture in the page's list.
int USBIconIndex(const TUSBCodes& codes, int category);

// Where a time came from; a key's write time stands in only when nothing better is kept.
enum class TUSBTimeSource { None, Property, SetupLog, KeyTime };

struct TUSBDevice {
  QString Name;
  QString Serial;
  QString Vendor;
  QString Port;
  QString ClassGUID;
  QString DeviceID;   // device key + "\" + instance key
  QString VID;
  QString PID;
  TUSBCodes Codes;
  int Category = kUSBNoCategory;
  QString CategoryText;   // the category row's caption, or the fallback shown in the class column
  QDateTime FirstSeen;    // UTC; invalid when unknown
  QDateTime LastSeen;
  TUSBTimeSource FirstSource = TUSBTimeSource::None;
  TUSBTimeSource LastSource = TUSBTimeSource::None;
  // Storage devices: what the mount records keep.
  QString DriveLetter;   // "E:"
  QString VolumeName;
  QStringList Users;
};

struct TUSBFilter {
  bool StorageOnly = false;
  int LastHours = 0;   // 0: every time
  QDateTime Now;       // UTC
};

// Drops what the filter leaves out: non-storage devices with StorageOnly, and devices last seen
// more than LastHours whole hours before Now (an unknown time stays).
bool USBFilterKeeps(const TUSBDevice& device, const TUSBFilter& filter);

// The "Section start" local time of each device's first "Device Install" section of a
// setupapi.dev.log text, converted to UTC with the bias (minutes, UTC = local + bias); keys are
// the upper-cased device instance paths ("USB\VID_...\SERIAL"). `Complete` is false when the text
// ends inside a section's head. The text is read line by line in one pass (no pattern that
// could backtrack); `stop` is asked every few thousand lines and ends the read.
struct TSetupApiTimes {
  QList<QPair<QString, QDateTime>> Installs;   // in the log's order
  QHash<QString, qsizetype> Index;             // the place of each key in Installs
  bool Complete = true;
  bool Stopped = false;
  QDateTime Of(const QString& deviceId) const;
};
TSetupApiTimes ParseSetupApiLog(const QByteArray& text, int biasMinutes, const std::function<bool()>& stop = {});

// A setupapi.dev.log larger than this is not read (the status names it).
inline constexpr std::int64_t kSetupApiLogMaxBytes = std::int64_t(256) << 20;

struct TUSBRead {
  std::vector<TUSBDevice> Devices;
  QString Problem;   // a part that could not be read (shown, the rest is listed)
  bool Stopped = false;
};
// Reads every device of the machine's SYSTEM hive and its setupapi.dev.log; `stop` is asked in
// every loop and ends the read with what was read so far.
TUSBRead ReadUSBDevices(const std::function<bool()>& stop = {});
