// The engine's entries for the sources that live in their own units (prefetch files, recent
// links, task runs and installed software).
#include "windows/nogui_Activity.h"

void TActivity::Search_prefetch(const QString& UserName) { ::Search_prefetch(MainContext(UserName)); }
void TActivity::Search_recent(const QString& UserName) { ::Search_recent(MainContext(UserName)); }
void TActivity::Search_taskrun(const QString& UserName) { ::Search_taskrun(MainContext(UserName)); }
void TActivity::Search_Software(const QString& UserName) { ::Search_Software(MainContext(UserName)); }
