#pragma once
// The views of the real pages that other pages read (frame/lib/ui/DashboardSource.h).
#include "frame/lib/ui/DashboardSource.h"

// Registers the makers of the views: jump lists, activity, web sites, downloads, search terms,
// form data, log-ins (TDashboardSource) and internet traces (TDashboardICSource).
void RegisterPageSources();
// The view of `page` (PageSourceOf, the makers registered first); null for any other page (a
// placeholder, the privacy page).
std::unique_ptr<TDashboardSource> DashboardSourceOf(TModulePage* page);
