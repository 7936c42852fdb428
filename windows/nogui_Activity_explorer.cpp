// The Explorer histories of the user: the Run dialog, recently launched apps and recent
// documents. Read on the main thread from the console user's hive.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_strings.h"
#include "windows/nogui_Activity_eventlog.h"
#include "windows/nogui_Activity_sources.h"

#include <vector>

namespace {

QString SourceName(HKEY root, const QString& key) { return Reg_RootKeyName(root) + u'\\' + key; }

void RecentAppsItem(const TActivitySourceContext& ctx, HKEY root, const QString& key) {
  QString path;
  for (const char* name : {"AppId", "AppPath", "Path"}) {
    const QString v = Reg_ReadString(root, key, QString::fromLatin1(name));
    if (v.mid(1, 2) == QLatin1String(":\\")) {
      path = v;
      break;
    }
  }
  if (path.isEmpty())
    return;
  TActivityNodeData item;
  item.Typ = activity_RecentApps;
  item.Description = MESSAGE_ACTIVITY_TYP_RECENTAPPS;
  item.FileName = TextAfterLastChar(path, u'\\');
  item.Path = path;
  item.DataSource = SourceName(root, key);
  const std::int32_t launches = Reg_ReadInteger(root, key, QStringLiteral("LaunchCount"));
  if (launches != 0) {
    item.Count = launches;
    item.Info = QString::number(launches) + u' ' + MESSAGE_ACTIVITY_PREFETCH_RUNTIMES;
  }
  ctx.Add(std::move(item));
}

void RecentDocsKey(const TActivitySourceContext& ctx, HKEY root, const QString& key) {
  const bool folder = key.toUpper().contains(QLatin1String("\\FOLDER"));
  std::vector<char> buffer(8192);
  for (int i = 0;; ++i) {
    const QString name = QString::number(i);
    if (!Reg_ValueExists(root, key, name))
      break;
    const int size = Reg_ReadBinary(root, key, name, int(buffer.size()), buffer.data());
    if (size <= 4)
      continue;
    // The UTF-16 name ends at the first zero code unit (two zero bytes at an even offset).
    int end = -1;
    for (int at = 0; at + 1 < size; at += 2)
      if (buffer[at] == 0 && buffer[at + 1] == 0) {
        end = at;
        break;
      }
    if (end <= 0)
      continue;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), end / 2);
    TActivityNodeData item;
    item.Typ = activity_RecentDocs;
    item.Description = MESSAGE_ACTIVITY_TYP_RECENTMRU;
    item.FileName = TextAfterLastChar(text, u'\\');
    item.Path = text;
    item.DataSource = SourceName(root, key) + u'\\' + name;
    if (folder)
      item.Info = MESSAGE_FOLDER;
    ctx.Add(std::move(item));
  }
}

}  // namespace

void Search_RunMRU(const TActivitySourceContext& ctx) {
  HKEY root = HKEY_CURRENT_USER;
  QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU");
  Activity_UserRoot(root, key);
  QStringList names;
  if (!Reg_ListValueNames(root, key, names))
    return;
  for (const QString& name : names) {
    if (name.toUpper() == QLatin1String("MRULIST"))
      continue;
    TActivityNodeData item;
    item.Typ = activity_RunMRU;
    item.Description = MESSAGE_ACTIVITY_TYP_RUNMRU;
    item.FileName = Reg_ReadString(root, key, name);
    item.Info = MESSAGE_REGISTRY + QStringLiteral(" (") + name + u')';
    item.DataSource = SourceName(root, key);
    ctx.Add(std::move(item));
  }
}

void Search_RecentApps(const TActivitySourceContext& ctx) {
  HKEY root = HKEY_CURRENT_USER;
  QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Search\\RecentApps");
  Activity_UserRoot(root, key);
  QStringList apps;
  if (!Reg_ListSubKeys(root, key, apps))
    return;
  for (const QString& g : apps) {
    const QString app = key + u'\\' + g;
    RecentAppsItem(ctx, root, app);
    QStringList items;
    if (Reg_ListSubKeys(root, app + QStringLiteral("\\RecentItems"), items))
      for (const QString& r : items)
        RecentAppsItem(ctx, root, app + QStringLiteral("\\RecentItems\\") + r);
  }
}

void Search_RecentDocs(const TActivitySourceContext& ctx) {
  HKEY root = HKEY_CURRENT_USER;
  QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs");
  Activity_UserRoot(root, key);
  if (!Reg_KeyExists(root, key))
    return;
  RecentDocsKey(ctx, root, key);
  QStringList subKeys;
  if (Reg_ListSubKeys(root, key, subKeys))
    for (const QString& s : subKeys)
      RecentDocsKey(ctx, root, key + u'\\' + s);
}
