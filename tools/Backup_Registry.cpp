/*
 * Backs up registry state into a .reg file before every change, and changes the registry only
 * after that. Each setter first compares with what the registry holds and returns Unchanged on a
 * match. Otherwise it saves an entry through Backup_SaveValue or Backup_SaveKey and writes or
 * deletes only when that returned true. Value entries are built here as text, and key entries come
 * from a hidden reg.exe export; both are put right behind the header, in front of older content,
 * by renaming a side file over the backup. The pending counts and the refusal list are shared:
 * Backup_NewFileName resets them, and Backup_WriteInfo or Backup_CloseInfo move the counts into
 * the .ini and the statistics.
 */
#include "tools/Backup_Registry.h"

#include "frame/lib/tosk_INI.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/unique.h"
#include "platform/win/wow64fs.h"

#include <QRandomGenerator>

#include <vector>

namespace {

// Raised only by Backup_SaveKey, once its entry is in the file.
std::uint32_t g_savedKeys = 0;
// Raised only by Backup_SaveValue, once its entry is in the file.
std::uint32_t g_savedValues = 0;
TBackupHooks g_hooks;
// Cleared only by Backup_NewFileName, so it collects every refusal for one backup file.
QStringList g_refusals;

// A key or value that a .reg file cannot carry as it is has no backup, so it is not changed.
bool Refuse(const QString& what) {
  // Returns false so that a saver can hand the refusal straight back as its own failure.
  const QString text = QStringLiteral("The registry key ") + what +
                       QStringLiteral(" has a name that a .reg file cannot hold; it was not backed up and not changed.");
  win::DebugLine(QStringLiteral("***Backup: ") + text);
  g_refusals << text;
  return false;
}

void ResetCounts() { g_savedKeys = g_savedValues = 0; }

void Pause(DWORD ms) {
  if (g_hooks.sleep)
    g_hooks.sleep(ms);
  else
    Sleep(ms);
}

// The string's UTF-16 code units as raw bytes, without a terminator: "ab" gives 4 bytes.
QByteArray Utf16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }

// Drops at most one leading backslash, so "\Software\X" and "Software\X" name the same key.
QString KeyPath(const QString& key) {
  QString k = key;
  if (k.startsWith(u'\\'))
    k.remove(0, 1);
  return k;
}

// The key name used in entries and by reg.exe: the root's name from Reg_RootKeyName, a backslash,
// then the key path.
QString Section(HKEY root, const QString& key) { return Reg_RootKeyName(root) + u'\\' + KeyPath(key); }

// --- files -------------------------------------------------------------------------------------

bool Exists(const QString& file) { return win::FileExists(file); }

