#include "frame/lib/ui/InetMenu.h"

#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormYesNo.h"
#include "platform/win/debugout.h"

#include <QAction>
#include <QMenu>

void Inet_InstallNotices() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  TInetNotices notices;
  notices.infoChannels = [](QWidget*) { Show_Info(MESSAGEHTML_INET_INFOCHANNELS); };
  notices.refused = [](const QString& address, const QString&) {
    Show_Warning(FormatMessageHtml(MESSAGEHTML_INET_LINK_REFUSED, {address}));
  };
  Inet_SetNotices(std::move(notices));
}

void Inet_FillMenu(QMenu& menu, const std::function<void(int id)>& onItem) {
  Inet_InstallNotices();
  menu.clear();
  TInetServices& inet = Inet();
  const int count = inet.GetMenuItemsCount(1);
  for (int i = 0; i < count; ++i) {
    const int id = inet.GetMenuItemsID(1, i);
    const QString text = inet.GetMenuItemsText(1, i);
    if (text.isEmpty()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(text);
    const QIcon icon = inet.GetMenuItemsImage(1, i);
    if (!icon.isNull())
      action->setIcon(icon);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, &menu, [onItem, id] {
      if (onItem)
        onItem(id);
    });
  }
}

bool Inet_RunMenuItem(QWidget* window, int id) {
  Inet_InstallNotices();
  const int result = Inet().ProcessMenuItem(window, id);
  win::DebugLine(QStringLiteral("vlnet_ProcessMenuItem RETURNED = ") + QString::number(result));
  return result == 1 || result == 7;
}

void Inet_StartInfoChannelsConfig(QWidget* parent) {
  Inet_InstallNotices();
  Inet().StartInfoChannelsConfig(parent);
}
