// The Explorer histories of the user: the Run dialog, recently launched apps and recent
// documents. Read on the main thread from the console user's hive.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_strings.h"
#include "windows/nogui_Activity_eventlog.h"
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_Activity_util.h"
#include "platform/win/shellitems.h"
#include "platform/win/shobjidl.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <utility>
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

constexpr int kItemCapacity = 2048;
constexpr int kMaxBagDepth = 64;   // Explorer nests far less; a crafted hive must not recurse without end

// A value's bytes, at most the capacity the histories read.
std::optional<QByteArray> ReadValueBytes(HKEY root, const QString& key, const QString& name, int minimum) {
  std::vector<char> buffer(kItemCapacity);
  const int size = Reg_ReadBinary(root, key, name, kItemCapacity, buffer.data());
  if (size <= minimum)
    return std::nullopt;
  return QByteArray(buffer.data(), size);
}

int ItemSize(const QByteArray& bytes, int at) {
  return at + 2 <= bytes.size() ? int(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8)) : 0;
}

// The value's first shell item as a one-item list; nullopt when its size field does not fit
// the value. The shell walks lists by their size fields, so nothing it reads may lie outside.
std::optional<QByteArray> FirstItemList(const QByteArray& value) {
  const int size = ItemSize(value, 0);
  if (size < 3 || size > value.size())
    return std::nullopt;
  return value.left(size) + QByteArray(2, '\0');
}

// The whole value as a list that ends within its bytes; nullopt for a damaged one.
std::optional<QByteArray> WholeList(const QByteArray& value) {
  QByteArray list = value + QByteArray(2, '\0');
  if (win::IdListBytes(list.constData(), std::size_t(list.size())) == 0)
    return std::nullopt;
  return list;
}

std::optional<QString> ShellName(const QByteArray& idList, SIGDN kind) {
  PWSTR text = nullptr;
  if (FAILED(SHGetNameFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(idList.constData()), kind, &text)) || !text)
    return std::nullopt;
  const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
  CoTaskMemFree(text);
  return name;
}

// The key's last-write time; 0 when unknown or later than `now` (the search's start).
double KeyTime(HKEY root, const QString& key, const QDateTime& now) {
  const QDateTime t = Reg_KeyLastWriteTime(root, key);
  if (!t.isValid() || t > now)
    return 0;
  return DateTimeFromQDateTime(t);
}