// Clears read-only and other attributes so that DeleteFileW and a replacing MoveFileExW are not
// refused because of them; the result is ignored, and callers check Exists afterwards.
void ClearAttributes(const QString& file) {
  const std::u16string p = file.toStdU16String();
  SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool DeleteIt(const QString& file) {
  const std::u16string p = file.toStdU16String();
  return DeleteFileW(p.c_str()) != FALSE;
}

// The whole file, read with other readers and writers allowed.
bool ReadAll(const QString& file, QByteArray* out) {
  const std::u16string p = file.toStdU16String();
  const win::UniqueHandle opened(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened)
    return false;
  const HANDLE h = opened.get();
  out->clear();
  // Reads 1 MiB at a time until ReadFile reports zero bytes, which marks the end of the file.
  std::vector<char> chunk(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    // A failed read returns false, with the part read so far still in `out`.
    if (!ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0)
      break;
    out->append(chunk.data(), got);
  }
  return ok;
}

// Replaces the file: a new file beside it, flushed, then renamed over the old one, so a failure
// at any point leaves the earlier content. `attempts` tries, 50 ms apart.
bool Replace(const QString& file, const QByteArray& content, int attempts) {
  // For "x.reg" the side file is "x.reg.new"; CREATE_ALWAYS below overwrites one left by an
  // earlier attempt.
  const QString temp = file + QStringLiteral(".new");
  const std::u16string t = temp.toStdU16String(), f = file.toStdU16String();
  for (int i = 0; i < attempts; ++i) {
    if (i > 0)
      Pause(50);
    // Another writer of the file shuts this one out, as opening it for writing would.
    if (Exists(file)) {
      // This handle closes when the block ends, before the side file is written; failing to open
      // it only skips to the next attempt.
      const win::UniqueHandle own(
          CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!own)
        continue;
    }
    win::UniqueHandle h(CreateFileW(t.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
      continue;
    DWORD written = 0;
    // Every byte must be reported as written and the flush must succeed before the rename, so the
    // renamed file is complete on disk.
    const bool ok = WriteFile(h.get(), content.constData(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == static_cast<DWORD>(content.size()) && FlushFileBuffers(h.get());
    // Closed before the rename, since a file opened without sharing cannot be moved while its
    // handle is open.
    h.reset();
    if (ok && MoveFileExW(t.c_str(), f.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    // A failed attempt removes its side file; the old file is still untouched.
    DeleteFileW(t.c_str());
  }
  return false;
}

// Tries to read a file `attempts` times, `pauseMs` apart.
bool ReadWithRetry(const QString& file, QByteArray* out, int attempts, DWORD pauseMs) {
  for (int i = 0; i < attempts; ++i) {
    if (i > 0)
      Pause(pauseMs);
    if (ReadAll(file, out))
      return true;
  }
  return false;
}

// The earlier content that follows a new entry: without its header when it has one.
QByteArray Behind(const QByteArray& old) {
  const QByteArray header = win::RegExportHeader();
  // Content that is only the header, or shorter than it, is returned whole; empty content stays
  // empty.
  if (old.size() > header.size() && old.startsWith(header))
    return old.mid(header.size());
  return old;
}

// --- value entries -----------------------------------------------------------------------------

REGSAM View() { return Reg_Use64BitView ? KEY_WOW64_64KEY : 0; }

// The raw bytes of a value of any type and size.
bool ReadRaw(HKEY root, const QString& key, const QString& name, DWORD* type, QByteArray* data) {
  win::UniqueKey key_;
  const std::u16string k = KeyPath(key).toStdU16String(), n = name.toStdU16String();
  if (RegOpenKeyExW(root, k.c_str(), 0, KEY_READ | View(), key_.put()) != ERROR_SUCCESS)
    return false;
  const HKEY h = key_.get();
  DWORD size = 0;
  // The first call, with no buffer, only learns the size in bytes; the second call fills a buffer
  // of that size.
  bool ok = RegQueryValueExW(h, n.c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data->resize(static_cast<qsizetype>(size));
    ok = RegQueryValueExW(h, n.c_str(), nullptr, type, reinterpret_cast<LPBYTE>(data->data()), &size) ==
         ERROR_SUCCESS;
    // The second call reports the bytes it wrote, so the array keeps exactly those; a value that
    // grew between the two calls makes the second call fail.
    data->truncate(size);
  }
  return ok;
}

QString HexLine(const QString& start, const QByteArray& data) {
  // Up to the size the registry routines' buffer holds, one line as the registry routines write
  // it; longer values wrapped as the registry editor does.
  const bool wrap = data.size() >= Reg_BinaryBufferSize;
  // Values shorter than Reg_BinaryBufferSize get width 0 and stay on one line.
  return start + win::RegExportHex(data, true, static_cast<int>(start.size()), wrap ? 80 : 0);
}

// The value line for a value that exists; empty when it cannot be read.
QString ValueLine(HKEY root, const QString& key, const QString& name, DWORD type) {
  const QString lhs = (name.isEmpty() ? QStringLiteral("@") : win::RegExportQuote(name)) + u'=';
  DWORD rawType = 0;
  QByteArray raw;
  // A value that cannot be opened or read gives an empty line, which Backup_SaveValue takes as
  // failure.
  if (!ReadRaw(root, key, name, &rawType, &raw))
    return {};
  if (type == REG_SZ) {
    const QString text = Reg_ReadString(root, key, name);
    // Only a text that the quoted form gives back exactly; a line break, a missing terminator
    // or data behind it keep their bytes instead.
    if (!text.contains(u'\r') && !text.contains(u'\n') && raw == Utf16(text) + QByteArray(2, '\0'))
      return lhs + win::RegExportQuote(text);
    // Keeps REG_SZ's type number in the hex form. "a" stored as 61 00 00 00 matches Utf16("a")
    // plus two zero bytes and is quoted above; stored as just 61 00, it lands here.
    return HexLine(lhs + QStringLiteral("hex(1):"), raw);
  }
  // Only a 4-byte REG_DWORD gets the dword form, for example 255 as "dword:000000FF"; one of
  // another size falls through to "hex(4):".
  if (type == REG_DWORD && raw.size() == 4)
    return lhs + QStringLiteral("dword:") +
           QStringLiteral("%1")
               .arg(static_cast<std::uint32_t>(Reg_ReadInteger(root, key, name)), 8, 16, QLatin1Char('0'))
               .toUpper();
  if (type == REG_BINARY)
    return HexLine(lhs + QStringLiteral("hex:"), raw);
  // Every other type keeps its number in hex, for example REG_EXPAND_SZ as "hex(2):", REG_MULTI_SZ
  // as "hex(7):" and REG_QWORD as "hex(b):".
  return HexLine(lhs + QStringLiteral("hex(%1):").arg(type, 0, 16), raw);
}

// An argument in double quotes; one that the quotes alone would not carry gets the escapes.
QString Quoted(const QString& arg) {
  if (!arg.contains(u'"') && !arg.endsWith(u'\\'))
    return u'"' + arg + u'"';
  // Joined behind a placeholder first argument; mid(2) removes the placeholder and the space after
  // it.
  return win::JoinCommandLine({QStringLiteral("x"), arg}).mid(2);
}

// --- reg.exe ---------------------------------------------------------------------------------

// Runs the system's reg.exe by its full path, hidden, in AppDir, with a time limit.
int RunRegExe(const QString& arguments) {
  const QString program = SysDir + QStringLiteral("\\reg.exe");
  // The quoted program path leads the line because CreateProcessW passes it on as the first
  // argument; the buffer is non-const because CreateProcessW may write into it.
  std::u16string line = QString(u'"' + program + QStringLiteral("\" ") + arguments).toStdU16String();
  const std::u16string app = program.toStdU16String(), folder = AppDir.toStdU16String();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  PVOID saved = nullptr;
  // In a 32-bit process on 64-bit Windows, WOW64 file redirection is switched off so that the path
  // under SysDir is not redirected. It is restored right after the start, because the setting
  // applies to every file call of this thread.
  const bool redirected = Os_IsWow64 && Wow64DisableWow64FsRedirection(&saved);
  const BOOL started = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                      nullptr, AppDir.isEmpty() ? nullptr : folder.c_str(), &si, &pi);
  if (redirected)
    Wow64RevertWow64FsRedirection(saved);
  if (!started)
    return -1;
  const win::UniqueHandle thread(pi.hThread), process(pi.hProcess);
  int code = -1;
  const DWORD limit = g_hooks.exportTimeoutMs ? g_hooks.exportTimeoutMs : 60000;
  // On timeout the process is ended and awaited before returning, so it no longer writes the
  // export file; the code stays -1.
  if (WaitForSingleObject(pi.hProcess, limit) == WAIT_TIMEOUT) {
    win::DebugLine(QStringLiteral("***Backup: reg.exe did not end in time"));
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  } else {
    DWORD exit = 0;
    // Also -1 when the exit code cannot be read; callers accept only 0.
    if (GetExitCodeProcess(pi.hProcess, &exit))
      code = static_cast<int>(exit);
  }
  return code;
}

// AppDir\tempreg.reg, or, when that cannot be removed, a tempreg<n>.reg that does not exist.
QString TempExportFile() {
  // Removes a leftover from an earlier export first. If the file stays, up to 100 random names
  // from tempreg0.reg to tempreg999.reg are tried, and an empty result means none was free.
  const QString first = AppDir + QStringLiteral("\\tempreg.reg");
  if (Exists(first)) {
    ClearAttributes(first);
    DeleteIt(first);
  }
  if (!Exists(first))
    return first;
  for (int i = 0; i < 100; ++i) {
    const QString other = AppDir + QStringLiteral("\\tempreg%1.reg").arg(QRandomGenerator::global()->bounded(1000));
    if (!Exists(other))
      return other;
  }
  return {};
}

bool WriteIniText(const QString& ini, const QString& key, const QString& value) {
  return Ini_WriteStringVerified(ini, QStringLiteral("Backup"), key, value);
}

bool CreateEmptyFile(const QString& file) {
  // An existing file counts as created and keeps its content.
  if (Exists(file))
    return true;
  const std::u16string p = file.toStdU16String();
  return bool(win::UniqueHandle(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

TBackupResult Written(bool ok) { return ok ? TBackupResult::Changed : TBackupResult::WriteFailed; }

// A setter's backup: without a file to write it into there is none.
bool Saved(const QString& backupFile, HKEY root, const QString& key, const QString& name) {
  // Unlike Backup_AppendText, which treats an empty file name as success, an empty name here means
  // NotBackedUp and no change.
  return !backupFile.isEmpty() && Backup_SaveValue(root, key, name, backupFile);
}

}  // namespace

void Backup_SetHooks(TBackupHooks hooks) { g_hooks = std::move(hooks); }

QString Backup_NewFileName(const QString& folder, const QString& module) {
  // Counts and refusals are reset even when the folder cannot be created and the result is empty.
  ResetCounts();
  g_refusals.clear();
  // No folder, no backup: the caller must not change anything then.
  if (!ForceDirectories(folder))
    return {};
  const QDateTime now = g_hooks.now ? g_hooks.now() : QDateTime::currentDateTime();
  const QString stamp = now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss_zzz"));
  // QDateTime::toString gives an empty string for an invalid time, such as one returned by the now
  // hook.
  if (stamp.isEmpty())
    return {};
  QString f = folder;
  // Any number of trailing backslashes becomes exactly one: folder "B" and module "Net" give
  // "B\Net_", then the stamp and ".reg".
  while (f.endsWith(u'\\'))
    f.chop(1);
  return f + u'\\' + module + u'_' + stamp + QStringLiteral(".reg");
}

QString Backup_InfoFileName(const QString& backupFile) {
  QString s = backupFile;
  const auto at = s.indexOf(QLatin1String(".reg"), 0, Qt::CaseInsensitive);
  // "Net_1.REG" becomes "Net_1.ini"; a name without ".reg" comes back unchanged.
  if (at >= 0)
    s.replace(at, 4, QStringLiteral(".ini"));
  return s;
}

bool Backup_AppendText(const QString& text, const QString& backupFile) {
  // Without a file name nothing is written and the call succeeds.
  if (backupFile.isEmpty())
    return true;
  QByteArray old;
  if (Exists(backupFile)) {
    // An existing file that cannot be read stops the call here, before anything is replaced.
    if (!ReadAll(backupFile, &old))
      return false;
    ClearAttributes(backupFile);
  }
  // After entries A and then B are appended, the file reads header, B, A.
  const QByteArray content = win::RegExportHeader() + Utf16(text) + Behind(old);
  if (!Replace(backupFile, content, 4))
    return false;
  return Exists(backupFile) && GetFileSize64(backupFile) > 0;
}

bool Backup_SaveValue(HKEY root, const QString& key, const QString& name, const QString& backupFile) {
  // Both checks run before the registry is read; a refused value is counted nowhere and stops the
  // setter.
  if (!win::RegExportCarries(KeyPath(key)))
    return Refuse(Section(root, key));
  if (!win::RegExportCarriesValueName(name))
    return Refuse(Section(root, key) + QStringLiteral(" (value ") + win::RegExportQuote(name) + u')');
  QString entry;
  DWORD size = 0, type = 0;
  if (!Reg_KeyExists(root, KeyPath(key))) {
    // Setting the value creates the key and its missing parents: undoing it removes them again.
    QString top = KeyPath(key);
    // Walks up while the parent is missing. For A\B\C where only A exists, "A\B" is missing and
    // "A" is not, so the entry removes A\B and C with it; `cut > 0` never tests an empty first
    // segment.
    for (auto cut = top.lastIndexOf(u'\\'); cut > 0 && !Reg_KeyExists(root, top.left(cut)); cut = top.lastIndexOf(u'\\'))
      top = top.left(cut);
    entry = QStringLiteral("[-") + Section(root, top) + QStringLiteral("]\r\n");
  } else if (!Reg_ValueInfo(root, KeyPath(key), name, size, type)) {
    // "=-" removes the value on import, and the blank line closes the entry.
    entry = u'[' + Section(root, key) + QStringLiteral("]\r\n") +
            (name.isEmpty() ? QStringLiteral("@") : win::RegExportQuote(name)) + QStringLiteral("=-\r\n\r\n");
  } else {
    const QString line = ValueLine(root, KeyPath(key), name, type);
    if (line.isEmpty())
      return false;
    entry = u'[' + Section(root, key) + QStringLiteral("]\r\n") + line + QStringLiteral("\r\n\r\n");
  }
  if (!Backup_AppendText(entry, backupFile))
    return false;
  ++g_savedValues;
  return true;
}

bool Backup_SaveKey(HKEY root, const QString& key, const QString& backupFile) {
  const QString path = KeyPath(key);
  // An empty path would name the whole root.
  if (path.isEmpty() || Reg_RootKeyName(root).isEmpty())
    return false;
  // An absent key is saved as its removal entry and counted like an exported key.
  if (!Reg_KeyExists(root, path)) {
    if (!Backup_AppendText(QStringLiteral("[-") + Section(root, key) + QStringLiteral("]\r\n"), backupFile))
      return false;
    ++g_savedKeys;
    return true;
  }
  // reg.exe exports the 64-bit view; a name in it that the file cannot carry fails the backup.
  QString refused;
  // This export only checks the names: ERROR_INVALID_DATA refuses the key under the name it
  // reports, and any other result goes on to reg.exe.
  if (win::ExportRegistryKey(root, path, KEY_WOW64_64KEY, nullptr, &refused) == ERROR_INVALID_DATA)
    return Refuse(refused);
  const QString temp = TempExportFile();
  if (temp.isEmpty())
    return false;
  Pause(20);
  // /y: the tool must never stop to ask about an existing file.
  const int code = RunRegExe(QStringLiteral("export ") + Quoted(Section(root, key)) + u' ' + Quoted(temp) +
                             QStringLiteral(" /y"));
  Pause(25);
  bool ok = false;
  // Only exit code 0 is taken; -1 covers both a failed start and a timeout.
  if (code == 0) {
    QByteArray old, exported;
    // Stays true when no backup file exists yet; an existing file that cannot be read blocks the
    // merge, so its entries are not lost.
    bool haveOld = true;
    if (Exists(backupFile)) {
      haveOld = ReadAll(backupFile, &old);
      ClearAttributes(backupFile);
      Pause(25);
    }
    if (!Exists(temp))
      Pause(25);
    // reg.exe's file goes first as it stands, header included, followed by the older entries
    // without their header.
    if (haveOld && ReadWithRetry(temp, &exported, 2, 25) && !exported.isEmpty())
      ok = Replace(backupFile, exported + Behind(old), 2);
  }
  // The export file is removed on every path, whether the merge succeeded or not.
  if (Exists(temp)) {
    ClearAttributes(temp);
    DeleteIt(temp);
  }
  if (ok)
    ++g_savedKeys;
  return ok;
}

TBackupResult Backup_SetDWord(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                              std::uint32_t value) {
  const QString k = KeyPath(key);
  DWORD size = 0, type = 0;
  // Unchanged only for a 4-byte REG_DWORD holding the same number; the same number stored as
  // REG_BINARY is backed up and rewritten as REG_DWORD.
  if (Reg_ValueInfo(root, k, name, size, type) && type == REG_DWORD && size == 4 &&
      static_cast<std::uint32_t>(Reg_ReadInteger(root, k, name)) == value)
    return TBackupResult::Unchanged;
  if (!Saved(backupFile, root, key, name))
    return TBackupResult::NotBackedUp;
  return Written(Reg_WriteValue(root, k, name, &value, 4, REG_DWORD));
}

TBackupResult Backup_SetString(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                               const QString& text) {
  const QString k = KeyPath(key);
  DWORD size = 0, type = 0;
  // Any of the three string types with equal text, as Reg_ReadString returns it, counts as
  // unchanged, so such a value keeps its type.
  if (Reg_ValueInfo(root, k, name, size, type) && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) &&
      Reg_ReadString(root, k, name) == text)
    return TBackupResult::Unchanged;
  if (!Saved(backupFile, root, key, name))
    return TBackupResult::NotBackedUp;
  // Empty text is written as zero bytes, not as a lone terminator; "ab" becomes 6 bytes: four of
  // text and a two-byte terminator.
  const QByteArray data = text.isEmpty() ? QByteArray() : Utf16(text) + QByteArray(2, '\0');
  return Written(Reg_WriteValue(root, k, name, data.constData(), static_cast<DWORD>(data.size()), REG_SZ));
}

TBackupResult Backup_SetBinary(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                               const QByteArray& bytes) {
  const QString k = KeyPath(key);
  // `bytes` is the caller's own copy: reading the old value cannot touch it.
  DWORD size = 0, type = 0;
  // Contents are compared only for a REG_BINARY of the same length, and only after the read
  // returned that full length.
  if (Reg_ValueInfo(root, k, name, size, type) && type == REG_BINARY && size == static_cast<DWORD>(bytes.size())) {
    QByteArray old(bytes.size(), '\0');
    if (Reg_ReadBinary(root, k, name, static_cast<int>(old.size()), old.data()) == old.size() && old == bytes)
      return TBackupResult::Unchanged;
  }
  if (!Saved(backupFile, root, key, name))
    return TBackupResult::NotBackedUp;
  return Written(Reg_WriteValue(root, k, name, bytes.constData(), static_cast<DWORD>(bytes.size()), REG_BINARY));
}

TBackupResult Backup_DeleteValue(const QString& backupFile, HKEY root, const QString& key, const QString& name) {
  const QString k = KeyPath(key);
  if (!Reg_ValueExists(root, k, name))
    return TBackupResult::Unchanged;
  if (!Saved(backupFile, root, key, name))
    return TBackupResult::NotBackedUp;
  return Written(Reg_DeleteValue(root, k, name));
}

TBackupResult Backup_DeleteKey(const QString& backupFile, HKEY root, const QString& key) {
  const QString k = KeyPath(key);
  // Checked first: an empty path would name the root itself, and without a file there is nowhere
  // to save the key.
  if (k.isEmpty() || backupFile.isEmpty())
    return TBackupResult::NotBackedUp;
  if (!Reg_KeyExists(root, k))
    return TBackupResult::Unchanged;
  // The whole key, subkeys included, is exported through reg.exe before Reg_DeleteKey runs.
  if (!Backup_SaveKey(root, key, backupFile))
    return TBackupResult::NotBackedUp;
  return Written(Reg_DeleteKey(root, k));
}

bool Backup_WriteInfo(const QString& backupFile, const QString& module, const QString& action, bool withDateTime,
                      const QString& display) {
  const QString ini = Backup_InfoFileName(backupFile);
  bool ok = CreateEmptyFile(ini);
  if (ok && withDateTime) {
    // Ini_WriteDateTime can throw EIniFileException; the exception is logged and becomes false,
    // which also skips the text items below.
    try {
      const QDateTime now = g_hooks.now ? g_hooks.now() : QDateTime::currentDateTime();
      ok = Ini_WriteDateTime(ini, QStringLiteral("Backup"), QStringLiteral("DateTime"), now);
    } catch (const EIniFileException& e) {
      win::DebugLine(QStringLiteral("***Backup: ") + QString::fromUtf8(e.what()));
      ok = false;
    }
  }
  if (ok) {
    // Each later item is written first and only then combined with `&& ok`, so one failed item
    // does not stop the rest.
    ok = WriteIniText(ini, QStringLiteral("Modul"), module);
    if (!action.isEmpty())
      ok = WriteIniText(ini, QStringLiteral("Action"), action) && ok;
    ok = WriteIniText(ini, QStringLiteral("Display"), display) && ok;
    ok = WriteIniText(ini, QStringLiteral("User"), Backup_UserName()) && ok;
    ok = Ini_WriteIntegerVerified(ini, QStringLiteral("Backup"), QStringLiteral("SavedKeys"),
                                  static_cast<std::int32_t>(g_savedKeys)) &&
         ok;
    ok = Ini_WriteIntegerVerified(ini, QStringLiteral("Backup"), QStringLiteral("SavedValues"),
                                  static_cast<std::int32_t>(g_savedValues)) &&
         ok;
  }
  // Statistics are added and the counts reset whatever happened above, so a second call stores
  // zero counts.
  Stats_Add(QStringLiteral("Backups_SavedKeys"), g_savedKeys);
  Stats_Add(QStringLiteral("Backups_SavedValues"), g_savedValues);
  Stats_Add(QStringLiteral("Backups_Created"), 1);
  ResetCounts();
  return ok;
}

void Backup_CloseInfo(const QString& backupFile) {
  const QString ini = Backup_InfoFileName(backupFile);
  if (Exists(ini)) {
    // A negative stored count is taken as 0: stored -3 plus 2 pending stores 2.
    const auto stored = [&](const char* key) {
      return std::max<std::int32_t>(0, Ini_ReadInteger(ini, QStringLiteral("Backup"), QLatin1String(key)));
    };
    Ini_WriteIntegerVerified(ini, QStringLiteral("Backup"), QStringLiteral("SavedKeys"),
                             stored("SavedKeys") + static_cast<std::int32_t>(g_savedKeys));
    Ini_WriteIntegerVerified(ini, QStringLiteral("Backup"), QStringLiteral("SavedValues"),
                             stored("SavedValues") + static_cast<std::int32_t>(g_savedValues));
    Stats_Add(QStringLiteral("Backups_SavedKeys"), g_savedKeys);
    Stats_Add(QStringLiteral("Backups_SavedValues"), g_savedValues);
    // The .ini is removed only when its backup file is gone and [Files] FileCount is below 1.
    if (!Exists(backupFile) && Ini_ReadInteger(ini, QStringLiteral("Files"), QStringLiteral("FileCount")) < 1) {
      ClearAttributes(ini);
      DeleteIt(ini);
    }
  }
  // The counts are reset even without an .ini, but then they reach neither the file nor the
  // statistics.
  ResetCounts();
}

QString Backup_UserName() {
  const QString name = g_hooks.userName ? g_hooks.userName() : GetCurrentUserName();
  // Names of two characters or fewer, such as "ab", become "Default".
  if (name.size() <= 2)
    return QStringLiteral("Default");
  const QChar first = name[0].toUpper();
  // The first character must be A to Z after upper-casing: "bob" passes unchanged, while "1abc" or
  // "_x" become "Default".
  if (first < u'A' || first > u'Z')
    return QStringLiteral("Default");
  return name;
}

std::uint32_t Backup_PendingSavedKeys() { return g_savedKeys; }
// Returns a copy; the list keeps growing until the next Backup_NewFileName.
QStringList Backup_Refusals() { return g_refusals; }
std::uint32_t Backup_PendingSavedValues() { return g_savedValues; }
