/*
 * Cleans up texts that come from the environment and from command lines: it upper-cases ASCII,
 * expands %VAR% references, reads variables, splits PATH into the global Path_Folders, and turns
 * short names into long ones. Resolve_CommandLine_ToFile chains these helpers to reduce a command
 * line to the program file it starts. A bare name is then searched in SysDir, WinDir and
 * Path_Folders. Build_PathFolderList and the start-up code that sets SysDir, WinDir and Os_IsWow64
 * must therefore run before any resolving.
 */
#include "frame/lib/tosk_Utils.h"

#include "frame/lib/tosk_apptools2.h"
#include "platform/win/environment.h"
#include "platform/win/fileapi.h"
#include "platform/win/finalpath.h"
#include "platform/win/sysinfo.h"

#include <QList>
#include <QPair>

#include <vector>

// Stays empty until Build_PathFolderList succeeds, and an unreadable PATH leaves the earlier list
// in place.
QStringList Path_Folders;

namespace {


// The first existing file among folder\name, looked for with redirection as the caller set it.
QString FindIn(const QStringList& folders, const QString& name) {
  for (const QString& folder : folders) {
    const QString candidate = folder + QLatin1Char('\\') + name;
    if (win::FileExists(candidate))
      return candidate;
  }
  return {};
}

// Asks a 32-bit process to look at the real system folders rather than the redirected ones. When
// switching redirection off fails, nothing is searched and the result is empty.
QString FindWithRedirectionOff(const QStringList& folders, const QString& name) {
  PVOID saved = nullptr;
  if (!Wow64DisableRedirection(saved))
    return {};
  const QString found = FindIn(folders, name);
  Wow64RevertRedirection(saved);
  return found;
}

}  // namespace

// Subtracting 32 maps only 'a'..'z', so "ümlaut.exe" becomes "üMLAUT.EXE".
QString UpperCase_Ascii(QString text) {
  for (QChar& c : text)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
      c = QChar(c.unicode() - 32);
  return text;
}

bool Expand_EnvironmentStrings(QString& text) {
  const std::u16string src = text.toStdU16String();
  // The sizing call counts the terminating null. A filled result larger than that size means the
  // buffer no longer fits, so the text stays unchanged and false is returned.
  const DWORD needed = ExpandEnvironmentStringsW(src.c_str(), nullptr, 0);
  if (needed == 0)
    return false;
  std::vector<WCHAR> buf(needed);
  const DWORD got = ExpandEnvironmentStringsW(src.c_str(), buf.data(), needed);
  if (got == 0 || got > needed)
    return false;
  text = QString::fromUtf16(buf.data());
  return true;
}

bool Get_EnvironmentVariable(const QString& name, QString& value, bool expand) {
  value.clear();
  const std::u16string n = name.toStdU16String();
  // An empty variable also gives false, because its filling call returns 0. A good read returns
  // needed - 1, so got >= needed means the value grew between the calls.
  const DWORD needed = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (needed == 0)
    return false;
  std::vector<WCHAR> buf(needed);
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), needed);
  if (got == 0 || got >= needed)
    return false;
  value = QString::fromUtf16(buf.data(), got);
  if (expand) {
    QString expanded = value;
    // A failed expansion keeps the raw value and still returns true.
    if (Expand_EnvironmentStrings(expanded))
      value = expanded;
  }
  return true;
}

QStringList Split_PathFolders(const QString& pathText) {
  QString text = pathText;
  // Empty entries are dropped anyway, so the fold only shortens runs of separators. Only the outer
  // blanks are trimmed: an entry like " D:\B" keeps its space.
  text.replace(QStringLiteral(";;"), QStringLiteral(";"));
  text = text.trimmed();
  QStringList folders;
  for (QString entry : text.split(QLatin1Char(';'))) {
    if (entry.endsWith(QLatin1Char('\\')))
      entry.chop(1);
    if (!entry.isEmpty())
      folders << entry;
  }
  return folders;
}

void Build_PathFolderList() {
  QString path;
  if (Get_EnvironmentVariable(QStringLiteral("PATH"), path, true))
    Path_Folders = Split_PathFolders(path);
}

