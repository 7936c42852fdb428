#pragma once
// The base of the browser data pages (web sites, search terms, downloads, form data, log-ins):
// the header with the filter button and edit, the list, the nothing-found panel, the refresh
// and delete buttons, the filter menu with its browser and user items, the starter, the
// refresh (read on a worker, rows added in slices), Apply_Filter, the delete through
// Delete_And_Retry and the first-use box. A page adds its engine, columns, options and texts.
#include "browsers/nogui_WebData.h"
#include "browsers/ui/FormBrowsersOpen.h"
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageRun.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>

class QActionGroup;
class QPainter;
struct TVTPaintInfo;

class TForm_WebData : public TListPage {
  Q_OBJECT
 public:
  ~TForm_WebData() override;
  Q_DISABLE_COPY_MOVE(TForm_WebData)

  // ---- controls
  QAction* MenuItem_Filter_Browser_All = nullptr;
  QAction* MenuItem_Filter_Browser_Chrome = nullptr;
  QAction* MenuItem_Filter_Browser_Firefox = nullptr;
  QAction* MenuItem_Filter_Browser_EdgeChrome = nullptr;

  // ---- operations
  void MenuItem_RefreshClick();
  void ToskButton_DeleteClick();
  void Apply_Filter() override;

  // Several users: the page's multi-user option is on and more than one account is listed.
  bool SeveralUsers() const;
  // The accounts a refresh or delete works on.
  QStringList Users() const;
  // The profiles the last refresh could not read.
  const TWebReadNotes& ReadNotes() const { return notes_; }
  // The last refresh ran to its end and read every profile.
  bool LastReadComplete() const { return readComplete_; }
  // How the last delete ended (files named in its message).
  const TWebDeleteOutcome& LastDelete() const { return lastDelete_; }

  // The note after a delete: done, where the backups lie that still hold what was deleted,
  // and the files left unchanged; empty when there is nothing to tell.
  static QString Delete_Result_Text(const TWebDeleteOutcome& outcome);

  // The running-browsers dialog, its ending of browsers and the wait (tests script them).
  TBrowsersRetryHooks RetryHooks;

  // The address the online search opens for a row's text: one percent-encoded query value.
  static QString SearchOnlineAddress(const QString& text);

 protected:
  struct TTexts {
    const QString* Header;
    const QString* Filtered;
    const QString* NothingFound;
    const QString* Question;
  };
  // `multiUserBox`: the page's option box on the live options form (null without one).
  TForm_WebData(QWidget* parent, const QString& formClass, const QString& formName, const QString& treeName,
                TTexts texts, QCheckBox* (*multiUserBox)());

  // Called by the page's constructor once its engine exists and its columns are set.
  void Finish_Creation(TWebDataEngine* engine, const QList<int>& fitColumns, int userColumn);

  // ---- what a page adds
  // Copies the filter menu's switches into the engine before a read.
  virtual void Engine_Flags() {}
  // Reads on the worker (no tree access) and keeps the rows for Fill_Slice.
  virtual TWebReadNotes Read_Rows(const QStringList& users) = 0;
  // Adds kept rows until the deadline; true while rows are left.
  virtual bool Fill_Slice(std::chrono::steady_clock::time_point deadline) = 0;
  // One delete pass of one user (worker).
  virtual TWebDeleteOutcome Delete_Pass(const QString& user) = 0;
  // Before the question: false stops the delete (a note was shown).
  virtual bool May_Delete() { return true; }
  // After the question, on the main thread, before the first pass (what the passes need).
  virtual void Before_Delete() {}
  // After the delete and the refresh.
  virtual void After_Delete() {}
  // Hands rows over while the worker reads (default: none; Fill_Slice adds them after).
  virtual TPumpedWorkerHooks Read_Hooks() { return {}; }
  // True when the refresh placed its rows in the tree's sort order already: the sort is left out.
  virtual bool Rows_In_Sort_Order() const { return false; }
  // After a refresh placed and sorted its rows, before the filter.
  virtual void After_Fill() {}
  // Shows the rows the filter passes (default: the top-level rows by Apply_WebFilter).
  virtual TWebFilterCounts Filter_Rows(const TWebFilter& filter);
  // Draws a row itself; false leaves the cell to the base.
  virtual bool Draw_Row(TVirtualDrawTree* tree, const TVTPaintInfo& info);
  // The row's searched texts, its cell texts, its icon browser.
  virtual QStringList Filter_Fields(VNode node) const = 0;
  virtual QString Cell_Text(VNode node, int column) const = 0;
  virtual TBrowser Icon_Of(VNode node) const;
  // The browsers and users the delete takes, for the question ("Chrome, Firefox").
  virtual QStringList Delete_Scope_Browsers() const;
  // The question before a delete (the page's question and the scope it takes).
  virtual QString Delete_Question() const;
  // The buttons again after a change of what Delete_Enabled reads.
  void Update_Buttons();

