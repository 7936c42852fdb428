#include "frame/PageRegistry.h"

#include "browsers/ui/FormIC.h"

void RegisterAllPages() {
  // Pages register here as they are built: RegisterPageClass(number, "TForm_...", creator).
  Register_Page_IC();
}
