/*
 * Builds the registry editor's version 5.00 export text for a key tree and serves reg.exe's
 * "export" command, which writes that text to a file. RegExe parses the arguments, resolves the
 * root and the view, and calls ExportRegistryKey. ExportRegistryKey trims and checks the subkey
 * path, then runs ExportTree. ExportTree recurses depth first, writing each key's section line and
 * its value lines through RegExportValueLine, which uses PlainText, RegExportQuote and
 * RegExportHex. Text collects in one QString and becomes the UTF-16 bytes with the header only
 * after the whole tree succeeded, so a refused name or a failed call yields no partial export.
 */
#include "platform/win/regexport.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/process.h"

#include <QStringList>

#include <vector>

namespace {

// Copies the string's UTF-16 code units as raw bytes in host byte order, two bytes per unit,
// without a terminator.
QByteArray Utf16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }

// Pairs a predefined root handle with its full name, used in section lines, and its short form,
// which the command line also accepts.
struct Root {
  HKEY key;
  const char* full;
  const char* brief;
};
// RootName matches only `key` and returns `full`; RegExe compares its root text case-insensitively
// against both spellings.
const Root kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"}, {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
};

// An unknown handle gives an empty name, which ExportRegistryKey turns into
// ERROR_INVALID_PARAMETER.
QString RootName(HKEY root) {
  for (const auto& r : kRoots)
    if (r.key == root)
      return QLatin1String(r.full);
  return {};
}

// A REG_SZ whose bytes are exactly a text and its terminator, with no line break inside, can be
// written as a quoted text; anything else keeps its bytes through hex(1).
bool PlainText(const QByteArray& data, QString* text) {
  // UTF-16 needs an even byte count, and two bytes is the least that holds the terminator; a
  // 5-byte REG_SZ therefore goes out as hex(1).
  if (data.size() < 2 || data.size() % 2 != 0)
    return false;
  // Example: "ab" plus its terminator is 6 bytes, giving the three units a, b and NUL.
  const QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
  // Data with no terminating NUL is kept as hex, because a quoted text would gain one on import.
  if (s.back() != QChar(0))
    return false;
  const QString body = s.left(s.size() - 1);
  // An inner NUL, for instance two texts packed into one REG_SZ, would be lost when written
  // quoted; CR or LF would break the line.
  if (body.contains(QChar(0)) || body.contains(u'\r') || body.contains(u'\n'))
    return false;
  *text = body;
  return true;
}

