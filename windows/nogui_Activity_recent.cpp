// Recent-item links (kind 2): one item per link in the user's Recent folder, with the
// link's target and the link file's own write time.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/paths.h"
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_Activity_util.h"
#include "windows/nogui_ShellLink.h"

void Search_recent(const TActivitySourceContext& ctx) {
  const QString roaming = Activity_RoamingFolder(ctx.UserName);
  if (roaming.isEmpty())
    return;
  const QString folder =
      win::WithBackslash(roaming) + QStringLiteral("Microsoft\\Windows\\Recent\\");
  QStringList links;
  ListFiles(folder, QStringLiteral("*.lnk"), links);
  for (const QString& link : links) {
    ctx.ProcessPending();
    if (link.toUpper().contains(QLatin1String("GAMINGOVERLAY")))
      continue;
    QString target, display;
    bool hadIdList = false;
    if (!ResolveShellLink(link, target, display, hadIdList))
      continue;
    if (target.isEmpty() && hadIdList)
      target = display;
    if (target.contains(u'~'))
      target = Expand_LongPathName(target);
    target = target.trimmed();
    if (target.isEmpty())
      continue;

    TActivityNodeData d;
    d.Typ = activity_recent;
    d.Description = MESSAGE_ACTIVITY_TYP_RECENT;
    d.DataSource = link;
    d.UserName = ctx.UserName;
    if (!target.contains(u'\\')) {
      const qsizetype slash = target.lastIndexOf(u'/');
      if (slash < 0) {
        d.FileName = target;
      } else {
        d.FileName = target.mid(slash + 1);
        d.Path = target.left(slash);
      }
    } else {
      Activity_SplitFileNamePath(target, d.FileName, d.Path);
      if (d.Path.size() == 2)
        d.Path += u'\\';
    }
    d.Time = DateTimeFromQDateTime(GetFileModifiedTime(link));
    if (d.FileName.isEmpty() && d.Path.isEmpty())
      continue;
    ctx.Add(std::move(d));
  }
}
