#pragma once
// Resolving a shell link (.lnk) to what it points at; shared by the activity and jump-list
// engines.
#include <QString>

// Takes, in this order until one is not empty: the link path, the raw (environment-variable)
// path expanded, the file name of the link's find data, the arguments, and last the display
// name of the item ID list (then `hadIdList` is set and `target` stays empty). A link that
// cannot be loaded writes "***Exception:" and its path and gives false.
bool ResolveShellLink(const QString& linkPath, QString& target, QString& displayName, bool& hadIdList);
