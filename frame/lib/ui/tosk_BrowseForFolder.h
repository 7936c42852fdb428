#pragma once
// The folder pickers: the desktop's directory dialog, handing back a Windows path.
#include "platform/win/wintypes.h"

#include <QString>

#include <functional>

class QWidget;

// What the dialog is asked for.
struct FolderPickerRequest {
  QString title;
  QString preselected;        // Windows path; empty: the dialog opens at its default place
  bool newFolderButton = true;
  QWidget* owner = nullptr;
};
// Returns the chosen host folder, or an empty text when the user cancels.
using FolderPicker = std::function<QString(const FolderPickerRequest& request)>;

// Replaces the dialog (tests answer it as a user would); an empty function restores it.
void Set_FolderPicker(FolderPicker picker);

// The host folder a file or folder picker opens at for the Windows path `windowsPath`: that
// folder when it exists, else its drive's root, else the Windows system's drive; never the
// program's working folder (nobody should need to know where C: lies on this disk).
QString PickerStartFolder(const QString& windowsPath);

// The chosen host folder as the dialog (or the installed picker) gave it, empty when cancelled;
// for callers that name a folder outside the Windows system instead of dropping it.
QString Browse_ForFolder_Host(const QString& title, const QString& preselected, QWidget* owner, bool newFolderButton);
QString Browse_ForFolder(const QString& title, const QString& preselected, QWidget* owner);
QString Browse_ForFolder_NoNewFolderButton(const QString& title, const QString& preselected, QWidget* owner);
