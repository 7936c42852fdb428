#include "frame/lib/tosk_INI.h"

#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/inifile.h"

#include <QHash>
#include <QMutex>

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <optional>

namespace {

// Parsed files, kept while the file's stamp stays the same: the skin's colours and the
// settings are read one key at a time, hundreds of keys per page, and each read parsed the
// whole file again.
struct TCachedIni {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  std::shared_ptr<const win::IniFile> ini;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

QMutex g_iniMutex;
QHash<QString, TCachedIni> g_inis;

void ForgetIni(const QString& file) {
  const QMutexLocker lock(&g_iniMutex);
  g_inis.remove(file);
}

std::shared_ptr<const win::IniFile> ReadIni(const QString& file) {
  const QString host = win::HostPathOf(file);
  struct stat st;
  if (host.isEmpty() || !win::StatHost(host, &st) || !S_ISREG(st.st_mode))
    return std::make_shared<const win::IniFile>(file);
  {
    const QMutexLocker lock(&g_iniMutex);
    if (const auto it = g_inis.constFind(file); it != g_inis.constEnd() && it->dev == st.st_dev &&
                                                it->ino == st.st_ino && it->size == st.st_size &&
                                                SameTime(it->mtime, st.st_mtim) && SameTime(it->ctime, st.st_ctim))
      return it->ini;
  }
  auto ini = std::make_shared<const win::IniFile>(file);
  // A file changed within the last seconds may change again within one tick of its stamp, and
  // one with a stamp still to come says nothing: such a file is read anew every time. Large
  // files are not kept.
  constexpr off_t kMostBytes = 1 << 20;
  constexpr int kMostFiles = 64;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t newest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
  if (ini->exists() && st.st_size <= kMostBytes && now.tv_sec - newest >= 2) {
    const QMutexLocker lock(&g_iniMutex);
    if (g_inis.size() >= kMostFiles)
      g_inis.clear();
    g_inis.insert(file, {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, ini});
  }
  return ini;
}

// The platform's integer text: optional sign, decimal, "$" or "0x" hexadecimal (up to 32 bits,
// wrapping into the negative range as the platform does).
std::optional<std::int32_t> ParseInt(const QString& textArg) {
  QString t = textArg;
  while (t.startsWith(QLatin1Char(' ')))
    t.remove(0, 1);
  bool negative = false;
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
    negative = t.front() == QLatin1Char('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1Char('$'))) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty() || t.size() > (base == 16 ? 8 : 10))
    return std::nullopt;
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok, base);
  if (!ok || t.contains(QLatin1Char('+')) || t.contains(QLatin1Char('-')) || t.contains(QLatin1Char(' ')))
    return std::nullopt;
  if (base == 10 && v > (negative ? 2147483648ULL : 2147483647ULL))
    return std::nullopt;
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>(negative ? 0u - u : u);
}

struct ColorName {
  const char* name;
  std::uint32_t value;
};
// The VCL colour names; the system colours carry the marker 0xFF000000 plus their index.
constexpr ColorName kColors[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080}, {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001}, {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004}, {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A}, {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F}, {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012}, {"clInactiveCaptionText", 0xFF000013}, {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018}, {"clHotLight", 0xFF00001A}, {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C}, {"clMenuHighlight", 0xFF00001D}, {"clMenuBar", 0xFF00001E},
};

bool IsHex(const QString& s) {
  for (const QChar c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 127)
      return false;
  return true;
}

}  // namespace

TColor StringToColor(const QString& text) {
  for (const ColorName& c : kColors)
    if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
      return static_cast<TColor>(c.value);
  const auto v = ParseInt(text);
  if (!v)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
  return *v;
}

TColor ColorTextToColor(const QString& text) {
  const TColor plain = StringToColor(text);
  if (!text.startsWith(QLatin1Char('$')) || !IsHex(text.mid(1)))
    return plain;
  const QString d = text.mid(1);
  if (d.size() == 6)
    return StringToColor(QLatin1Char('$') + d.mid(4, 2) + d.mid(2, 2) + d.mid(0, 2));
  if (d.size() == 8)
    return StringToColor(QLatin1Char('$') + d.mid(0, 2) + d.mid(6, 2) + d.mid(4, 2) + d.mid(2, 2));
  return plain;
}

bool Ini_SectionExists(const QString& file, const QString& section) {
  return ReadIni(file)->sectionExists(section);
}

bool Ini_ValueExists(const QString& file, const QString& section, const QString& key) {
  return ReadIni(file)->value(section, key).has_value();
}

bool Ini_IntegerEquals(const QString& file, const QString& section, const QString& key, std::int32_t value) {
  const auto ini = ReadIni(file);
  if (!ini->exists())
    return false;
  const auto text = ini->value(section, key);
  const std::int32_t read = text ? ParseInt(*text).value_or(0) : 0;
  return read == value;
}

std::int32_t Ini_ReadInteger(const QString& file, const QString& section, const QString& key) {
  const auto text = ReadIni(file)->value(section, key);
  return text ? ParseInt(*text).value_or(-1) : -1;
}

QString Ini_ReadString(const QString& file, const QString& section, const QString& key) {
  return ReadIni(file)->value(section, key).value_or(QString());
}

namespace {
// Writes with the file's attributes cleared, restoring them afterwards; then reads back.
bool WriteVerified(const QString& file, const QString& section, const QString& key, const QString& text) {
  if (!win::FileExists(file))
    return false;
  ForgetIni(file);
  const auto* name = reinterpret_cast<LPCWSTR>(file.utf16());
  const DWORD attributes = GetFileAttributesW(name);
  SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
  win::IniFile ini(file);
  ini.setValue(section, key, text);
  const bool written = ini.exists() && ini.save();
  SetFileAttributesW(name, attributes);
  if (!written)
    return false;
  const auto back = win::IniFile(file).value(section, key);
  return back && *back == text;
}
}  // namespace

bool Ini_WriteIntegerVerified(const QString& file, const QString& section, const QString& key, std::int32_t value) {
  return WriteVerified(file, section, key, QString::number(value));
}

bool Ini_WriteStringVerified(const QString& file, const QString& section, const QString& key, const QString& text) {
  return WriteVerified(file, section, key, text);
}

bool Ini_WriteDateTime(const QString& file, const QString& section, const QString& key, const QDateTime& when) {
  if (!win::FileExists(file))
    return false;
  ForgetIni(file);
  win::IniFile ini(file);
  ini.setValue(section, key, when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  if (!ini.save())
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(file).toStdString());
  return true;
}

TColor Ini_ReadColor(const QString& file, const QString& section, const QString& key) {
  const QString text = Ini_ReadString(file, section, key);
  if (text.isEmpty())
    return 0;
  return ColorTextToColor(text);
}