bool IsDecimal(const QString& name) {
  if (name.isEmpty())
    return false;
  for (QChar c : name)
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

// The drive text of a drive item ("C:\" from 19 00 2F 43 3A 5C 00 ...), read within the item.
QString DriveItemName(const QByteArray& item) {
  const int size = ItemSize(item, 0);
  const int end = std::min<int>(size, int(item.size()));
  QString name;
  for (int i = 3; i < end && item[i] != 0; ++i)
    name += QChar(std::uint8_t(item[i]));
  if (name.endsWith(u'\\'))
    name.chop(1);
  return name;
}

void ShellBagsKey(const TActivitySourceContext& ctx, HKEY root, const QString& key, const QString& displayPath,
                  int depth) {
  const QDateTime now = QDateTime::currentDateTime();
  if (!displayPath.isEmpty()) {
    TActivityNodeData item;
    item.Typ = activity_ShellBagMRU;
    item.Description = MESSAGE_ACTIVITY_TYP_SHELLBAGMRU;
    item.DataSource = SourceName(root, key);
    item.UserName = ctx.UserName;
    item.FileName = TextAfterLastChar(displayPath, u'\\');
    item.Path = displayPath;
    item.Time = KeyTime(root, key, now);
    if (displayPath.size() > 2 && !item.FileName.isEmpty()) {
      item.Path = displayPath.left(displayPath.size() - item.FileName.size() - 1);
      if (item.Path.size() == 2)
        item.Path += u'\\';
    } else if (displayPath.size() <= 2) {
      item.FileName = displayPath + u'\\';
      item.Path = item.FileName;
    }
    ctx.Add(std::move(item));
  }
  if (depth >= kMaxBagDepth)
    return;
  QStringList names;
  if (!Reg_ListValueNames(root, key, names))
    return;
  for (const QString& number : names) {
    if (!IsDecimal(number))
      continue;
    const auto value = ReadValueBytes(root, key, number, 0);
    if (!value)
      continue;
    const QString child = key + u'\\' + number;
    const auto list = FirstItemList(*value);
    if (const auto name = list ? ShellName(*list, SIGDN_NORMALDISPLAY) : std::nullopt) {
      if (Reg_KeyExists(root, child))
        ShellBagsKey(ctx, root, child, displayPath + u'\\' + *name, depth + 1);
    } else if (value->size() > 3 && std::uint8_t(value->at(2)) == 0x2F) {
      ShellBagsKey(ctx, root, child, DriveItemName(*value), depth + 1);
    }
  }
}

void OpenSaveKey(const TActivitySourceContext& ctx, HKEY root, const QString& key) {
  std::vector<char> mru(kItemCapacity);
  const int size = Reg_ReadBinary(root, key, QStringLiteral("MRUListEx"), kItemCapacity, mru.data());
  // The list holds 32-bit entry numbers, most recent first, ended by FFFFFFFF.
  if (size < 4)
    return;
  std::uint32_t newest = 0;
  std::memcpy(&newest, mru.data(), 4);
  newest = qFromLittleEndian(newest);
  if (newest == 0xFFFFFFFFu)
    return;
  const QString name = QString::number(newest);
  if (!Reg_ValueExists(root, key, name))
    return;
  const auto value = ReadValueBytes(root, key, name, 2);
  const auto list = value ? WholeList(*value) : std::nullopt;
  if (!list)
    return;
  const auto path = ShellName(*list, SIGDN_FILESYSPATH);
  if (!path || path->isEmpty())
    return;
  TActivityNodeData item;
  item.Typ = activity_OpenSavePidlMRU;
  item.Description = MESSAGE_ACTIVITY_TYP_OPENSAVEPIDLMRU;
  item.DataSource = SourceName(root, key);
  item.UserName = ctx.UserName;
  item.Time = KeyTime(root, key, QDateTime::currentDateTime());
  Activity_SplitFileNamePath(*path, item.FileName, item.Path);
  ctx.Add(std::move(item));
}

// The person's key: below HKEY_CURRENT_USER, or in the hive of the user being searched.
std::pair<HKEY, QString> UserKey(const QString& below) {
  HKEY root = HKEY_CURRENT_USER;
  QString key = below;
  Activity_UserRoot(root, key);
  return {root, key};
}

}  // namespace

void Search_ShellBagsMRU(const TActivitySourceContext& ctx) {
  const auto [root, key] = UserKey(
      QStringLiteral("SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU"));
  ShellBagsKey(ctx, root, key, QString(), 0);
}

void Search_OpenSavePidlMRU(const TActivitySourceContext& ctx) {
  const auto [root, key] = UserKey(
      QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU"));
  QStringList extensions;
  if (!Reg_ListSubKeys(root, key, extensions))
    return;
  for (const QString& ext : extensions)
    OpenSaveKey(ctx, root, key + u'\\' + ext);
}

void Search_RunMRU(const TActivitySourceContext& ctx) {
  const auto [root, key] =
      UserKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"));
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
  const auto [root, key] =
      UserKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Search\\RecentApps"));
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
  const auto [root, key] =
      UserKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs"));
  if (!Reg_KeyExists(root, key))
    return;
  RecentDocsKey(ctx, root, key);
  QStringList subKeys;
  if (Reg_ListSubKeys(root, key, subKeys))
    for (const QString& s : subKeys)
      RecentDocsKey(ctx, root, key + u'\\' + s);
}
