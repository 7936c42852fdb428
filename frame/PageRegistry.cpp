#include "frame/PageRegistry.h"

#include "frame/DashboardPages.h"
#include "frame/Form_Start.h"

#include "browsers/ui/FormIC.h"
#include "browsers/ui/FormWebDownloads.h"
#include "browsers/ui/FormWebFormData.h"
#include "browsers/ui/FormWebLogIns.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebVisits.h"
#include "browsers/ui/FormWebSites.h"
#include "windows/ui/FormADS2.h"
#include "search/ui/FormGlobalSearch.h"
#include "tools/ui/FormFW.h"
#include "tools/ui/FormKDWin10.h"
#include "tools/ui/FormUNDELETE.h"
#include "windows/ui/FormActivity.h"
#include "tools/ui/FormDNS.h"
#include "windows/ui/FormJumpLists.h"
#include "windows/ui/FormUSB.h"

void RegisterAllPages() {
  // Pages register here as they are built: RegisterPageClass(number, "TForm_...", creator).
  Register_Page_Start();
  Register_Page_IC();
  Register_Page_Websites();
  Register_Page_WebSearch();
  Register_Page_WebDownloads();
  Register_Page_WebFormData();
  Register_Page_WebLogIns();
  Register_Page_WebVisits();
  Register_Page_KDWin10();
  Register_Page_FW();
  Register_Page_Undelete();
  Register_Page_ADS2();
  Register_Page_JumpLists();
  Register_Page_Activity();
  Register_Page_USB();
  Register_Page_DNS();
  Register_Page_GlobalSearch();
  // What the start page and the global search read of the other pages.
  RegisterPageSources();
}
