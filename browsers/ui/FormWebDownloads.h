#pragma once
// The downloads page: what Chrome, Edge (Chromium) and Firefox downloaded, from where, its
// size, start and duration, and when Chromium last opened it; the target folder opens from
// the row menu.
#include "browsers/nogui_WebDownloads.h"
#include "browsers/ui/FormWebData.h"

#include <functional>
#include <memory>

class TForm_WebDownloads : public TForm_WebDataRead<TWebDownloadsRead> {
  Q_OBJECT
 public:
  explicit TForm_WebDownloads(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_WebDownloads() override;
  Q_DISABLE_COPY_MOVE(TForm_WebDownloads)

  std::unique_ptr<TWebDownloads> WebDownloads;
  QAction* MenuItem_Filter_HideLocalFiles = nullptr;
  QAction* MenuItem_Filter_ShowOpenedInBrowser = nullptr;
  QMenu* AdvPopupMenu_Downloads = nullptr;
  QAction* MenuItem_OpenDir = nullptr;
  QAction* MenuItem_Refresh = nullptr;

  // Opens the first selected row's target folder: only an existing folder of the system
  // tree, for the desktop user; otherwise a box says why not.
  void MenuItem_OpenDirClick();
  // Opens a host folder for the desktop user (tests record it).
  std::function<bool(const QString& hostFolder, QString* refusal)> OpenFolder;

  QString Cell_Text(VNode node, int column) const override;

 protected:
  void Engine_Flags() override;
  TWebDownloadsRead Read_Engine(const QStringList& users) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  QStringList Filter_Fields(VNode node) const override;
};

// Registers the page for its breadcrumb entry (Big4).
void Register_Page_WebDownloads();
