#include "frame/FrameStartup.h"

#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/ui/FormIC_SafeWebsites.h"
#include "frame/PageRegistry.h"
#include "frame/Unit1.h"
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormAbout.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/InetMenu.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/SkinAll.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

const QString kTemplateVersion = QStringLiteral("3.00.10");

struct TTranslatorForm {
  QString formClass;
  TTranslatorFormCreator create;
};

QList<TTranslatorForm>& TranslatorForms() {
  static QList<TTranslatorForm> forms{
      {QStringLiteral("TForm_Options"), [] { return static_cast<QWidget*>(new TForm_Options()); }}};
  return forms;
}

void Step(const char* name) { win::DebugLine(QStringLiteral("Startup: ") + QLatin1String(name)); }

QString TranslationFolder() { return AppDir + QStringLiteral("\\translation"); }

void InfoBoxAndStdout(const QString& text, const QString& caption) {
  std::fprintf(stdout, "%s\n", qPrintable(text));
  std::fflush(stdout);
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return;
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
  box.exec();
}

QList<TOptionsProfileRow> DiscoverProfileRows() {
  QList<TOptionsProfileRow> rows;
  TBrowserProfiles profiles(true);
  for (const TBrowserProfile& p : profiles.Profiles) {
    int group = -1;
    if (p.Browser == browser_FireFox)
      group = 0;
    else if (p.Browser == browser_Chrome)
      group = 1;
    else if (p.Browser == browser_EdgeChrome)
      group = 2;
    if (group >= 0)
      rows.append({group, QLatin1Char('[') + p.UserName + QStringLiteral("] ") + p.DisplayName, p.FullFolder, p.active});
  }
  return rows;
}

// What the options dialog reaches above frame/lib.
void WireOptionsDialog() {
  TForm_Options_Hooks hooks = FormOptions_Hooks();
  hooks.BrowserProfiles = DiscoverProfileRows;
  hooks.ManageSafeSites = Manage_SafeSites;
  hooks.ConfigChannels = Inet_StartInfoChannelsConfig;
  hooks.CurrentPageClassName = [] {
    const TModulePage* page = MainForm_Ref ? MainForm_Ref->CurrentModuleForm() : nullptr;
    return page ? page->FormClass() : QString();
  };
  hooks.AskYesOrNo = [](QWidget*, const QString& html) { return AskYesOrNo(html, 7) == 6; };
  hooks.SaveForcedLanguage = SaveForcedLanguage;
  hooks.OpenLinkTarget = OpenLinkTarget;
  Set_FormOptions_Hooks(std::move(hooks));
  SetAboutBoxHook(Show_About);

  TOptionsDialogHook dialog;
  dialog.showModal = [](QObject* sender) {
    if (!Form_Options)
      return false;
    Form_Options->Current_Sender = sender;
    Form_Options->exec();
    if (Form_Options)
      Form_Options->Current_Sender = nullptr;
    return Form_Options && Form_Options->SIGNAL_RECREATE_FORM;
  };
  dialog.recreate = [] {
    QWidget* parent = Form_Options ? Form_Options->parentWidget() : Form_ZV7;
    delete Form_Options;
    Create_Form_Options(parent);
  };
  SetOptionsDialogHook(std::move(dialog));
}

void RegisterTitleBarTips(TForm_ZV7* window) {
  TToolTips* tips = ToolTips_CreateInstance();
  const std::pair<const char*, std::pair<const QString*, const QString*>> items[] = {
      {"Image_Options", {&MESSAGE_OPTIONS, &MESSAGEHTML_TOOLTIPS_OPTIONS}},
      {"Image_InternetMenu", {&MESSAGE_TOOLTIPS_HEADER_IM, &MESSAGEHTML_TOOLTIPS_IM}},
      {"Image_Feedback", {&MESSAGE_TOOLTIPS_HEADER_FEEDBACK, &MESSAGEHTML_TOOLTIPS_FEEDBACK}}};
  for (const auto& [name, texts] : items)
    if (QWidget* image = window ? window->findChild<QWidget*>(QLatin1String(name)) : nullptr)
      tips->AddToList(image, *texts.first, *texts.second);
}

void OpenFirstPage(TForm_ZV7* window) {
  if (Os_MajorVersion == 6 && Os_MinorVersion == 0) {
    // Vista: the page is hosted once the message loop runs.
    Step("ShowMainmenu");
    QTimer::singleShot(50, window, [] {
      if (MainForm_Ref && !PROGRAM_IS_CLOSING)
        MainForm_Ref->ShowMainmenu();
    });
    return;
  }
  Step("ShowMainmenu_Real");
  window->ShowMainmenu_Real();
}

