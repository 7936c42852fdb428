// Installed software (kind 4): every subkey of the four Uninstall keys, named by the first of
// its display name, its localized display name, a system-component text, its key name.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/indirectstring.h"
#include "windows/nogui_Activity_sources.h"

#include <QDateTime>

namespace {

const QString kUninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallWow = QStringLiteral("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
constexpr UINT kIndirectMax = 2048;

QString IndirectString(const QString& source) {
  std::vector<WCHAR> buf(kIndirectMax + 1, 0);
  if (SHLoadIndirectString(reinterpret_cast<PCWSTR>(source.utf16()), buf.data(), kIndirectMax, nullptr) != S_OK)
    return {};
  return QString::fromUtf16(buf.data()).trimmed();
}

QString SoftwareName(HKEY root, const QString& key, const QString& sub) {
  const QString subKey = key + u'\\' + sub;
  const QString display = Reg_ReadString(root, subKey, QStringLiteral("DisplayName"));
  if (!display.isEmpty())
    return display;
  const QString localized = Reg_ReadString(root, subKey, QStringLiteral("DisplayName_Localized"));
  if (localized.startsWith(u'@')) {
    const QString resolved = IndirectString(localized);
    if (!resolved.isEmpty())
      return resolved;
  }
  // "{GUID}.KB123": an update of a component; only counts when something follows the brace.
  const QString afterBrace = TextAfterLastChar(sub, u'}');
  if (!afterBrace.isEmpty())
    return MESSAGE_ACTIVITY_SOFTWARE_SYSTEMCOMP + u' ' + afterBrace;
  if (Reg_ReadInteger(root, subKey, QStringLiteral("SystemComponent")) == 1 &&
      !MESSAGE_ACTIVITY_SOFTWARE_SYSTEMCOMP.isEmpty())
    return MESSAGE_ACTIVITY_SOFTWARE_SYSTEMCOMP;
  return sub;
}

void Search_Software_Key(const TActivitySourceContext& ctx, HKEY root, const QString& key) {
  const QDateTime now = QDateTime::currentDateTime();
  QStringList subs;
  if (!Reg_ListSubKeys(root, key, subs))
    return;
  const QString source = Reg_RootKeyName(root) + u'\\' + key;
  for (const QString& sub : subs) {
    ctx.ProcessPending();
    TActivityNodeData d;
    d.Typ = activity_software;
    d.Description = MESSAGE_ACTIVITY_TYP_SOFTWARE;
    d.DataSource = source;
    d.Path = source + u'\\' + sub;
    const QDateTime written = Reg_KeyLastWriteTime(root, key + u'\\' + sub);
    d.Time = written.isValid() && written <= now ? DateTimeFromQDateTime(written) : 0;
    d.FileName = SoftwareName(root, key, sub);
    ctx.Add(std::move(d));
  }
}

// The Wow6432Node copy is read with the 64-bit view off, as the 32-bit view sees it.
void Search_Wow_Key(const TActivitySourceContext& ctx, HKEY root, const QString& key) {
  const bool saved = Reg_Use64BitView;
  Reg_Use64BitView = false;
  Search_Software_Key(ctx, root, key);
  Reg_Use64BitView = saved;
}

}  // namespace

void Search_Software(const TActivitySourceContext& ctx) {
  Search_Software_Key(ctx, HKEY_LOCAL_MACHINE, kUninstall);
  if (Reg_Use64BitView)
    Search_Wow_Key(ctx, HKEY_LOCAL_MACHINE, kUninstallWow);
  HKEY root = HKEY_CURRENT_USER;
  QString key = kUninstall;
  Activity_UserRoot(root, key);
  Search_Software_Key(ctx, root, key);
  if (Reg_Use64BitView) {
    root = HKEY_CURRENT_USER;
    key = kUninstallWow;
    Activity_UserRoot(root, key);
    Search_Wow_Key(ctx, root, key);
  }
}
