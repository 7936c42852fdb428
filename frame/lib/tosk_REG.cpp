#include "frame/lib/tosk_REG.h"

#include "frame/lib/global.h"
#include "platform/win/unique.h"

#include <QObject>
#include <QVariant>

#include <cstring>
#include <limits>
#include <vector>

bool Reg_Use64BitView = false;
BYTE Reg_BinaryBuffer[Reg_BinaryBufferSize] = {};

namespace {

using DeleteKeyExFn = LSTATUS (*)(HKEY, LPCWSTR, REGSAM, DWORD);
DeleteKeyExFn g_RegDeleteKeyExW = nullptr;

REGSAM ReadAccess() {
  return Reg_Use64BitView ? (KEY_READ | KEY_WOW64_64KEY) : KEY_READ;
}

REGSAM AllAccess() {
  return Reg_Use64BitView ? (KEY_ALL_ACCESS | KEY_WOW64_64KEY) : KEY_ALL_ACCESS;
}

// One key opened for one routine, closed on every way out.
class Key final {
 public:
  Key(HKEY root, const QString& key, REGSAM access) {
    const std::u16string path = key.toStdU16String();
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &h) == ERROR_SUCCESS)
      h_.reset(h);
  }
  explicit operator bool() const { return bool(h_); }
  HKEY get() const { return h_.get(); }

 private:
  win::UniqueKey h_;
};

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool IsRaw(DWORD type) {
  return type == REG_BINARY || type == REG_NONE;
}

// Type and size of a value; false when the value cannot be queried.
bool Query(HKEY key, const std::u16string& name, DWORD* type, DWORD* size) {
  return RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, size) == ERROR_SUCCESS;
}

// UTF-16LE bytes as text: a zero-filled buffer of ceil(size/2) units, cut at the first zero,
// so data without a terminator keeps its last character and odd sizes never read past it.
QString DecodeText(const BYTE* data, DWORD size) {
  std::vector<char16_t> units((size + 1) / 2 + 1, 0);
  std::memcpy(units.data(), data, size);
  QString s = QString::fromUtf16(units.data(), qsizetype((size + 1) / 2));
  const qsizetype zero = s.indexOf(QChar(0));
  return zero >= 0 ? s.left(zero) : s;
}

// Reads a value of a known size; false when the second query fails.
bool ReadData(HKEY key, const std::u16string& name, DWORD size, std::vector<BYTE>* data, DWORD* type = nullptr) {
  data->assign(size ? size : 1, 0);
  DWORD got = size;
  DWORD t = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &t, data->data(), &got) != ERROR_SUCCESS)
    return false;
  data->resize(got);
  if (type)
    *type = t;
  return true;
}

QString ReadTextValue(HKEY key, const std::u16string& name, DWORD size) {
  std::vector<BYTE> data;
  if (!ReadData(key, name, size, &data))
    return {};
  return DecodeText(data.data(), DWORD(data.size()));
}

std::uint64_t LittleEndian(const BYTE* data, DWORD size) {
  std::uint64_t v = 0;
  for (DWORD i = 0; i < size && i < 8; ++i)
    v |= std::uint64_t(data[i]) << (8 * i);
  return v;
}

// Loads a stored 0/1 into the control's `checked` property; other numbers leave it alone.
void LoadChecked(HKEY root, const QString& key, const QString& name, bool inverted, QObject* box) {
  if (!box || !Reg_ValueExists(root, key, name))
    return;
  const std::int32_t v = Reg_ReadInteger(root, key, name);
  if (v != 0 && v != 1)
    return;
  const bool checked = inverted ? v == 0 : v == 1;
  box->setProperty("checked", checked);
}

void SaveChecked(HKEY root, const QString& key, const QString& name, bool inverted, QObject* box) {
  if (!box)
    return;
  const QVariant prop = box->property("checked");
  if (!prop.isValid())
    return;
  const bool checked = prop.toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
  const DWORD v = (checked != inverted) ? 1 : 0;
  Reg_WriteValue(root, key, name, &v, sizeof v, REG_DWORD);
}

}  // namespace

void Reg_Initialize() {
  Reg_Use64BitView = Reg_IsWow64();
  g_RegDeleteKeyExW = &RegDeleteKeyExW;
}

bool Reg_IsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

