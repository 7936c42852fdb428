#pragma once
// The frame start-up between the console-user step and the start counter: main window,
// language and message texts, then either the translator mode or skin, main-window set-up,
// options form, title-bar tips and the first page. Each step writes "Startup: <step>" to the
// debugger output before it runs.
#include "frame/ProgramStart.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TForm_ZV7;

// A form of the translation template: created, added to the template, freed.
using TTranslatorFormCreator = std::function<QWidget*()>;
// The forms of the template besides the main window, in their order. Forms that later work
// adds join the list here.
void RegisterTranslatorForm(const QString& formClass, TTranslatorFormCreator create);
QStringList TranslatorFormClasses();

struct TFrameStartupHooks {
  SystemMessageBox infoBox;  // "Translation saved..."; empty: stdout and the system's box
};

// False when the process is to end (translator mode); *window is then freed and nullptr.
bool FrameStartup(StartMode mode, TForm_ZV7** window, const TFrameStartupHooks& hooks);

// The translation folder's shipped files are copied to "<name>.bak" once, before the translator
// mode first rewrites them.
void BackupTranslationFiles(const QString& folder, const QString& languageName);
