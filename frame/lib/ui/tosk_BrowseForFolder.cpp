#include "frame/lib/ui/tosk_BrowseForFolder.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

FolderPicker g_picker;

QString DialogPicker(const FolderPickerRequest& r) {
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  if (!r.newFolderButton)
    options |= QFileDialog::ReadOnly;  // no button that makes a folder
  return QFileDialog::getExistingDirectory(r.owner, r.title, PickerStartFolder(r.preselected), options);
}

QString Browse(const QString& title, const QString& preselected, QWidget* owner, bool newFolderButton) {
  const QString host = Browse_ForFolder_Host(title, preselected, owner, newFolderButton);
  if (host.isEmpty() || !QFileInfo(host).isDir())
    return {};
  // Only folders of the Windows system are file-system folders to the program.
  const QString windows = win::WindowsPathFromHost(host);
  if (windows.isEmpty() || windows.size() + 1 > static_cast<qsizetype>(MAX_PATH + 1))
    return {};
  return windows;
}

}  // namespace

QString PickerStartFolder(const QString& windowsPath) {
  const QString w = windowsPath.trimmed();
  QStringList tries{w};
  if (w.size() >= 2 && w.at(1) == QLatin1Char(':'))
    tries << w.left(2) + QLatin1Char('\\');
  tries << (WinDir.size() >= 2 ? WinDir.left(2) : QStringLiteral("C:")) + QLatin1Char('\\') << QStringLiteral("C:\\");
  for (const QString& t : tries) {
    if (t.size() < 3)
      continue;
    const QString host = win::HostPathFromWindows(t);
    if (!host.isEmpty() && QFileInfo(host).isDir())
      return host;
  }
  return {};
}

QString Browse_ForFolder_Host(const QString& title, const QString& preselected, QWidget* owner, bool newFolderButton) {
  FolderPickerRequest r;
  r.title = title;
  r.preselected = preselected;
  r.newFolderButton = newFolderButton;
  r.owner = owner;
  return g_picker ? g_picker(r) : DialogPicker(r);
}

void Set_FolderPicker(FolderPicker picker) { g_picker = std::move(picker); }

QString Browse_ForFolder(const QString& title, const QString& preselected, QWidget* owner) {
  return Browse(title, preselected, owner, true);
}

QString Browse_ForFolder_NoNewFolderButton(const QString& title, const QString& preselected, QWidget* owner) {
  return Browse(title, preselected, owner, Os_MajorVersion <= 5);
}
