// Prefetch files (kind 1): one item per non-empty last-run slot of every prefetch file (compressed
// or plain) in the Windows folder's Prefetch folder.
#include "windows/nogui_Activity_prefetch.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/finalpath.h"
#include "platform/win/kernel.h"
#include "platform/win/ntcompress.h"
#include "platform/win/paths.h"
#include "platform/win/unique.h"
#include "platform/win/wow64fs.h"
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_Activity_util.h"

#include <QHash>
#include <QtEndian>

#include <vector>

namespace {

bool StartsWithDriveLetter(const QString& p) {
  return p.size() >= 3 && p.at(0).isLetter() && p.at(0).unicode() < 128 && p.at(1) == u':' && p.at(2) == u'\\';
}

// The path as the disk spells it when it exists; else unchanged. Only drive paths are opened,
// never UNC or device paths taken from the file's data.
QString OnDiskSpelling(const QString& path) {
  if (path.size() > 255 || !StartsWithDriveLetter(path))
    return path;
  PVOID saved = nullptr;
  const bool off = Os_IsWow64 && path.toUpper().contains(QLatin1String("SYSTEM32")) &&
                   Wow64DisableWow64FsRedirection(&saved);
  QString result = path;
  win::UniqueHandle h(CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h) {
    WCHAR buf[256];
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buf, 256, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < 256) {
      result = QString::fromUtf16(buf, n);
      if (result.startsWith(QLatin1String("\\\\?\\")))
        result.remove(0, 4);
    }
    h.reset();
  }
  if (off)
    Wow64RevertWow64FsRedirection(saved);
  return result;
}

}  // namespace

void Search_prefetch(const TActivitySourceContext& ctx) {
  if (WinDir.isEmpty())
    return;
  ULONG workSpaceSize = 0, fragment = 0;
  if (RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &workSpaceSize, &fragment) != STATUS_SUCCESS) {
    win::DebugLine(QStringLiteral("***RtlGetCompressionWorkSpaceSize failed!"));
    return;
  }
  std::vector<BYTE> workSpace(std::max<ULONG>(workSpaceSize, 1));
  const QString folder = win::WithBackslash(WinDir) + QStringLiteral("Prefetch\\");
  QStringList files;
  ListFiles(folder, QStringLiteral("*.pf"), files);

  // Items are handed over at the end: summing the counts of one program changes earlier items.
  std::vector<TActivityNodeData> items;
  QHash<QString, std::vector<std::size_t>> byPath;  // upper-cased full path -> items
  for (const QString& file : files) {
    ctx.ProcessPending();
    const std::int64_t size = GetFileSize64(file);
    if (size <= 84 || size > kPrefetchMaxFileSize)
      continue;
    const auto read = win::ReadWholeFile(file, kPrefetchMaxFileSize);
    if (!read)
      continue;
    const QByteArray& bytes = *read;
    TPrefetchRecord r;
    std::uint32_t final = 0;
    const TPrefetchResult res = Parse_PrefetchFile(bytes, workSpace.data(), r, &final);
    if (res == TPrefetchResult::DecompressFailed)
      win::DebugLine(QStringLiteral("***RtlDecompressBufferEx failed! final_size=") + QString::number(final) +
                     QStringLiteral(" ; Error=") + GetLastErrorText() + QStringLiteral(" (") + file + u')');
    else if (res == TPrefetchResult::TooLarge)
      win::DebugLine(QStringLiteral("***Prefetch: the announced size is over the limit (") + file + u')');
    if (res != TPrefetchResult::Ok)
      continue;

    QString fullPath = r.FullPath;
    if (!fullPath.isEmpty())
      fullPath = OnDiskSpelling(VolumePrefetchID_per_DriveLetter(fullPath));
    std::int32_t count = r.RunCount;
    const QString key = fullPath.toUpper();
    if (ctx.Flags.FLAG_PrefetchIgnoreHash && !fullPath.isEmpty()) {
      const auto it = byPath.constFind(key);
      if (it != byPath.constEnd() && !it->empty())
        count += items[it->front()].Count;
    }
    for (std::int64_t t : r.RunTimes) {
      if (t == 0)
        continue;
      TActivityNodeData d;
      d.Typ = activity_prefetch;
      d.Description = MESSAGE_ACTIVITY_TYP_PREFETCH;
      d.DataSource = file;
      d.UserName = ctx.UserName;
      d.FileName = r.Executable;
      if (!fullPath.isEmpty())
        Activity_SplitFileNamePath(fullPath, d.FileName, d.Path);
      d.Time = Activity_FileTimeToLocal(t);
      d.Count = count;
      d.Info = QString::number(count) + u' ' + MESSAGE_ACTIVITY_PREFETCH_RUNTIMES;
      if (!fullPath.isEmpty())
        byPath[key].push_back(items.size());
      items.push_back(std::move(d));
    }
    if (ctx.Flags.FLAG_PrefetchIgnoreHash && !fullPath.isEmpty()) {
      for (std::size_t i : byPath.value(key)) {
        items[i].Count = count;
        items[i].Info = QString::number(count) + u' ' + MESSAGE_ACTIVITY_PREFETCH_RUNTIMES;
      }
    }
  }
  for (TActivityNodeData& d : items) {
    ctx.ProcessPending();
    ctx.Add(std::move(d));
  }
}
