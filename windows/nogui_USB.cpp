#include "windows/nogui_USB.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/accounts.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/kernel.h"
#include "platform/win/sysinfo.h"
#include "platform/win/unique.h"
#include "platform/win/winreg.h"
#include "platform/win/wintypes.h"

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

namespace {

const QString kEnum = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\");
const QString kSetupClassGuid = QStringLiteral("{36FC9E60-C465-11CF-8056-444553540000}");
// Device properties Windows 8 and later keep: first install and last arrival (FILETIME, UTC).
const QString kTimesProperty = QStringLiteral("\\Properties\\{83da6326-97a6-4088-9453-a1923f573b29}\\");

struct CategoryRow {
  std::uint8_t code;
  const QString* caption;
};
const std::array<CategoryRow, kUSBCategoryCount>& Rows() {
  static const std::array<CategoryRow, kUSBCategoryCount> rows = {{
      {0x01, &MESSAGE_USB_CLASS_01}, {0x02, &MESSAGE_USB_CLASS_02}, {0x03, &MESSAGE_USB_CLASS_03},
      {0x05, &MESSAGE_USB_CLASS_05}, {0x06, &MESSAGE_USB_CLASS_06}, {0x07, &MESSAGE_USB_CLASS_07},
      {0x08, &MESSAGE_USB_CLASS_08}, {0x09, &MESSAGE_USB_CLASS_09}, {0x0A, &MESSAGE_USB_CLASS_0A},
      {0x0B, &MESSAGE_USB_CLASS_0B}, {0x0D, &MESSAGE_USB_CLASS_0D}, {0x0E, &MESSAGE_USB_CLASS_0E},
      {0x0F, &MESSAGE_USB_CLASS_0F}, {0x10, &MESSAGE_USB_CLASS_10}, {0xFF, &MESSAGE_USB_CLASS_FF},
      {0x00, &MESSAGE_USB_CLASS_WEBCAM},
  }};
  return rows;
}

int CategoryOfClass(std::uint8_t code) {
  for (int i = 0; i < usbWebcam; ++i)
    if (Rows()[std::size_t(i)].code == code)
      return i;
  return kUSBNoCategory;
}

std::uint8_t Hex(const QString& text) {
  bool ok = false;
  const uint v = text.trimmed().toUInt(&ok, 16);
  return ok && !text.trimmed().isEmpty() && v <= 0xFF ? std::uint8_t(v) : std::uint8_t(255);
}

QString AfterLastSemicolon(const QString& text) {
  return text.contains(QLatin1Char(';')) ? TextAfterLastChar(text, QLatin1Char(';')) : text;
}

// A FILETIME of 2^63 or more is none (Windows' own limit): it is refused, not wrapped.
QDateTime FromFileTime(std::uint64_t ticks) {
  if (ticks <= std::uint64_t(win::kUnixEpochAsFileTime) || ticks > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return {};
  return QDateTime::fromMSecsSinceEpoch(win::UnixMsFromFileTimeTicks(std::int64_t(ticks)), Qt::UTC);
}

// A device property of FILETIME type (its default value, or the "Data" of subkey 00000000 as
// Windows 7 kept some).
QDateTime PropertyTime(const QString& instanceKey, const QString& id) {
  for (const auto& [sub, name] : {std::pair{QString(), QString()}, std::pair{QStringLiteral("\\00000000"), QStringLiteral("Data")}}) {
    const std::u16string path = (instanceKey + kTimesProperty + id + sub).toStdU16String();
    win::UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
      continue;
    const std::u16string n = name.toStdU16String();
    BYTE data[16] = {};
    DWORD type = 0, size = sizeof(data);
    const bool read =
        RegQueryValueExW(key.get(), reinterpret_cast<LPCWSTR>(n.c_str()), nullptr, &type, data, &size) == ERROR_SUCCESS;
    key.reset();
    if (read && size == 8) {
      std::uint64_t ticks = 0;
      std::memcpy(&ticks, data, 8);
      if (const QDateTime t = FromFileTime(ticks); t.isValid())
        return t;
    }
  }
  return {};
}

QDateTime KeyTime(const QString& key) {
  const QDateTime t = Reg_KeyLastWriteTime(HKEY_LOCAL_MACHINE, key);
  return t.isValid() ? t.toUTC() : QDateTime();
}

int TreeBiasMinutes() {
  const QString tz = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation");
  for (const char* name : {"ActiveTimeBias", "Bias"})
    if (Reg_ValueExists(HKEY_LOCAL_MACHINE, tz, QLatin1String(name)))
      return Reg_ReadInteger(HKEY_LOCAL_MACHINE, tz, QLatin1String(name));
  return 0;
}

// The text of a mount record (UTF-16 "_??_USBSTOR#..." or "\??\..."), empty for a disk signature.
QString MountText(const QByteArray& data) {
  if (data.size() < 8 || data.size() % 2)
    return {};
  const QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
  return s.startsWith(QLatin1String("_??_")) || s.startsWith(QLatin1String("\\??\\")) ? s : QString();
}

struct MountRecords {
  QList<QPair<QString, QString>> Values;   // value name, record text
};

bool Asked(const std::function<bool()>& stop) { return stop && stop(); }

MountRecords ReadMounts(const std::function<bool()>& stop) {
  MountRecords m;
  QStringList names;
  if (!Reg_ListValueNames(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\MountedDevices"), names))
    return m;
  for (const QString& n : names) {
    if (Asked(stop))
      break;
    QByteArray data(1024, '\0');
    const int got = Reg_ReadBinary(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\MountedDevices"), n, data.size(), data.data());
    if (const QString text = MountText(data.left(got)); !text.isEmpty())
      m.Values.append({n, text});
  }
  return m;
}

// The drive letter, volume name and accounts of a storage device with this serial.
void AddStorageRecords(TUSBDevice& d, const MountRecords& mounts, const QStringList& volumeKeys,
                       const QList<QPair<QString, QString>>& accounts) {
  const QString marker = QLatin1Char('#') + d.Serial.toUpper() + QLatin1Char('&');
  QStringList guids;
  for (const auto& [name, text] : mounts.Values) {
    if (!text.toUpper().contains(marker))
      continue;
    if (name.startsWith(QLatin1String("\\DosDevices\\"), Qt::CaseInsensitive))
      d.DriveLetter = name.mid(12);
    else if (const QString g = TextBetween(name, QStringLiteral("Volume"), QStringLiteral("}")); !g.isEmpty())
      guids << g + QLatin1Char('}');
  }
  const QString wpd = QStringLiteral("SOFTWARE\\Microsoft\\Windows Portable Devices\\Devices\\");
  for (const QString& k : volumeKeys)
    if (k.toUpper().contains(marker))
      if (const QString v = Reg_ReadString(HKEY_LOCAL_MACHINE, wpd + k, QStringLiteral("FriendlyName")); !v.isEmpty())
        d.VolumeName = v;
  for (const auto& [account, sid] : accounts)
    for (const QString& g : guids)
      if (Reg_KeyExists(HKEY_USERS, sid + QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\") + g) &&
          !d.Users.contains(account))
        d.Users << account;
}

// The storage keys (in the order listed) below which each storage instance lies, by the
// instance's upper-cased name: each device looks up its own instead of trying every key.
using StorageIndex = QHash<QString, QStringList>;

StorageIndex IndexStorage(const QStringList& storage, const std::function<bool()>& stop) {
  StorageIndex index;
  for (const QString& s : storage) {
    if (Asked(stop))
      break;
    QStringList instances;
    Reg_ListSubKeys(HKEY_LOCAL_MACHINE, kEnum + QStringLiteral("USBSTOR\\") + s, instances);
    for (const QString& i : instances)
      index[i.toUpper()].append(s);
  }
  return index;
}

// The first non-empty FriendlyName of the serial's storage record ("<serial>&0").
QString StorageName(const StorageIndex& index, const QString& serial) {
  const QString instance = serial + QStringLiteral("&0");
  for (const QString& s : index.value(instance.toUpper()))
    if (const QString f = Reg_ReadString(HKEY_LOCAL_MACHINE, kEnum + QStringLiteral("USBSTOR\\") + s + QLatin1Char('\\') + instance,
                                         QStringLiteral("FriendlyName"));
        !f.isEmpty())
      return f;
  return {};
}

// The log's bytes; none when it is missing or unreadable, and none with `problem` naming it
// when it is larger than the bound (the size is that of the open file).
std::optional<QByteArray> ReadSetupLog(const QString& path, QString* problem) {
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  LARGE_INTEGER size{};
  std::optional<QByteArray> bytes;
  if (GetFileSizeEx(h, &size) && size.QuadPart > kSetupApiLogMaxBytes)
    *problem = FormatMessageText(MESSAGE_USB_SETUPLOG_TOO_LARGE, {path, QString::number(kSetupApiLogMaxBytes >> 20)});
  else
    bytes = win::ReadWholeHandle(h, kSetupApiLogMaxBytes);
  CloseHandle(h);
  return bytes;
}

QList<QPair<QString, QString>> Accounts() {
  QList<QPair<QString, QString>> out;
  const QString pl = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
  QStringList sids;
  Reg_ListSubKeys(HKEY_LOCAL_MACHINE, pl, sids);
  for (const QString& sid : sids) {
    if (!sid.startsWith(QLatin1String("S-1-5-21-")))
      continue;
    const QString path = Reg_ReadString(HKEY_LOCAL_MACHINE, pl + QLatin1Char('\\') + sid, QStringLiteral("ProfileImagePath"));
    out.append({path.section(QLatin1Char('\\'), -1), sid});
  }
  return out;
}

}  // namespace

std::uint8_t USBCategoryClass(int category) {
  return category >= 0 && category < kUSBCategoryCount ? Rows()[std::size_t(category)].code : 0;
}

QString USBCategoryCaption(int category) {
  return category >= 0 && category < kUSBCategoryCount ? *Rows()[std::size_t(category)].caption : QString();
}

TUSBCodes ParseUSBCodes(const QString& compatibleIds) {
  TUSBCodes c;
  const QString upper = compatibleIds.toUpper();
  c.Composite = upper.contains(QLatin1String("USB\\COMPOSITE")) || upper.contains(QLatin1String("DEVCLASS_00"));
  c.Class = Hex(TextBetween(compatibleIds, QStringLiteral("Class_"), QStringLiteral("&")));
  if (c.Class == 255) {
    win::DebugLine(QStringLiteral("---Error CompatibleIDs=") + compatibleIds);
    if (upper.contains(QLatin1String("GENERICPRINT")))
      c.Class = 7;
  }
  c.SubClass = Hex(TextBetween(compatibleIds, QStringLiteral("&SubClass_"), QStringLiteral("&")));
  const qsizetype p = compatibleIds.indexOf(QLatin1String("&Prot_"));
  c.Protocol = p < 0 ? std::uint8_t(255) : Hex(compatibleIds.mid(p + 6, 2));
  return c;
}

int AssignUSBCategory(const TUSBCodes& codes, const QString& classGuid, const QString& name) {
  int category = codes.Composite ? usbOther : CategoryOfClass(codes.Class);
  if (category == kUSBNoCategory && classGuid.toUpper() == kSetupClassGuid)
    category = usbInput;
  const QString n = name.toUpper();
  for (const char* w : {"WEBCAM", "CAMERA", "STREAMCAM", "STREAM CAM"})
    if (n.contains(QLatin1String(w)))
      category = usbWebcam;
  if (n.contains(QLatin1String("HUB")))
    category = usbHub;
  return category;
}

int USBIconIndex(const TUSBCodes& c, int category) {
  if (category == usbWebcam)
    return 6;
  switch (c.Class) {
    case 8: return 5;
    case 6:
    case 16: return 4;
    case 1: return 3;
    case 3: return c.SubClass == 1 && c.Protocol == 1 ? 1 : c.SubClass == 1 && c.Protocol == 2 ? 2 : 0;
    default: return 0;
  }
}

bool USBFilterKeeps(const TUSBDevice& d, const TUSBFilter& f) {
  if (f.StorageOnly && d.Codes.Class != 8)
    return false;
  if (f.LastHours > 0 && d.LastSeen.isValid() && d.LastSeen.secsTo(f.Now) / 3600 > f.LastHours)
    return false;
  return true;
}

QDateTime TSetupApiTimes::Of(const QString& deviceId) const {
  const auto it = Index.constFind(deviceId.toUpper());
  return it == Index.constEnd() ? QDateTime() : Installs[*it].second;
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

QByteArrayView Trimmed(QByteArrayView s) {
  while (!s.isEmpty() && Blank(s.front()))
    s = s.sliced(1);
  while (!s.isEmpty() && Blank(s.back()))
    s.chop(1);
  return s;
}

// What follows ">>>" and at least one blank; empty when the line is no section line.
QByteArrayView SectionLine(QByteArrayView line) {
  if (!line.startsWith(">>>") || line.size() < 4 || !Blank(line[3]))
    return {};
  return Trimmed(line.sliced(3));
}

// The device of a ">>>  [Device Install ... - <device>]" head: the text after the last "- "
// that comes before the first "]", up to the "]" that ends the line; empty when there is none.
QByteArrayView DeviceOfHead(QByteArrayView rest) {
  static constexpr QByteArrayView kHead("[Device Install");
  if (!rest.startsWith(kHead) || !rest.endsWith(']'))
    return {};
  const qsizetype from = kHead.size();
  const qsizetype close = rest.indexOf(']', from);
  const qsizetype last = rest.size() - 1;   // the closing "]"
  // The device takes at least one character.
  for (qsizetype p = std::min(close - 2, last - 3); p >= from; --p)
    if (rest[p] == '-' && rest[p + 1] == ' ')
      return rest.sliced(p + 2, last - p - 2);
  return {};
}

// "Section start yyyy/mm/dd hh:mm:ss", the local time it gives; invalid when it is none.
QDateTime SectionStart(QByteArrayView rest) {
  static constexpr QByteArrayView kStart("Section start ");
  if (!rest.startsWith(kStart))
    return {};
  const QByteArrayView t = rest.sliced(kStart.size());
  static constexpr char kForm[] = "0000/00/00 00:00:00";
  if (t.size() < qsizetype(sizeof kForm - 1))
    return {};
  for (qsizetype i = 0; i < qsizetype(sizeof kForm - 1); ++i)
    if (kForm[i] == '0' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != kForm[i])
      return {};
  const auto n = [&](qsizetype at, qsizetype digits) {
    int v = 0;
    for (qsizetype i = 0; i < digits; ++i)
      v = v * 10 + (t[at + i] - '0');
    return v;
  };
  const QDate date(n(0, 4), n(5, 2), n(8, 2));
  const QTime time(n(11, 2), n(14, 2), n(17, 2));
  return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

}  // namespace

TSetupApiTimes ParseSetupApiLog(const QByteArray& bytes, int biasMinutes, const std::function<bool()>& stop) {
  constexpr int kStopCheck = 4096;
  TSetupApiTimes out;
  const QByteArrayView text(bytes);
  QString pending;
  int lines = 0;
  for (qsizetype at = 0; at < text.size();) {
    if (stop && ++lines % kStopCheck == 0 && stop()) {
      out.Stopped = true;
      break;
    }
    qsizetype end = text.indexOf('\n', at);
    if (end < 0)
      end = text.size();
    const QByteArrayView line = Trimmed(text.sliced(at, end - at));
    at = end + 1;
    if (line.isEmpty())
      continue;
    const QByteArrayView rest = SectionLine(line);
    if (const QByteArrayView device = DeviceOfHead(rest); !device.isEmpty()) {
      pending = QString::fromUtf8(device).trimmed().toUpper();
      if (!pending.isEmpty())
        continue;
    }
    if (pending.isEmpty())
      continue;
    if (const QDateTime local = SectionStart(rest); local.isValid() && !out.Index.contains(pending)) {
      out.Index.insert(pending, out.Installs.size());
      out.Installs.append({pending, local.addSecs(qint64(biasMinutes) * 60)});
    }
    pending.clear();
  }
  out.Complete = pending.isEmpty();
  return out;
}

TUSBRead ReadUSBDevices(const std::function<bool()>& stop) {
  TUSBRead read;
  const QString usb = kEnum + QStringLiteral("USB");
  QStringList storage, devices;
  Reg_ListSubKeys(HKEY_LOCAL_MACHINE, kEnum + QStringLiteral("USBSTOR"), storage);
  if (!Reg_ListSubKeys(HKEY_LOCAL_MACHINE, usb, devices) && !Reg_KeyExists(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\Select")))
    read.Problem = MESSAGE_USB_SYSTEM_UNREADABLE;

  const auto stopped = [&] { return read.Stopped || (read.Stopped = Asked(stop)); };

  TSetupApiTimes installs;
  const QString logPath = win::WindowsFolder() + QStringLiteral("\\INF\\setupapi.dev.log");
  if (const auto log = ReadSetupLog(logPath, &read.Problem)) {
    installs = ParseSetupApiLog(*log, TreeBiasMinutes(), stop);
    read.Stopped = installs.Stopped;
    if (!installs.Complete && !installs.Stopped)
      read.Problem = FormatMessageText(MESSAGE_USB_SETUPLOG_DAMAGED, {logPath});
  }
  const StorageIndex storageIndex = IndexStorage(storage, stop);
  const MountRecords mounts = ReadMounts(stop);
  QStringList volumeKeys;
  Reg_ListSubKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows Portable Devices\\Devices"), volumeKeys);
  const QList<QPair<QString, QString>> accounts = Accounts();

  for (const QString& dev : devices) {
    if (stopped())
      break;
    const QString upper = dev.toUpper();
    if (upper.contains(QLatin1String("ROOT")) || upper.contains(QLatin1String("HUB")))
      continue;
    QStringList instances;
    Reg_ListSubKeys(HKEY_LOCAL_MACHINE, usb + QLatin1Char('\\') + dev, instances);
    for (const QString& inst : instances) {
      if (stopped())
        break;
      const QString key = usb + QLatin1Char('\\') + dev + QLatin1Char('\\') + inst;
      TUSBDevice d;
      d.Name = AfterLastSemicolon(Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("DeviceDesc")));
      if (d.Name.isEmpty())
        continue;
      if (const QString f = Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("FriendlyName")); !f.isEmpty())
        d.Name = f;
      d.Vendor = AfterLastSemicolon(Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Mfg")));
      if (!inst.contains(QLatin1Char('&')))
        d.Serial = inst;
      d.Port = Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("LocationInformation"));
      if (!d.Serial.isEmpty())
        if (const QString f = StorageName(storageIndex, d.Serial); !f.isEmpty())
          d.Name = f;
      d.ClassGUID = Reg_ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("ClassGUID"));
      d.DeviceID = dev + QLatin1Char('\\') + inst;

      // Times: the device's own records first, the key times only when none is kept.
      d.FirstSeen = PropertyTime(key, QStringLiteral("0064"));
      d.FirstSource = TUSBTimeSource::Property;
      if (!d.FirstSeen.isValid()) {
        d.FirstSeen = installs.Of(QStringLiteral("USB\\") + d.DeviceID);
        d.FirstSource = TUSBTimeSource::SetupLog;
      }
      if (!d.FirstSeen.isValid()) {
        d.FirstSeen = KeyTime(usb + QLatin1Char('\\') + dev);
        d.FirstSource = TUSBTimeSource::KeyTime;
      }
      d.LastSeen = PropertyTime(key, QStringLiteral("0066"));
      d.LastSource = TUSBTimeSource::Property;
      if (!d.LastSeen.isValid()) {
        d.LastSeen = KeyTime(key);
        d.LastSource = TUSBTimeSource::KeyTime;
      }
      if (!d.FirstSeen.isValid())
        d.FirstSource = TUSBTimeSource::None;
      if (!d.LastSeen.isValid())
        d.LastSource = TUSBTimeSource::None;

      QStringList compatible;
      Reg_ReadMultiString(HKEY_LOCAL_MACHINE, key, QStringLiteral("CompatibleIDs"), compatible);
      QString joined = compatible.join(QString());
      joined.remove(QChar(0)).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
      d.Codes = ParseUSBCodes(joined);
      d.Category = AssignUSBCategory(d.Codes, d.ClassGUID, d.Name);
      d.CategoryText = d.Category == kUSBNoCategory ? d.ClassGUID.toUpper() : USBCategoryCaption(d.Category);
      QStringList hardware;
      Reg_ReadMultiString(HKEY_LOCAL_MACHINE, key, QStringLiteral("HardwareID"), hardware);
      const QString hw = hardware.value(0);
      d.VID = TextBetween(hw, QStringLiteral("VID_"), QStringLiteral("&")).trimmed();
      d.PID = TextBetween(hw, QStringLiteral("PID_"), QStringLiteral("&")).trimmed();
      if (d.Codes.Class == 8 && !d.Serial.isEmpty())
        AddStorageRecords(d, mounts, volumeKeys, accounts);
      read.Devices.push_back(std::move(d));
    }
  }
  return read;
}
