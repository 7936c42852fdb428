#include "frame/PageRegistry.h"

#include "browsers/ui/FormIC.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebSites.h"

void RegisterAllPages() {
  // Pages register here as they are built: RegisterPageClass(number, "TForm_...", creator).
  Register_Page_IC();
  Register_Page_Websites();
  Register_Page_WebSearch();
}