QString Reg_RootKeyName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT)
    return QStringLiteral("HKEY_CLASSES_ROOT");
  if (root == HKEY_CURRENT_USER)
    return QStringLiteral("HKEY_CURRENT_USER");
  if (root == HKEY_USERS)
    return QStringLiteral("HKEY_USERS");
  if (root == HKEY_CURRENT_CONFIG)
    return QStringLiteral("HKEY_CURRENT_CONFIG");
  if (root == HKEY_LOCAL_MACHINE)
    return QStringLiteral("HKEY_LOCAL_MACHINE");
  return {};
}

bool Reg_ValueInfo(HKEY root, const QString& key, const QString& name, DWORD& size, DWORD& type) {
  Key k(root, key, ReadAccess());
  if (!k)
    return false;
  DWORD t = 0, s = 0;
  if (!Query(k.get(), W(name), &t, &s))
    return false;
  size = s;
  type = t;
  return true;
}

bool Reg_CreateKey(HKEY root, const QString& key) {
  if (Key k(root, key, AllAccess()); k)
    return true;
  HKEY h = nullptr;
  const std::u16string path = key.toStdU16String();
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, AllAccess(), nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const win::UniqueKey made(h);
  return true;
}

bool Reg_ListValueNames(HKEY root, const QString& key, QStringList& list) {
  Key k(root, key, ReadAccess());
  if (!k)
    return false;
  DWORD count = 0, longest = 0;
  if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  std::vector<WCHAR> buffer(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    DWORD len = DWORD(buffer.size());
    if (RegEnumValueW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
      list << QString::fromUtf16(buffer.data(), len);
  }
  return true;
}

int Reg_ValueCount(HKEY root, const QString& key) {
  Key k(root, key, ReadAccess());
  if (!k)
    return 0;
  DWORD count = 0;
  if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return int(count);
}

bool Reg_ListSubKeys(HKEY root, const QString& key, QStringList& list) {
  list.clear();
  Key k(root, key, ReadAccess());
  if (!k)
    return false;
  DWORD count = 0, longest = 0;
  if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  std::vector<WCHAR> buffer(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    DWORD len = DWORD(buffer.size());
    if (RegEnumKeyExW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
      list << QString::fromUtf16(buffer.data(), len);
  }
  return true;
}

bool Reg_KeyExists(HKEY root, const QString& key) {
  Key k(root, key, ReadAccess());
  return bool(k);
}

bool Reg_ValueExists(HKEY root, const QString& key, const QString& name) {
  Key k(root, key, ReadAccess());
  DWORD type = 0, size = 0;
  return k && Query(k.get(), W(name), &type, &size);
}

bool Reg_DeleteKey(HKEY root, const QString& key) {
  // An empty key would take every subkey of the root, and a bare name under HKEY_USERS or
  // HKEY_LOCAL_MACHINE a whole hive.
  QString path = key;
  while (path.endsWith(QLatin1Char('\\')))
    path.chop(1);
  if (path.isEmpty())
    return false;
  if ((root == HKEY_USERS || root == HKEY_LOCAL_MACHINE) && !path.contains(QLatin1Char('\\')))
    return false;
  const std::u16string sub = path.toStdU16String();
  {
    Key k(root, path, AllAccess());
    if (k)
      RegDeleteTreeW(k.get(), nullptr);
  }
  const REGSAM view = Reg_Use64BitView ? KEY_WOW64_64KEY : 0;
  RegDeleteKeyExW(root, sub.c_str(), view, 0);
  if (!Reg_KeyExists(root, path))
    return true;
  if (g_RegDeleteKeyExW && g_RegDeleteKeyExW(root, sub.c_str(), AllAccess(), 0) == ERROR_SUCCESS)
    return true;
  return !Reg_KeyExists(root, path);
}

bool Reg_DeleteValue(HKEY root, const QString& key, const QString& name) {
  Key k(root, key, AllAccess());
  const std::u16string n = name.toStdU16String();
  return k && RegDeleteValueW(k.get(), n.c_str()) == ERROR_SUCCESS;
}

QString Reg_ReadString(HKEY root, const QString& key, const QString& name) {
  Key k(root, key, ReadAccess());
  if (!k)
    return {};
  const std::u16string n = name.toStdU16String();
  DWORD type = 0, size = 0;
  if (!Query(k.get(), n, &type, &size) || size == 0)
    return {};
  if (IsText(type)) {
    if (size < 2)
      return {};
    return ReadTextValue(k.get(), n, size);
  }
  std::vector<BYTE> data;
  switch (type) {
    case REG_DWORD:
      if (size > 4 || !ReadData(k.get(), n, size, &data))
        return {};
      return QString::number(std::uint32_t(LittleEndian(data.data(), DWORD(data.size()))));
    case REG_QWORD:
      if (size > 8 || !ReadData(k.get(), n, size, &data))
        return {};
      return QString::number(std::int64_t(LittleEndian(data.data(), DWORD(data.size()))));
    case REG_BINARY:
    case REG_NONE:
      if (!ReadData(k.get(), n, size, &data))
        return {};
      return DecodeText(data.data(), DWORD(data.size()));
    default:
      return {};
  }
}

void Reg_WriteString(HKEY root, const QString& key, const QString& name, const QString& text) {
  if (text.isEmpty()) {
    Reg_WriteValue(root, key, name, nullptr, 0, REG_SZ);
    return;
  }
  const std::u16string w = text.toStdU16String();
  Reg_WriteValue(root, key, name, w.c_str(), DWORD(w.size() * 2 + 2), REG_SZ);
}

std::int32_t Reg_ReadInteger(HKEY root, const QString& key, const QString& name) {
  Key k(root, key, ReadAccess());
  if (!k)
    return 0;
  const std::u16string n = name.toStdU16String();
  DWORD type = 0, size = 0;
  if (!Query(k.get(), n, &type, &size))
    return 0;
  std::vector<BYTE> data;
  if (IsText(type) && size >= 2) {
    bool ok = false;
    const std::int32_t v = ReadTextValue(k.get(), n, size).toInt(&ok, 10);
    return ok ? v : 0;
  }
  if ((type == REG_DWORD && size <= 4) || (type == REG_QWORD && size <= 8) || (IsRaw(type) && size <= 4)) {
    if (!ReadData(k.get(), n, size, &data))
      return 0;
    return std::int32_t(std::uint32_t(LittleEndian(data.data(), DWORD(data.size())) & 0xFFFFFFFFu));
  }
  return 0;
}

int Reg_ReadBinaryToBuffer(HKEY root, const QString& key, const QString& name) {
  return Reg_ReadBinary(root, key, name, Reg_BinaryBufferSize, Reg_BinaryBuffer);
}

bool Reg_ValueEquals(HKEY root, const QString& key, const QString& name, std::int32_t value) {
  return Reg_ValueExists(root, key, name) && Reg_ReadInteger(root, key, name) == value;
}

bool Reg_WriteValue(HKEY root, const QString& key, const QString& name, const void* data, DWORD size, DWORD type) {
  HKEY h = nullptr;
  const std::u16string path = key.toStdU16String();
  if (RegOpenKeyExW(root, path.c_str(), 0, AllAccess(), &h) != ERROR_SUCCESS &&
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, AllAccess(), nullptr, &h, nullptr) !=
          ERROR_SUCCESS)
    return false;
  const win::UniqueKey owned(h);
  const std::u16string n = name.toStdU16String();
  return RegSetValueExW(h, n.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

std::int64_t Reg_ReadInt64(HKEY root, const QString& key, const QString& name) {
  Key k(root, key, ReadAccess());
  if (!k)
    return 0;
  const std::u16string n = name.toStdU16String();
  BYTE buffer[8] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LSTATUS st = RegQueryValueExW(k.get(), n.c_str(), nullptr, &type, buffer, &size);
  auto number = [](const QString& text) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    return ok ? std::int64_t(v) : std::int64_t(0);
  };
  if (st == ERROR_SUCCESS) {
    if (type == REG_QWORD || IsRaw(type))
      return std::int64_t(LittleEndian(buffer, size));
    if (type == REG_DWORD)
      return std::int64_t(LittleEndian(buffer, size < 4 ? size : 4));
    if (IsText(type))
      return number(DecodeText(buffer, size));
    return 0;
  }
  if (st == ERROR_MORE_DATA && IsText(type))
    return number(ReadTextValue(k.get(), n, size));
  return 0;
}

int Reg_ReadBinary(HKEY root, const QString& key, const QString& name, int capacity, void* buffer) {
  if (!buffer || capacity <= 0)
    return 0;
  Key k(root, key, ReadAccess());
  if (!k)
    return 0;
  const std::u16string n = name.toStdU16String();
  DWORD type = 0, size = 0;
  if (!Query(k.get(), n, &type, &size) || !IsRaw(type) || size < 1 || size > DWORD(capacity))
    return 0;
  // Read aside first: a failed read leaves the caller's buffer as it was.
  std::vector<BYTE> data;
  DWORD t = 0;
  if (!ReadData(k.get(), n, size, &data, &t) || !IsRaw(t) || data.empty() || data.size() > size_t(capacity))
    return 0;
  std::memcpy(buffer, data.data(), data.size());
  return int(data.size());
}

QDateTime Reg_KeyLastWriteTime(HKEY root, const QString& key) {
  Key k(root, key, ReadAccess());
  if (!k)
    return {};
  FILETIME ft;
  if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &ft) != ERROR_SUCCESS)
    return {};
  const std::uint64_t ticks = std::uint64_t(win::FileTimeToInt(ft));
  // A time of 2^63 or more (beyond any FILETIME) is none rather than a wrapped one.
  if (ticks < std::uint64_t(win::kUnixEpochAsFileTime) || ticks > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return {};
  const qint64 ms = win::UnixMsFromFileTimeTicks(std::int64_t(ticks));
  QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
  // A DOS date-time: years 1980 to 2107, even seconds.
  const QDate date = local.date();
  if (date.year() < 1980 || date.year() > 2107)
    return {};
  const QTime t = local.time();
  return QDateTime(date, QTime(t.hour(), t.minute(), t.second() & ~1));
}

void Reg_ReadMultiString(HKEY root, const QString& key, const QString& name, QStringList& list) {
  list.clear();
  // Read without the 64-bit flag: the one caller reads below CurrentControlSet, which WOW64
  // does not redirect.
  Key k(root, key, KEY_READ);
  if (!k)
    return;
  const std::u16string n = name.toStdU16String();
  DWORD type = 0, size = 0;
  if (!Query(k.get(), n, &type, &size) || type != REG_MULTI_SZ || size == 0)
    return;
  std::vector<BYTE> data;
  if (!ReadData(k.get(), n, size, &data))
    return;
  std::vector<char16_t> units((data.size() + 1) / 2 + 1, 0);
  std::memcpy(units.data(), data.data(), data.size());
  const size_t count = (data.size() + 1) / 2;
  size_t start = 0;
  while (start < count) {
    size_t end = start;
    while (end < count && units[end] != 0)
      ++end;
    if (end == start)
      break;
    list << QString::fromUtf16(units.data() + start, qsizetype(end - start));
    start = end + 1;
  }
}

void Stats_Add(const QString& counter, std::int64_t amount) {
  std::int64_t value = amount;
  if (Reg_ValueExists(HKEY_LOCAL_MACHINE, kStatsKey, counter))
    value = std::int64_t(std::uint64_t(Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, counter)) + std::uint64_t(amount));
  Reg_WriteValue(HKEY_LOCAL_MACHINE, kStatsKey, counter, &value, sizeof value, REG_QWORD);
}

