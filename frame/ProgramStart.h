#pragma once
// The program's start and end: unit initialisation, the main block with its refusals, the
// message loop and the shut-down. main() drives a ProgramStart; tests drive one too.
#include <QString>

#include <functional>

class TForm_ZV7;

// What the first command-line argument asks for (compared upper-cased, ASCII letters only).
// WipeRecycleBin: the bin's context command; the file wiper opens at start and wipes the bin.
// UndeleteRecycleBin: the undeleter's bin command; its page opens at start and searches the bins.
enum class StartMode { StartPage, NoPage, Task, Translator, WipeRecycleBin, UndeleteRecycleBin };
StartMode StartModeFromArgument(const QString& firstArgument);
// The first argument, upper-cased; read by the pages that care ("-TASK", "-CONTEXT...").
extern QString ParamStr1_Upper;
extern StartMode Program_StartMode;

inline constexpr const char* kRefusalWindowsVersion = "This software requires Windows XP or higher!";
inline constexpr const char* kRefusalNotAdmin =
    "This software requires full administrator-rights! Please start this software as Administrator.";
inline constexpr const char* kRefusalNoRights =
    "This software requires full administrator-rights! Please enable \"User Account Control\" (UAC) and start "
    "this software as Administrator.";

enum class StartOutcome { SecondInstance, RefusedWindowsVersion, RefusedNotAdmin, RefusedNoRights, TranslatorMode,
                          Started };

// The system message box (error icon, caption ProductTitle): by default a real box, and the
// text on standard error.
using SystemMessageBox = std::function<void(const QString& text, const QString& caption)>;
// The system's box itself; shown only where someone can answer it (not offscreen).
void ShowSystemMessageBox(const QString& text, const QString& caption);

// Frame threads register how they are stopped and joined; the shut-down calls these first.
void Register_FrameThread(const void* owner, std::function<void()> stopAndJoin);
void Unregister_FrameThread(const void* owner);

class ProgramStart final {
 public:
  struct Hooks {
    SystemMessageBox messageBox;          // empty: the system's box
    std::function<bool()> isUserAdmin;    // empty: IsUserAdmin
    SystemMessageBox infoBox;             // the translator mode's note; empty: stdout and the system's box
  };
  ProgramStart();
  explicit ProgramStart(Hooks hooks);
  ~ProgramStart();  // the shut-down, in reverse order of the initialisation
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  // Unit initialisation; SecondInstance when another instance runs (nothing else was done).
  StartOutcome initialize();
  // The main block up to the message loop; Started when the loop should run.
  StartOutcome mainBlock(const QString& firstArgument);
  // The message loop; returns the process's exit code.
  int exec();

  TForm_ZV7* mainWindow() const;

 private:
  StartOutcome refuse(const char* text, StartOutcome outcome);
  Hooks hooks_;
  bool initialized_ = false;
  TForm_ZV7* window_ = nullptr;
};
