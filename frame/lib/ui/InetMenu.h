#pragma once
// The internet menu and the library's notes on screen: the menu is filled from the library's
// menu 1, an entry answered 1 or 7 closes the program, the info-channel settings and a link
// that could not be opened are told in the product's box.
#include <QString>

#include <functional>

class QMenu;
class QWidget;

// Empties `menu` and fills it from the library (set up first when needed): an empty text is a
// separator; every other entry keeps its id as the action's data, shows its icon when there is
// one and calls onItem(id) when chosen.
void Inet_FillMenu(QMenu& menu, const std::function<void(int id)>& onItem);
// Runs an entry; true when the program must close (the library answered 1 or 7).
bool Inet_RunMenuItem(QWidget* window, int id);
// The options dialog's info-channel settings.
void Inet_StartInfoChannelsConfig(QWidget* parent);
// Shows the library's notes in the product's box (the helpers above do it themselves).
void Inet_InstallNotices();