DWORD GetServiceStartType(const QString& service) {
  // A name is one key below Services, never a path.
  if (service.isEmpty() || service.contains(QLatin1Char('\\')))
    return 0;
  const QString key = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + service;
  if (!Reg_KeyExists(HKEY_LOCAL_MACHINE, key))
    return 0;
  return DWORD(Reg_ReadInteger(HKEY_LOCAL_MACHINE, key, QStringLiteral("Start")));
}

void LoadCheckBoxFromRegistry(HKEY root, const QString& key, QObject* checkBox) {
  if (checkBox)
    LoadChecked(root, key, checkBox->objectName(), false, checkBox);
}

void SaveCheckBoxToRegistry(HKEY root, const QString& key, QObject* checkBox) {
  if (checkBox && !checkBox->objectName().isEmpty())
    SaveChecked(root, key, checkBox->objectName(), false, checkBox);
}

void LoadCheckBoxFromRegistryValue(HKEY root, const QString& key, const QString& name, bool inverted,
                                   QObject* checkBox) {
  LoadChecked(root, key, name, inverted, checkBox);
}

void SaveCheckBoxToRegistryValue(HKEY root, const QString& key, const QString& name, bool inverted,
                                 QObject* checkBox) {
  SaveChecked(root, key, name, inverted, checkBox);
}
