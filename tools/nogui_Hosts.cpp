/*
 * Adds, removes and restores a block of host entries in the Windows hosts file. Locate finds the
 * file through the registry value DataBasePath, or else below SysDir, and refuses any path not on
 * the system's drives. Probe checks what the path names with lstat, without following links.
 * Reading is capped at kHostsMaxBytes and remembers the encoding; writing uses that encoding and
 * ends every line with CR LF. Adding first keeps a backup beside the file, made only once, then
 * appends the block between the two marker lines. Removing cuts out the last marked block.
 * Restoring puts the backup back through a copy and a rename, then deletes it. All messages go
 * through the callbacks set by Hosts_SetMessageBoxes, and any callback left unset falls back to
 * debugger output.
 */
#include "tools/nogui_Hosts.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/textfile.h"

#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

const QString HostsBlockBegin = QStringLiteral("# added by Brevlon (begin)");
const QString HostsBlockEnd = QStringLiteral("# added by Brevlon (end)");

namespace {

// Shared by every action below and replaced as a whole by Hosts_SetMessageBoxes. An empty member
// selects the fallback in Ask, Info or Error.
THostsMessageBoxes g_boxes;

bool Ask(const QString& text) {
  if (g_boxes.askYesOrNo)
    return g_boxes.askYesOrNo(text);
  win::DebugLine(QStringLiteral("Hosts: question not asked: ") + text);
  // Without a question box the answer is no, so Remove and Restore return Declined and change
  // nothing.
  return false;
}

void Info(const QString& text) {
  if (g_boxes.showInfo)
    g_boxes.showInfo(text);
  else
    win::DebugLine(text);
}

void Error(const QString& text) {
  if (g_boxes.showError)
    g_boxes.showError(text);
  else
    win::DebugLine(QStringLiteral("***Hosts: ") + text);
}

// The encoding is filled in by ReadLines and carried to WriteLines, so a file is written back in
// the encoding it was read in.
struct HostsText {
  QStringList lines;
  win::TextEncoding encoding = win::TextEncoding::Ansi;
};

// The file's name and why it was refused, behind the message's own text.
QString Naming(const QString& message, const QString& path, const QString& why) {
  // For example, ("Error reading the hosts-file!", "C:\x\hosts", "cannot be read") gives the
  // message, CR LF, then "C:\x\hosts: cannot be read". An empty `why` drops the colon.
  return message + QStringLiteral("\r\n") + path + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

bool ReadLines(const QString& path, HostsText* out, QString* failure = nullptr) {
  QString text;
  if (!Hosts_ReadText(path, &text, &out->encoding, failure))
    return false;
  out->lines = Hosts_SplitLines(text);
  return true;
}

// Every line ends in CR LF, as the file is written.
bool WriteLines(const QString& path, const HostsText& t, QString* failure) {
  QString text;
  for (const QString& line : t.lines)
    text += line + QStringLiteral("\r\n");
  // Each line, the last one included, gets CR LF. A file read without a final line end therefore
  // gains one.
  return win::WriteTextFile(path, text, t.encoding, failure);
}

// Where the hosts file lies, or why the system's setting for it is refused: DataBasePath is a
// folder of that Windows system, so only an absolute path on one of its drives is taken (never
// a host path, a share or a relative path).
struct Location {
  QString path;
  QString refusal;
};

bool OnTheSystemsDrives(const QString& path) {
  QStringView p(path);
  // The "\\?\" prefix is skipped only for the shape test. The host translation still gets the full
  // path. For example, "C:\Windows\hosts" passes the shape test, while "\\server\share" and
  // "etc\hosts" fail it.
  if (p.startsWith(u"\\\\?\\"))
    p = p.mid(4);
  const bool absolute = p.size() >= 3 && p[0].unicode() < 128 && p[0].isLetter() && p[1] == u':' &&
                        (p[2] == u'\\' || p[2] == u'/');
  return absolute && !win::HostPathFromWindows(path).isEmpty();
}

Location Locate() {
  const QString value = Reg_ReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters"),
                                       QStringLiteral("DataBasePath"));
  QString path = value.isEmpty() ? SysDir + QStringLiteral("\\drivers\\etc\\hosts") : value + QStringLiteral("\\hosts");
  // Environment strings are expanded after "\hosts" is appended, so a registry value such as
  // "%SystemRoot%\..." still resolves. The refusal message quotes the raw registry value, not the
  // expanded one.
  Expand_EnvironmentStrings(path);
  if (!OnTheSystemsDrives(path))
    return {{}, QStringLiteral("The hosts-file folder DataBasePath = \"%1\" is not a folder on the drives of the Windows "
                               "system; the hosts-file is left alone.")
                    .arg(value)};
  return {path, {}};
}

enum class Entry { Missing, File, Refused };

// What the path names, without following a link or opening it.
Entry Probe(const QString& path, QString* why) {
  struct stat st;
  const QString host = win::HostPathOf(path);
  // Only ENOENT on a translated path counts as Missing. Any other lstat failure is Refused. `why`
  // is written only for Refused results.
  if (host.isEmpty() || !win::LstatHost(host, &st)) {
    if (!host.isEmpty() && errno == ENOENT)
      return Entry::Missing;
    *why = host.isEmpty() ? QStringLiteral("is on no drive of the system")
                          : QStringLiteral("is a link or lies behind one, which is not followed");
    return Entry::Refused;
  }
  if (S_ISREG(st.st_mode))
    return Entry::File;
  *why = S_ISLNK(st.st_mode)    ? QStringLiteral("is a link, which is not followed")
         : S_ISDIR(st.st_mode)  ? QStringLiteral("is a folder")
         : S_ISFIFO(st.st_mode) ? QStringLiteral("is a FIFO, not a file")
                                : QStringLiteral("is a device or socket, not a file");
  return Entry::Refused;
}

// The hosts file to work on; empty when there is none. A refusal is shown (`report`) or written
// to the debugger output.
QString HostsFile(bool report, bool* refused) {
  *refused = false;
  // There are three outcomes. A refusal from Locate sets *refused and returns empty; callers turn
  // that into Failed. A missing file returns empty with *refused false, which callers turn into
  // NothingToDo. Any other entry returns the path, even when Probe refused it.
  const Location at = Locate();
  QString why;
  if (!at.refusal.isEmpty())
    why = at.refusal;
  else if (Probe(at.path, &why) == Entry::Missing)
    return {};
  else
    return at.path;   // a refused entry is named when it is read
  *refused = true;
  if (report)
    Error(why);
  else
    win::DebugLine(QStringLiteral("***Hosts: ") + why);
  return {};
}

bool IsHostName(const QString& s) {
  // A name needs at least two dot-separated labels, each starting and ending with a letter or
  // digit, and no more than 253 characters. For example, "a.example.com" matches, while
  // "localhost" (no dot) and "-a.com" do not.
  static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
  return s.size() <= 253 && kHost.match(s).hasMatch();
}

// Puts `source` in place of `target` through a copy beside the target and a rename.
bool ReplaceWithCopy(const QString& source, const QString& target) {
  const QString temp = target + QStringLiteral(".qxnew");
  const std::u16string s = source.toStdU16String(), t = temp.toStdU16String(), d = target.toStdU16String();
  // FALSE lets the copy overwrite a temporary file left from an earlier attempt. The read-only
  // check comes after the copy, so the temporary file is deleted on that path too.
  if (!CopyFileW(s.c_str(), t.c_str(), FALSE))
    return false;
  // A read-only hosts file stays as it is.
  const DWORD attributes = GetFileAttributesW(d.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    DeleteFileW(t.c_str());
    return false;
  }
  // If the rename fails, the temporary file is removed and the target keeps its old content.
  if (MoveFileExW(t.c_str(), d.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(t.c_str());
  return false;
}

}  // namespace

void Hosts_SetMessageBoxes(THostsMessageBoxes boxes) { g_boxes = std::move(boxes); }

// CR, LF and CR LF each end one line. For example, "a\r\nb\rc\n" gives ["a", "b", "c"] and
// "a\n\nb" gives ["a", "", "b"]. A final line end adds no empty line, and empty text gives no
// lines.
QStringList Hosts_SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n')
      continue;
    lines << text.mid(start, i - start);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines << text.mid(start);
  return lines;
}

bool Hosts_ReadText(const QString& path, QString* text, win::TextEncoding* encoding, QString* failure) {
  const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  // The text-file layer says why it cannot be opened.
  if (h == INVALID_HANDLE_VALUE)
    return win::ReadTextFile(path, text, encoding, failure);
  LARGE_INTEGER size{};
  const bool sized = GetFileSizeEx(h, &size);
  std::optional<QByteArray> bytes;
  // The size is taken from the open handle. A file above the cap is never read, and
  // ReadWholeHandle is also bounded by kHostsMaxBytes. The reported limit is kHostsMaxBytes >> 20,
  // which is 32 MB.
  if (sized && size.QuadPart <= kHostsMaxBytes)
    bytes = win::ReadWholeHandle(h, kHostsMaxBytes);
  CloseHandle(h);
  if (!bytes) {
    if (failure)
      *failure = sized && size.QuadPart > kHostsMaxBytes
                     ? QStringLiteral("is larger than %1 MB, which is not read").arg(kHostsMaxBytes >> 20)
                     : QStringLiteral("cannot be read");
    return false;
  }
  *text = win::DecodeText(*bytes, encoding);
  return true;
}

// The path is empty when Locate refuses the system's setting. It is given even when no file exists
// there.
QString Hosts_FullPath() { return Locate().path; }

QString Hosts_Path() {
  bool refused;
  return HostsFile(false, &refused);
}

QString HostsBackup_Path() {
  const QString hosts = Hosts_FullPath();
  const auto cut = hosts.lastIndexOf(u'\\');
  // For example, "C:\Windows\System32\drivers\etc\hosts" gives
  // "C:\Windows\System32\drivers\etc\hostsfile-backup". A path with no backslash, including an
  // empty one, gives an empty path.
  return cut < 0 ? QString() : hosts.left(cut) + QStringLiteral("\\hostsfile-backup");
}

bool Hosts_HasTelemetryBlock() {
  const QString path = Hosts_Path();
  HostsText t;
  QString why;
  if (path.isEmpty())
    return false;
  if (!ReadLines(path, &t, &why)) {
    win::DebugLine(QStringLiteral("***Hosts: ") + path + QStringLiteral(": ") + why);
    return false;
  }
  // Whole lines are compared without trimming, so an indented marker is not found.
  for (const QString& line : t.lines)
    if (line.compare(HostsBlockBegin, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QStringList Hosts_TelemetryEntries() {
  QString text;
  if (!win::ReadTextFile(AppDir + QStringLiteral("\\data\\hosts-telemetry.txt"), &text))
    return {};
  QStringList entries;
  for (const QString& raw : Hosts_SplitLines(text)) {
    const QString line = raw.trimmed();
    // Lines are trimmed, and blank or '#' lines are skipped. One invalid line empties the whole
    // list, so Add then fails instead of writing a partial block.
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    // Only host names go into the system's name resolution.
    if (!IsHostName(line))
      return {};
    entries << QStringLiteral("127.0.0.1 ") + line;
  }
  return entries;
}

THostsResult Hosts_AddTelemetryBlock() {
  bool refused;
  const QString path = HostsFile(true, &refused);
  if (path.isEmpty())
    return refused ? THostsResult::Failed : THostsResult::NothingToDo;
  HostsText t;
  QString why;
  // Both the block list and the hosts file are loaded before any backup is made, so a failure in
  // either leaves no new copy behind.
  const QStringList entries = Hosts_TelemetryEntries();
  if (!ReadLines(path, &t, &why) || entries.isEmpty()) {
    Error(Naming(QStringLiteral("Error reading the hosts-file!"), entries.isEmpty() ? AppDir + QStringLiteral("\\data\\hosts-telemetry.txt") : path, why));
    return THostsResult::Failed;
  }
  const QString backup = HostsBackup_Path();
  switch (Probe(backup, &why)) {
    case Entry::Missing: {
      const std::u16string s = path.toStdU16String(), b = backup.toStdU16String();
      // TRUE makes the copy fail if a file appeared at the backup path after Probe.
      if (!CopyFileW(s.c_str(), b.c_str(), TRUE)) {
        Error(Naming(QStringLiteral("Error creating copy of current hosts-file!"), backup, {}));
        return THostsResult::Failed;
      }
      break;
    }
    case Entry::File:
      break;   // the first copy stays
    case Entry::Refused:
      Error(Naming(QStringLiteral("Error creating copy of current hosts-file!"), backup, why));
      return THostsResult::Failed;
  }
  // Nothing checks for an existing block, so each call appends another blank line and another
  // marked block.
  t.lines << QString() << HostsBlockBegin << entries << HostsBlockEnd;
  if (!WriteLines(path, t, &why)) {
    Error(Naming(QStringLiteral("Error writing the hosts-file!"), path, why));
    return THostsResult::Failed;
  }
  Info(MESSAGE_KDWIN10_HOSTS_DONE);
  return THostsResult::Done;
}

THostsResult Hosts_RemoveTelemetryBlock() {
  if (!Ask(MESSAGE_KDWIN10_SURETO_HOSTS_REVERT))
    return THostsResult::Declined;
  bool refused;
  const QString path = HostsFile(true, &refused);
  if (path.isEmpty())
    return refused ? THostsResult::Failed : THostsResult::NothingToDo;
  HostsText t;
  QString why;
  if (!ReadLines(path, &t, &why)) {
    Error(Naming(QStringLiteral("Error reading the hosts-file!"), path, why));
    return THostsResult::Failed;
  }
  qsizetype begin = -1, end = -1;
  for (qsizetype i = 0; i < t.lines.size(); ++i) {
    if (t.lines[i].compare(HostsBlockBegin, Qt::CaseInsensitive) == 0)
      begin = i;
    if (t.lines[i].compare(HostsBlockEnd, Qt::CaseInsensitive) == 0)
      end = i;
  }
  if (begin < 0 || end < begin)
    return THostsResult::NothingToDo;
  t.lines.remove(begin, end - begin + 1);
  if (!WriteLines(path, t, &why)) {
    Error(Naming(QStringLiteral("Error writing the hosts-file!"), path, why));
    return THostsResult::Failed;
  }
  Info(MESSAGE_KDWIN10_HOSTS_REVERT_DONE);
  return THostsResult::Done;
}

THostsResult Hosts_RestoreBackup() {
  const QString backup = HostsBackup_Path();
  // The copy may be months old: the question says from when.
  const QDateTime made = GetFileModifiedTime(backup);
  QString question = MESSAGE_KDWIN10_SURETO_HOSTS_REVERTBACKUP;
  if (made.isValid())
    question += QStringLiteral("\r\n\r\n") + DateTimeText(made);
  // The question is asked before the backup or the hosts file is checked. When no backup exists,
  // there is simply no date in the question.
  if (!Ask(question))
    return THostsResult::Declined;
  bool refused;
  const QString path = HostsFile(true, &refused);
  if (path.isEmpty())
    return refused ? THostsResult::Failed : THostsResult::NothingToDo;
  QString why;
  const Entry copy = Probe(backup, &why);
  if (copy == Entry::Missing)
    return THostsResult::NothingToDo;
  // Only a regular file is put back, and only over a regular file.
  if (Probe(path, &why) != Entry::File) {
    Error(Naming(QStringLiteral("Error copying backup!"), path, why));
    return THostsResult::Failed;
  }
  if (copy == Entry::Refused) {
    Probe(backup, &why);
    Error(Naming(QStringLiteral("Error copying backup!"), backup, why));
    return THostsResult::Failed;
  }
  if (!ReplaceWithCopy(backup, path)) {
    Error(Naming(QStringLiteral("Error copying backup!"), path, {}));
    return THostsResult::Failed;
  }
  const std::u16string b = backup.toStdU16String();
  // The backup is deleted after a successful restore, so the next Add makes a fresh copy of the
  // restored file. The delete's result is not checked.
  DeleteFileW(b.c_str());
  return THostsResult::Done;
}