QString Expand_LongPathName(const QString& path) {
  // The buffer starts at the input length plus MAX_PATH + 1. A result at or above the buffer size
  // is the size needed, so the buffer grows once and the call is retried.
  std::vector<WCHAR> buffer(std::size_t(path.size()) + MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetLongPathNameW(reinterpret_cast<LPCWSTR>(path.utf16()), buffer.data(), DWORD(buffer.size()));
    if (n == 0)
      return path;   // gone, or a real "~" in a name such as an Office owner file "~$x.docx"
    if (n < buffer.size())
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(n + 1);
  }
  return path;
}

// For example, "rundll32.exe shell32.dll,Control_RunDLL" loses its prefix, is cut after ".DLL" to
// "shell32.dll", and is then found as SysDir\shell32.dll.
QString Resolve_CommandLine_ToFile(const QString& commandLine) {
  if (commandLine.isEmpty())
    return {};
  QString s = commandLine;
  if (s.contains(QLatin1Char('%')))
    Expand_EnvironmentStrings(s);
  s = s.trimmed();
  // The prefixes are tested in turn on the shrinking text, ignoring case, so only one of them
  // normally matches.
  for (const char* prefix : {"RUNDLL32.EXE ", "RUNDLL32 ", "RUNDLL "}) {
    const QString p = QLatin1String(prefix);
    if (UpperCase_Ascii(s.left(p.size())) == p)
      s = s.mid(p.size());
  }
  // With no closing quote, or an empty "", only the opening quote is dropped.
  auto unquote = [](QString& t) {
    if (!t.startsWith(QLatin1Char('"')))
      return;
    t = t.mid(1);
    const qsizetype q = t.indexOf(QLatin1Char('"'));
    if (q > 0)
      t.truncate(q);
  };
  unquote(s);
  {
    // These cut trailing switches, as in "app.exe -x" to "app.exe" and "tool.exe /q" to
    // "tool.exe". Index 0 is ignored so that a text is never emptied.
    const qsizetype exe = UpperCase_Ascii(s).indexOf(QLatin1String(".EXE -"));
    if (exe > 0)
      s.truncate(exe + 4);
    const qsizetype slash = s.indexOf(QLatin1String(" /"));
    if (slash > 0)
      s.truncate(slash);
  }
  if (s.startsWith(QLatin1Char('"'))) {
    s = s.mid(1);
    const qsizetype q = s.indexOf(QLatin1Char('"'));
    if (q >= 0)
      s.truncate(q);
  }
  // Arguments after the first blank go before the long-name lookup, which keeps the text when it
  // names nothing.
  if (s.contains(QLatin1String("~1"))) {
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank >= 0)
      s.truncate(blank);
    s = Expand_LongPathName(s);
  }
  {
    // Extensions followed by a backslash are masked in the upper copy, so only a file extension
    // cuts the text. "C:\TOOLS.COM\bin\a.exe x" becomes "C:\TOOLS.COM\bin\a.exe".
    QString upper = UpperCase_Ascii(s);
    for (const char* ext : {".EXE\\", ".DLL\\", ".COM\\"})
      upper.replace(QLatin1String(ext), QStringLiteral(".XXX\\"));
    for (const char* ext : {".EXE", ".DLL", ".COM"}) {
      const qsizetype at = upper.indexOf(QLatin1String(ext));
      if (at >= 0) {
        s.truncate(at + 4);
        upper.truncate(at + 4);
      }
    }
  }
  // Texts without a drive prefix are searched as names. Under WOW64 the unredirected folders are
  // tried before the plain PATH search, and the cleaned text is returned when nothing is found.
  if (!s.contains(QLatin1String(":\\"))) {
    QString found = FindIn({SysDir, WinDir}, s);
    if (found.isEmpty() && Os_IsWow64)
      found = FindWithRedirectionOff({SysDir}, s);
    if (found.isEmpty() && Os_IsWow64)
      found = FindWithRedirectionOff(Path_Folders, s);
    if (found.isEmpty())
      found = FindIn(Path_Folders, s);
    if (!found.isEmpty())
      return found;
  }
  return s;
}
