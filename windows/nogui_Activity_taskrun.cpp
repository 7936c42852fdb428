// Scheduled-task runs (kind 3).
#include "windows/nogui_Activity_sources.h"

void Search_taskrun(const TActivitySourceContext&) {}