// "-SAVE": the German template of the main window and of every listed form. No form may start
// work: TRANSLATOR_MODE keeps every timer from firing, and each form is freed before the note.
void RunTranslatorMode(TForm_ZV7** window, const TFrameStartupHooks& hooks) {
  TRANSLATOR_MODE = true;
  UI_LCID = 7;
  UI_LanguageName = QStringLiteral("de-de");
  BackupTranslationFiles(TranslationFolder(), UI_LanguageName);
  Step("Translator: Form_ZV7");
  *window = new TForm_ZV7();
  Form_ZV7 = *window;
  bool ok = Create_Translation_From_Form(TranslationFolder(), UI_LanguageName, *window, kTemplateVersion);
  for (const TTranslatorForm& f : TranslatorForms()) {
    if (!f.create)
      continue;
    win::DebugLine(QStringLiteral("Startup: Translator: ") + f.formClass);
    std::unique_ptr<QWidget> form(f.create());
    ok = Create_Translation_From_Form(TranslationFolder(), UI_LanguageName, form.get(), kTemplateVersion) && ok;
  }
  delete *window;
  *window = nullptr;
  const QString note = ok ? QStringLiteral("Translation saved...")
                          : QStringLiteral("*** Translation could not be saved: ") + TranslationFolder();
  (hooks.infoBox ? hooks.infoBox : SystemMessageBox(InfoBoxAndStdout))(note, ProductTitle);
  TRANSLATOR_MODE = false;
}

}  // namespace

void RegisterTranslatorForm(const QString& formClass, TTranslatorFormCreator create) {
  for (TTranslatorForm& f : TranslatorForms())
    if (f.formClass == formClass) {
      f.create = std::move(create);
      return;
    }
  TranslatorForms().append({formClass, std::move(create)});
}

QStringList TranslatorFormClasses() {
  QStringList out;
  for (const TTranslatorForm& f : TranslatorForms())
    out << f.formClass;
  return out;
}

void BackupTranslationFiles(const QString& folder, const QString& languageName) {
  for (const QString& file : {Lang_TranslationFile(folder, languageName), Lang_IndexFile(folder)}) {
    const QString host = win::HostPathOf(file);
    const QString backup = host + QStringLiteral(".bak");
    if (host.isEmpty() || !QFile::exists(host) || QFile::exists(backup))
      continue;  // the first backup holds the shipped file
    if (!QFile::copy(host, backup))
      win::DebugLine(QStringLiteral("*** Translator mode: no backup of ") + file);
  }
}

bool FrameStartup(StartMode mode, TForm_ZV7** window, const TFrameStartupHooks& hooks) {
  if (mode != StartMode::Translator) {
    Step("Form_ZV7");
    *window = new TForm_ZV7();
    Form_ZV7 = *window;
    QCoreApplication::processEvents();
  }
  Step("ChooseLanguage");
  ChooseLanguage();
  Step("LOAD_INTERNAL_ONLY");
  LOAD_INTERNAL_ONLY(TranslationFolder(), UI_LanguageName);
  if (MESSAGE_BYTE.isEmpty())
    MESSAGE_BYTE = QStringLiteral("Byte");
  if (MESSAGE_BYTES.isEmpty())
    MESSAGE_BYTES = QStringLiteral("Bytes");
  if (mode == StartMode::Translator) {
    RunTranslatorMode(window, hooks);
    return false;
  }
  if (!PROGRAM_IS_CLOSING) {
    Step("ResolveSkinFolder");
    ResolveSkinFolder();
  }
  if (!PROGRAM_IS_CLOSING) {
    Step("Perform_EveryThingAfterOnCreate");
    RegisterAllPages();
    (*window)->Perform_EveryThingAfterOnCreate();
  }
  if (!PROGRAM_IS_CLOSING) {
    Step("Form_Options");
    WireOptionsDialog();
    Create_Form_Options(*window);
  }
  Step("ToolTips");
  RegisterTitleBarTips(*window);
  (*window)->show();
  if (!PROGRAM_IS_CLOSING && mode == StartMode::StartPage)
    OpenFirstPage(*window);
  if (!PROGRAM_IS_CLOSING && mode == StartMode::WipeRecycleBin) {
    // Nobody would find the wipe the command asked for on a window without a page.
    Step("OpenEntry_FW");
    (*window)->OpenEntry(11);
  }
  if (!PROGRAM_IS_CLOSING && mode == StartMode::UndeleteRecycleBin) {
    // The same for the undeleter's bin command: its page asks for a drive and searches the bins.
    Step("OpenEntry_Undelete");
    (*window)->OpenEntry(12);
  }
  return true;
}
