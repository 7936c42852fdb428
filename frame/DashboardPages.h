#pragma once
// The start page's views of the real pages (frame/lib/ui/DashboardSource.h), found by the
// page's class name.
#include "frame/lib/ui/DashboardSource.h"

// The view of `page`: jump lists, activity, web sites, downloads, search terms, form data,
// log-ins (TDashboardSource) or internet traces (TDashboardICSource); null for any other page
// (a placeholder, the privacy page).
std::unique_ptr<TDashboardSource> DashboardSourceOf(TModulePage* page);
