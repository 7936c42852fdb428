#include "frame/lib/ui/PageHost.h"

#include "frame/lib/ui/global_GUI.h"

#include <map>

TPageHost* MainForm_Ref = nullptr;

TModulePage::TModulePage(QWidget* parent) : QWidget(parent), instance_(++instances_) { Skin_PagePanel(this); }

TPageBusy::TPageBusy(TModulePage* page) : page_(page), host_(MainForm_Ref) {
  if (page_)
    ++page_->busy_;
  if (host_)
    host_->LongOperation_Begin();
}

TPageBusy::~TPageBusy() {
  if (page_)
    --page_->busy_;
  // The host may have gone while the scope ran only in tests that drop the window first.
  if (host_ && host_ == MainForm_Ref)
    host_->LongOperation_End();
}

namespace {
std::map<int, TPageRegistration>& Registrations() {
  static std::map<int, TPageRegistration> registrations;
  return registrations;
}
TOptionsDialogHook& OptionsHook() {
  static TOptionsDialogHook hook;
  return hook;
}
TAboutBoxHook& AboutHook() {
  static TAboutBoxHook hook;
  return hook;
}
}  // namespace

void RegisterPageClass(int bigNumber, const QString& formClass, TPageCreator create) {
  Registrations()[bigNumber] = TPageRegistration{formClass, std::move(create)};
}

const TPageRegistration* PageRegistration(int bigNumber) {
  const auto found = Registrations().find(bigNumber);
  return found == Registrations().end() ? nullptr : &found->second;
}

void ClearPageRegistrations() { Registrations().clear(); }

void SetOptionsDialogHook(TOptionsDialogHook hook) { OptionsHook() = std::move(hook); }
const TOptionsDialogHook& OptionsDialogHook() { return OptionsHook(); }

void SetAboutBoxHook(TAboutBoxHook hook) { AboutHook() = std::move(hook); }
const TAboutBoxHook& AboutBoxHook() { return AboutHook(); }
