#pragma once
// The trusted-sites manager: edits a copy of the trusted-sites list (whose cookies the
// internet-trace engine keeps), offers the sites that have cookies now (collected by a
// private engine on a hidden tree), and exports the list to and imports it from a text file.
#include "browsers/nogui_IC2_types.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QWidget;
class TImage;
class TToskButton2;
class TToskThreadTimer;
class TInternetCleaner2;
class VTreeStore;

class TForm_IC_SafeSites : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_IC_SafeSites(QWidget* parent = nullptr);
  ~TForm_IC_SafeSites() override;

  bool OK = false;   // left with OK

  QLabel* Label_Desc1;
  QListWidget* ListBox_Sites;
  QLabel* Label_Desc2;
  QListWidget* ListBox_SafeCookies;
  QLineEdit* Edit1;
  TToskButton2* ToskButton_AddFromEdit;
  TImage* Image_Wait;
  QLabel* Label_Wait;
  QWidget* Panel_Unten;
  TToskButton2* ToskButton_Ok;
  TToskButton2* ToskButton_AddFromList;
  TToskButton2* ToskButton_Export;
  TToskButton2* ToskButton_Import;
  TToskButton2* ToskButton_Remove;
  TToskThreadTimer* ToskThreadTimer_Start;   // 100 ms, off; the caller switches it on

  // The browsers whose cookies are collected (the options' boxes for searching each at all),
  // in the order Firefox, Chrome, Edge (Chromium). All three unless the caller says otherwise.
  QList<TBrowserType> SearchBrowsers = {bt_FireFox, bt_Chrome, bt_EdgeChrome};

  // What the user answers and chooses; the program's message boxes and file dialogs unless
  // replaced. AskYesOrNo returns 6 for yes.
  std::function<int(const QString& text)> AskYesOrNo;
  std::function<void(const QString& text)> ShowInfo;
  std::function<QString()> ChooseExportFile;
  std::function<QString()> ChooseImportFile;

  QStringList SafeCookies() const;
  void SetSafeCookies(const QStringList& lines);

  void Search_All_Cookies();
  void ToskButton_AddFromEditClick();
  void ToskButton_AddFromListClick();
  void ToskButton_RemoveClick();
  void ToskButton_ExportClick();
  void ToskButton_ImportClick();
  void ToskButton_OkClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void FormResize();
  void UpdateButtons();
  bool SEARCH_DONE = false;
  bool searching_ = false;
};

// ---- the list rules, apart from the dialog

// The sites of a cookie search, for the left list: every non-header node's site without a
// leading "." and "www.", without duplicates (compared as the trust list compares hosts),
// sorted without regard to case.
QStringList SafeSites_CollectSites(const VTreeStore& tree);
// True when `list` already holds `entry` as the trust list sees it ("WWW.A.com" = "a.com").
bool SafeSites_Contains(const QStringList& list, const QString& entry);

// An import file's entries: a text file (byte-order mark or the code page) of at most
// kSafeSitesMaxFileBytes, one host or "*"/"?" pattern per line. Blank lines are skipped and
// entries trimmed. False with `why` set when the file is refused (not text, too large, a line
// that is no host or pattern); nothing is taken from a refused file.
inline constexpr qint64 kSafeSitesMaxFileBytes = 1 << 20;
bool SafeSites_ReadImportFile(const QString& hostPath, QStringList* entries, QString* why);
// The entries of `file` that `current` does not hold yet, in file order.
QStringList SafeSites_NewEntries(const QStringList& current, const QStringList& file);
// Writes the list, one entry per line with CR LF, through a temporary file renamed over the
// old one (a read-only file is overwritten). False when it cannot be written; the old file
// then stays as it was.
bool SafeSites_WriteExportFile(const QString& hostPath, const QStringList& entries);

// How the callers use the manager: shows it over a copy of `list` (the options' trusted
// sites) with the collection switched on; on OK `list` becomes the edited list and true is
// returned, on any other close `list` stays as it was.
bool Edit_SafeSites(QStringList& list, const QList<TBrowserType>& searchBrowsers, QWidget* parent = nullptr);
// The internet-trace page's part after OK: the engine's trust list rebuilt from `list`, and
// the cookies it now trusts unchecked in the engine's tree.
void Apply_SafeSites(TInternetCleaner2& engine, const QStringList& list);

// The browsers the live options form searches at all (Firefox, Chrome, Edge (Chromium) boxes);
// all three when there is no options form.
QList<TBrowserType> SafeSites_SearchBrowsers();
// The options dialog's manage button: Edit_SafeSites over those browsers.
bool Manage_SafeSites(QWidget* parent, QStringList& list);