  // The row menu: "Search online" for the selected row's text (`searched`) and "Refresh",
  // popped up by a right click on a row.
  QMenu* Add_Row_Menu(const char* name, QAction*& searchOnline, QAction*& refresh, std::function<QString(VNode)> searched);
  // Pops a page's own row menu up at a right click on a row, that row selected first.
  void Use_Row_Menu(QMenu* menu);
  // The cell font and colour of the rows.
  static void Set_Cell_Font(QPainter& p, bool highlighted);

  // A browser item of the radio group, after the three of the base.
  QAction* Add_Browser_Item(const char* name, const QString& caption, int browser);
  // A switch of the page's options, before the browser group; `refresh` presses refresh.
  QAction* Add_Option_Item(const char* name, const QString& caption, bool checked, bool refresh);
  // The record of a node of the list (the page knows its type).
  const void* Row_Record(VNode node) const;
  // Adds the kept rows of a read in blocks until the deadline; true while rows are left. The
  // read is emptied once every row is in.
  template <class Row>
  bool Fill_Read_Slice(TWebRead<Row>& read, std::size_t& filled, std::chrono::steady_clock::time_point deadline) {
    while (filled < read.Rows.size()) {
      const std::size_t to = std::min(read.Rows.size(), filled + 512);
      engine_->FillRows(read.Rows, filled, to);
      filled = to;
      if (std::chrono::steady_clock::now() >= deadline)
        return filled < read.Rows.size();
    }
    read = {};
    filled = 0;
    return false;
  }

  static QString BrowserCaption(TBrowser browser);
  // The system's date-time text of a local time; empty for 0.
  static QString DateText(TDateTime time);
  // The same for the lists that always show a date: 0 is the zero date (30 Dec 1899) alone.
  static QString DateTextOrZero(TDateTime time);
  TWebDataEngine* engine_ = nullptr;
  bool Running() const { return running_; }
  void Refresh_Clicked() override { MenuItem_RefreshClick(); }
  void Delete_Clicked() override { ToskButton_DeleteClick(); }

 private:
  void CreateControls();
  void DrawCell(TVirtualDrawTree* tree, const TVTPaintInfo& info);
  int CheckedBrowser() const;
  QString SelectedUser() const;

  TTexts texts_;
  QCheckBox* (*multiUserBox_)() = nullptr;
  QActionGroup* browsers_ = nullptr;
  QAction* optionsEnd_ = nullptr;   // the separator before the browser group
  QAction* browsersEnd_ = nullptr;  // the separator after it
  int userColumn_ = -1;
  bool running_ = false;
  TWebReadNotes notes_;
  bool readComplete_ = false;
  TWebDeleteOutcome lastDelete_;
};

// A page whose refresh is one read of its engine (`Read`: the rows and the notes): the read is
// kept and its rows go to the list in slices.
template <class Read>
class TForm_WebDataRead : public TForm_WebData {
 protected:
  using TForm_WebData::TForm_WebData;
  // The engine's read for `users`, on the worker.
  virtual Read Read_Engine(const QStringList& users) = 0;
  TWebReadNotes Read_Rows(const QStringList& users) override {
    read_ = Read_Engine(users);
    filled_ = 0;
    return read_.Notes;
  }
  bool Fill_Slice(std::chrono::steady_clock::time_point deadline) override { return Fill_Read_Slice(read_, filled_, deadline); }
  using RowData = typename decltype(Read::Rows)::value_type;
  // The record of a row of the list.
  const RowData* Row(VNode node) const { return static_cast<const RowData*>(Row_Record(node)); }

 private:
  Read read_;
  std::size_t filled_ = 0;
};
