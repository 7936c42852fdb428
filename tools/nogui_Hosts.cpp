#include "tools/nogui_Hosts.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/textfile.h"

#include <QLocale>
#include <QRegularExpression>

const QString HostsBlockBegin = QStringLiteral("# added by Brevlon (begin)");
const QString HostsBlockEnd = QStringLiteral("# added by Brevlon (end)");

namespace {

THostsMessageBoxes g_boxes;

bool Ask(const QString& text) {
  if (g_boxes.askYesOrNo)
    return g_boxes.askYesOrNo(text);
  win::DebugLine(QStringLiteral("Hosts: question not asked: ") + text);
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

struct HostsText {
  QStringList lines;
  win::TextEncoding encoding = win::TextEncoding::Ansi;
};

bool ReadLines(const QString& path, HostsText* out) {
  QString text;
  if (!win::ReadTextFile(path, &text, &out->encoding))
    return false;
  out->lines = Hosts_SplitLines(text);
  return true;
}

// Every line ends in CR LF, as the file is written.
bool WriteLines(const QString& path, const HostsText& t) {
  QString text;
  for (const QString& line : t.lines)
    text += line + QStringLiteral("\r\n");
  return win::WriteTextFile(path, text, t.encoding);
}

bool IsHostName(const QString& s) {
  static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
  return s.size() <= 253 && kHost.match(s).hasMatch();
}

// Puts `source` in place of `target` through a copy beside the target and a rename.
bool ReplaceWithCopy(const QString& source, const QString& target) {
  const QString temp = target + QStringLiteral(".qxnew");
  const std::u16string s = source.toStdU16String(), t = temp.toStdU16String(), d = target.toStdU16String();
  if (!CopyFileW(s.c_str(), t.c_str(), FALSE))
    return false;
  // A read-only hosts file stays as it is.
  const DWORD attributes = GetFileAttributesW(d.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    DeleteFileW(t.c_str());
    return false;
  }
  if (MoveFileExW(t.c_str(), d.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(t.c_str());
  return false;
}

}  // namespace

void Hosts_SetMessageBoxes(THostsMessageBoxes boxes) { g_boxes = std::move(boxes); }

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

QString Hosts_FullPath() {
  QString folder = Reg_ReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters"),
                                  QStringLiteral("DataBasePath"));
  QString path = folder.isEmpty() ? SysDir + QStringLiteral("\\drivers\\etc\\hosts") : folder + QStringLiteral("\\hosts");
  Expand_EnvironmentStrings(path);
  return path;
}

QString Hosts_Path() {
  const QString path = Hosts_FullPath();
  return win::FileExists(path) ? path : QString();
}

QString HostsBackup_Path() {
  const QString hosts = Hosts_FullPath();
  const auto cut = hosts.lastIndexOf(u'\\');
  return cut < 0 ? QString() : hosts.left(cut) + QStringLiteral("\\hostsfile-backup");
}

bool Hosts_HasTelemetryBlock() {
  const QString path = Hosts_Path();
  HostsText t;
  if (path.isEmpty() || !ReadLines(path, &t))
    return false;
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
  const QString path = Hosts_Path();
  if (path.isEmpty())
    return THostsResult::NothingToDo;
  HostsText t;
  const QStringList entries = Hosts_TelemetryEntries();
  if (!ReadLines(path, &t) || entries.isEmpty()) {
    Error(QStringLiteral("Error reading the hosts-file!"));
    return THostsResult::Failed;
  }
  const QString backup = HostsBackup_Path();
  if (!win::FileExists(backup)) {
    const std::u16string s = path.toStdU16String(), b = backup.toStdU16String();
    if (!CopyFileW(s.c_str(), b.c_str(), TRUE)) {
      Error(QStringLiteral("Error creating copy of current hosts-file!"));
      return THostsResult::Failed;
    }
  }
  t.lines << QString() << HostsBlockBegin << entries << HostsBlockEnd;
  if (!WriteLines(path, t)) {
    Error(QStringLiteral("Error writing the hosts-file!"));
    return THostsResult::Failed;
  }
  Info(MESSAGE_KDWIN10_HOSTS_DONE);
  return THostsResult::Done;
}

THostsResult Hosts_RemoveTelemetryBlock() {
  if (!Ask(MESSAGE_KDWIN10_SURETO_HOSTS_REVERT))
    return THostsResult::Declined;
  const QString path = Hosts_Path();
  if (path.isEmpty())
    return THostsResult::NothingToDo;
  HostsText t;
  if (!ReadLines(path, &t)) {
    Error(QStringLiteral("Error reading the hosts-file!"));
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
  if (!WriteLines(path, t)) {
    Error(QStringLiteral("Error writing the hosts-file!"));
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
    question += QStringLiteral("\r\n\r\n") + QLocale().toString(made, QLocale::ShortFormat);
  if (!Ask(question))
    return THostsResult::Declined;
  const QString path = Hosts_Path();
  if (path.isEmpty() || !win::FileExists(backup))
    return THostsResult::NothingToDo;
  if (!ReplaceWithCopy(backup, path)) {
    Error(QStringLiteral("Error copying backup!"));
    return THostsResult::Failed;
  }
  const std::u16string b = backup.toStdU16String();
  DeleteFileW(b.c_str());
  return THostsResult::Done;
}