// Closes the key when it leaves scope, so every return path in ExportTree releases its level's
// key; copying is deleted so one handle is never closed twice.
class OpenKey final {
 public:
  OpenKey(HKEY root, const QString& sub, REGSAM view) {
    // On failure the handle is reset to null, which ExportTree reports as ERROR_FILE_NOT_FOUND
    // whatever the real cause was.
    if (RegOpenKeyExW(root, reinterpret_cast<LPCWSTR>(sub.utf16()), 0, KEY_READ | view, &h_) != ERROR_SUCCESS)
      h_ = nullptr;
  }
  ~OpenKey() {
    if (h_)
      RegCloseKey(h_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Names the format carries as they are: a key name or value name with a line break or NUL would
// end its line early (and what follows would read as other sections and values); a key name
// holding "\\" or none at all would name another key.
bool KeyNameCarried(const QString& name) {
  return !name.isEmpty() && !name.contains(u'\\') && !name.contains(u'\r') && !name.contains(u'\n') &&
         !name.contains(QChar(0));
}

// An empty value name is allowed here because it is the default value, which RegExportValueLine
// writes as @.
bool ValueNameCarried(const QString& name) {
  return !name.contains(u'\r') && !name.contains(u'\n') && !name.contains(QChar(0));
}

// With `out` null the tree is only checked.
LSTATUS ExportTree(HKEY root, const QString& rootName, const QString& sub, REGSAM view, QString* out, QString* refused) {
  // The key stays open until this level returns, including while its children are exported.
  OpenKey key(root, sub, view);
  if (!key.get())
    return ERROR_FILE_NOT_FOUND;
  // The longest value name (in characters) and the largest data (in bytes) size the buffers, so
  // one allocation serves the whole value loop.
  DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0;
  if (const LSTATUS rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                          &maxName, &maxData, nullptr, nullptr);
      rc != ERROR_SUCCESS)
    return rc;
  // Example: "HKEY_LOCAL_MACHINE" with sub "SOFTWARE\X" gives the section
  // "HKEY_LOCAL_MACHINE\SOFTWARE\X"; an empty sub gives the bare root name.
  const QString section = rootName + (sub.isEmpty() ? QString() : u'\\' + sub);
  if (out)
    *out += u'[' + section + QStringLiteral("]\r\n");
  // Two spare elements leave room for the terminator RegEnumValueW writes after the name and data.
  std::vector<WCHAR> name(maxName + 2);
  std::vector<BYTE> data(maxData + 2);
  // Enumeration ends at ERROR_NO_MORE_ITEMS; any other status, ERROR_MORE_DATA included, aborts
  // the whole export with that status.
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS rc = RegEnumValueW(key.get(), i, name.data(), &nameLen, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS)
      break;
    if (rc != ERROR_SUCCESS)
      return rc;
    // On success `nameLen` holds the name's length without its terminator.
    const QString valueName = QString::fromUtf16(name.data(), nameLen);
    if (!ValueNameCarried(valueName)) {
      if (refused)
        *refused = section + QStringLiteral(" (value ") + win::RegExportQuote(valueName) + u')';
      return ERROR_INVALID_DATA;
    }
    if (out)
      *out += win::RegExportValueLine(valueName, type, QByteArray(reinterpret_cast<const char*>(data.data()), size)) +
              QStringLiteral("\r\n");
  }
  // Writes the empty line that closes every section, including one with no values.
  if (out)
    *out += QStringLiteral("\r\n");
  // Every child name at this level is collected and checked before any recursion, so a bad name
  // here is refused before deeper keys are visited.
  QStringList children;
  for (DWORD i = 0;; ++i) {
    // 256 holds the longest key name, 255 characters, plus its terminator.
    WCHAR child[256];
    DWORD len = 256;
    const LSTATUS rc = RegEnumKeyExW(key.get(), i, child, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS)
      break;
    if (rc != ERROR_SUCCESS)
      return rc;
    children << QString::fromUtf16(child, len);
    if (!KeyNameCarried(children.last())) {
      if (refused)
        *refused = section + u'\\' + children.last();
      return ERROR_INVALID_DATA;
    }
  }
  // Each child's path is rebuilt from `root`; at the root itself the path is just the child's
  // name.
  for (const auto& c : children)
    if (const LSTATUS rc = ExportTree(root, rootName, sub.isEmpty() ? c : sub + u'\\' + c, view, out, refused);
        rc != ERROR_SUCCESS)
      return rc;
  return ERROR_SUCCESS;
}

// Returns the process exit code, 0 or 1. The layout is: args[0] "export", args[1] the key, args[2]
// the file, and switches from index 3 on.
DWORD RegExe(const win::BuiltinCall& call) {
  QStringList args = call.args;
  if (args.isEmpty() || args[0].compare(u"export", Qt::CaseInsensitive) != 0 || args.size() < 3)
    return 1;
  bool overwrite = false;
  // The program's own folder decides the view unless a switch names one.
  REGSAM view = call.program.contains(QLatin1String("syswow64"), Qt::CaseInsensitive) ? KEY_WOW64_32KEY
                                                                                       : KEY_WOW64_64KEY;
  // Switches apply in order, so with "/reg:32 /reg:64" the 64-bit view wins; an unknown switch
  // fails the command.
  for (qsizetype i = 3; i < args.size(); ++i) {
    // Lowercased first, so "/Y" and "/REG:32" are accepted too.
    const QString s = args[i].toLower();
    if (s == u"/y")
      overwrite = true;
    else if (s == u"/reg:32")
      view = KEY_WOW64_32KEY;
    else if (s == u"/reg:64")
      view = KEY_WOW64_64KEY;
    else
      return 1;
  }
  const QString keyPath = args[1];
  // Splits at the first backslash: "HKLM\Software\X" gives root "HKLM" and sub "Software\X";
  // "HKCU" alone gives an empty sub.
  const auto cut = keyPath.indexOf(u'\\');
  const QString rootText = cut < 0 ? keyPath : keyPath.left(cut);
  const QString sub = cut < 0 ? QString() : keyPath.mid(cut + 1);
  HKEY root = nullptr;
  for (const auto& r : kRoots)
    if (rootText.compare(QLatin1String(r.full), Qt::CaseInsensitive) == 0 ||
        rootText.compare(QLatin1String(r.brief), Qt::CaseInsensitive) == 0)
      root = r.key;
  if (!root)
    return 1;
  QByteArray bytes;
  QString refused;
  // The export is complete in memory before any file is created, so a failed export leaves nothing
  // on disk.
  if (win::ExportRegistryKey(root, sub, view, &bytes, &refused) != ERROR_SUCCESS) {
    // `refused` is set only when a name blocked the export; other failures print nothing.
    if (!refused.isEmpty())
      win::DebugLine(QStringLiteral("***reg.exe: the name of ") + refused + QStringLiteral(" cannot be written to a .reg file"));
    return 1;
  }
  QString file = args[2];
  // A path starting with a slash or backslash, or with a colon as its second character ("C:..."),
  // is used as given. Example: "out.reg" with the working folder "C:\w" becomes "C:\w\out.reg".
  const bool absolute = file.startsWith(u'/') || file.startsWith(u'\\') || (file.size() > 1 && file[1] == u':');
  if (!absolute && !call.workingFolder.isEmpty())
    file = call.workingFolder + u'\\' + file;
  const std::u16string path = file.toStdU16String();
  // Sharing as the Windows tool opens its output: a file another program holds stays as it is.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, overwrite ? CREATE_ALWAYS : CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return 1;
  DWORD written = 0;
  // Success needs every byte written and the buffers flushed; the handle is closed in both cases.
  const bool ok = WriteFile(h, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == static_cast<DWORD>(bytes.size()) && FlushFileBuffers(h);
  CloseHandle(h);
  return ok ? 0 : 1;
}

}  // namespace

namespace win {

// The byte-order mark FF FE comes first, then the header line and the empty line, both as UTF-16.
QByteArray RegExportHeader() {
  return QByteArray("\xFF\xFE", 2) + Utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"));
}

QString RegExportQuote(const QString& text) {
  QString s = text;
  s.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  return u'"' + s + u'"';
}

QString RegExportHex(const QByteArray& data, bool upperCase, int startColumn, int wrapColumn) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upperCase ? kUpper : kLower;
  QString s;
  // Reserves three characters per byte plus room for the five-character line breaks.
  s.reserve(data.size() * 3 + data.size() / 20 * 5);
  int column = startColumn;
  for (qsizetype i = 0; i < data.size(); ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    s += QLatin1Char(digits[b >> 4]);
    s += QLatin1Char(digits[b & 15]);
    column += 2;
    // No comma after the last byte.
    if (i + 1 == data.size())
      break;
    s += u',';
    ++column;
    // Breaks once the column reaches three short of `wrapColumn`, leaving room for the next "xx,"
    // and the "\". Example: after a prefix of 8 columns with wrap 80, the break comes after 23
    // bytes (8+69=77), then after every 25 bytes (2+75=77).
    if (wrapColumn > 0 && column >= wrapColumn - 3) {
      s += QStringLiteral("\\\r\n  ");
      // The next line starts at column 2, after its two leading blanks.
      column = 2;
    }
  }
  return s;
}

// Each value goes through at most one of three forms: a quoted REG_SZ, a four-byte REG_DWORD, or a
// hex list for everything else.
QString RegExportValueLine(const QString& name, DWORD type, const QByteArray& data) {
  QString line = (name.isEmpty() ? QStringLiteral("@") : RegExportQuote(name)) + u'=';
  QString text;
  if (type == REG_SZ && PlainText(data, &text))
    return line + RegExportQuote(text);
  if (type == REG_DWORD && data.size() == 4) {
    quint32 v = 0;
    // Assembles the little-endian data: bytes 78 56 34 12 give 0x12345678, written as
    // "dword:12345678" with zero padding to eight lowercase digits.
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(data[i]);
    return line + QStringLiteral("dword:%1").arg(v, 8, 16, QLatin1Char('0'));
  }
  // The type is written in hex: REG_EXPAND_SZ (2) becomes hex(2): and REG_QWORD (11) becomes
  // hex(b):. A REG_DWORD that is not 4 bytes long becomes hex(4):, and a REG_SZ rejected by
  // PlainText becomes hex(1):.
  line += type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(type, 0, 16);
  // The prefix length is the start column, so the first line's wrapping also counts the name.
  return line + RegExportHex(data, false, static_cast<int>(line.size()), 80);
}

LSTATUS ExportRegistryKey(HKEY root, const QString& subKey, REGSAM view, QByteArray* out, QString* refused) {
  const QString rootName = RootName(root);
  if (rootName.isEmpty())
    return ERROR_INVALID_PARAMETER;
  QString sub = subKey;
  // Leading and trailing backslashes are dropped: "\SOFTWARE\X\" becomes "SOFTWARE\X".
  while (sub.startsWith(u'\\'))
    sub.remove(0, 1);
  while (sub.endsWith(u'\\'))
    sub.chop(1);
  // Checked before any key is opened, so a path such as "A\\B", with an empty component, is
  // refused without touching the registry.
  if (!RegExportCarries(sub)) {
    if (refused)
      *refused = rootName + u'\\' + sub;
    return ERROR_INVALID_DATA;
  }
  QString text;
  // With `out` null, ExportTree gets no text and only walks the tree to check its names.
  if (const LSTATUS rc = ExportTree(root, rootName, sub, view, out ? &text : nullptr, refused); rc != ERROR_SUCCESS)
    return rc;
  if (out)
    *out = RegExportHeader() + Utf16(text);
  return ERROR_SUCCESS;
}

// The empty path is the root itself, which is always writable as a section.
bool RegExportCarries(const QString& keyPath) {
  if (keyPath.isEmpty())
    return true;
  for (const QString& part : keyPath.split(u'\\'))
    if (!KeyNameCarried(part))
      return false;
  return true;
}

bool RegExportCarriesValueName(const QString& name) { return ValueNameCarried(name); }

// The view reg.exe exports defaults from whether the program path it was called by contains
// "syswow64".
void RegisterRegExe() { RegisterBuiltinProgram(QStringLiteral("system32\\reg.exe"), RegExe); }

}  // namespace win
