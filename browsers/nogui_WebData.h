#pragma once
// What the engines of the browser data pages (web sites, search terms, downloads, form data,
// log-ins) share: the head of their node records, the walk over the active profiles of one
// browser and user, opening a browser database for reading without changing anything beside
// it, and the one way they change a browser database (settled, backed up once, changed in one
// transaction) with the outcome a page turns into messages.
#include "browsers/nogui_CommonWebStuff.h"
#include "platform/model/vtree_store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TSQLiteDatabase;

// Every record of these pages begins with it; the start page and the global search read it.
struct TWebNodeHead {
  TBrowser Browser = browser_Chrome;
  QString UserName;      // the account folder under "C:\Users\"
  QString ProfileName;   // the profile's display name; empty for Windows' own rows
};

// "user (profile)", or the user alone without a profile name.
QString WebUserText(const QString& UserName, const QString& ProfileName);

// A browser database opened for reading. Nothing is created or changed in or beside the file:
// one that a process holds is read from a private copy (TTempDatabaseCopy, its log and journal
// included), any other through the wrapper's read-only open (which reads a live log or a hot
// journal from a private copy of its own).
class TWebReadDatabase final {
 public:
  enum class State { Opened, Missing, Failed };
  explicit TWebReadDatabase(const QString& file);
  ~TWebReadDatabase();
  TWebReadDatabase(const TWebReadDatabase&) = delete;
  TWebReadDatabase& operator=(const TWebReadDatabase&) = delete;

  State Status() const { return state_; }
  bool Opened() const { return state_ == State::Opened; }
  QString Failure() const { return failure_; }   // why it failed (for the debug line)
  bool FromCopy() const { return copy_ != nullptr; }
  TSQLiteDatabase& Db() { return *db_; }

 private:
  State state_ = State::Missing;
  QString failure_;
  std::unique_ptr<TTempDatabaseCopy> copy_;
  std::unique_ptr<TSQLiteDatabase> db_;
};

// True when another process holds the database or one of its side files (never for a link, a
// pipe or a device standing for one: no browser holds those).
bool BrowserDatabaseHeld(const QString& file);
// The running test of the browser's program ("firefox.exe" ...), one process snapshot.
bool BrowserProgramRunning(TBrowser browser);

enum class TWebChangeResult {
  Changed,
  Missing,    // no such file: nothing to change
  Held,       // a browser holds it (or it stayed busy): left unchanged
  NoBackup,   // its backup copy could not be made: left unchanged
  Failed,     // a database error, or rows the change took are there again: left unchanged
  NotAFile,   // the file or a side file is a link, a pipe, a device or a folder: left unchanged
};

// Changes one browser database: when no process holds it, a hot journal is rolled back and
// the write-ahead log checkpointed into the file, so that the one-time backup `backup` holds
// every committed row; then `change` runs inside one transaction, and with `vacuum` the file is
// compacted, so the removed rows leave no free pages behind. An existing backup is kept when it
// is a regular file, whole, that opens with the same tables; another file under the name is
// passed over for a numbered one beside it ("History-QX2"), a link or a folder there refuses
// the backup; with no backup, no change. The
// change counts as done only when the rows its deletes took are gone. `backupMade` gets the
// name of the backup that holds the file as it was (the given one or a numbered one).
TWebChangeResult Change_BrowserDatabase(const QString& file, const QString& backup,
                                        const std::function<void(TSQLiteDatabase&)>& change, bool vacuum,
                                        QString* backupMade = nullptr);

// What a delete over profiles left, for the page: browsers whose files are held go to the
// running-browsers dialog; files that could not be backed up or changed are named.
struct TWebDeleteOutcome {
  TBrowserSet Running;
  QStringList NoBackup;   // Windows paths of files left unchanged for want of a backup
  QStringList Failed;     // Windows paths of files a database error left unchanged
  QStringList NotAFile;   // Windows paths of links, pipes and devices standing for a database
  int Changed = 0;        // files changed
  // Windows paths of the one-time backups of the changed files, once each: they hold every
  // row the delete took, so the person is told where they lie.
  QStringList Backups;

  // `backup`: the backup of the file, noted when the file was changed.
  void Note(TBrowser browser, const QString& file, TWebChangeResult result, const QString& backup = {});
  // A change of one database (Change_BrowserDatabase, compacted), noted with its backup.
  void Change(TBrowser browser, const QString& file, const QString& backup,
              const std::function<void(TSQLiteDatabase&)>& change);
  void NoteBackup(const QString& backup);
  void Add(const TWebDeleteOutcome& other);
  bool Clean() const { return Running.Empty() && NoBackup.isEmpty() && Failed.isEmpty() && NotAFile.isEmpty(); }
};

// Profiles that could not be read by the last read, named "user (profile)".
struct TWebReadNotes {
  QStringList Unreadable;
  void Add(const TBrowserProfile& profile);
};

// What one read gives: the rows, in the order they go into the tree, and the notes.
template <class T>
struct TWebRead {
  std::vector<T> Rows;
  TWebReadNotes Notes;
};

// A database of the profile opened for reading: none when the file is missing, or when it
// cannot be read (the profile is then noted).
std::unique_ptr<TWebReadDatabase> OpenProfileDatabase(const TBrowserProfile& profile, const QString& name,
                                                      TWebReadNotes& notes);

// One change of a profile's database that a delete makes.
struct TWebChange {
  QString Name;     // the file in the profile folder ("History", "places.sqlite")
  QString Backup;   // its backup beside it ("History-QX", "places-QX.sqlite")
  std::function<void(TSQLiteDatabase&)> Change;
};

// The base of the five engines. It fills no tree itself: readers build their records apart
// (on any thread) and the owning thread puts them into the tree it does not own.
class TWebDataEngine {
 public:
  // `profiles` null: the process-wide BrowserProfiles().
  TWebDataEngine(VTreeStore* tree, const TBrowserProfiles* profiles);
  virtual ~TWebDataEngine();
  TWebDataEngine(const TWebDataEngine&) = delete;
  TWebDataEngine& operator=(const TWebDataEngine&) = delete;

  VTreeStore* Tree() const { return fTree; }
  const TWebNodeHead* Head(VNode node) const { return HeadOf(node); }
  const TBrowserProfiles& Profiles() const { return *profiles_; }

  // The active profiles of that browser whose user name equals `UserName` exactly, in list
  // order; none when the browser has no profile at all.
  QList<TBrowserProfile> ProfilesOf(TBrowser browser, const QString& UserName) const;
  // True when some browser has more than one profile (the user column then shows).
  bool SeveralProfiles() const;

  bool is_OneElement_in_Tree_of_ThisBrowser(TBrowser Browser, const QString& UserName) const;
  // A delete runs on a worker while the tree stays the page's (a header click may re-sort it):
  // the browsers and users it lists are taken on the tree's thread before the worker starts,
  // and while they are held the delete asks them instead of the tree.
  void Hold_Delete_Scope();
  void Release_Delete_Scope();
  // Firefox counts as running when its program runs or a process holds one of these files of
  // the user's profiles: then none of its files is changed.
  bool FireFoxRunning(const QString& UserName, const QStringList& fileNames) const;
  // The delete pattern: for Firefox, then Chrome, then Edge (Chromium), when the tree lists
  // the browser for the user, every change of `changes` in every active profile of the user.
  // Firefox's files stay while it runs (FireFoxRunning over the changes' files).
  TWebDeleteOutcome Delete_Profiles(const QString& UserName, const QList<TWebChange>& firefox,
                                    const QList<TWebChange>& chromium) const;

  // Appends rows [from, to) to the tree inside one update (the tree's thread).
  template <class T>
  void FillRows(const std::vector<T>& rows, std::size_t from, std::size_t to) {
    fTree->BeginUpdate();
    for (std::size_t i = from; i < to && i < rows.size(); ++i)
      *fTree->template GetNodeData<T>(fTree->AddChild()) = rows[i];
    fTree->EndUpdate();
  }

  // The browsers and users of the rows in the tree, in row order, once each.
  QList<TBrowser> BrowsersInTree() const;
  QStringList UsersInTree() const;

 protected:
  virtual const TWebNodeHead* HeadOf(VNode node) const = 0;

  VTreeStore* fTree;

 private:
  const TBrowserProfiles* profiles_;
  bool scopeHeld_ = false;
  QList<QPair<TBrowser, QString>> scope_;   // browser and user of the rows, once each
};

// The pages' filter: the browser item, then the user, then the text.
struct TWebFilter {
  int Browser = -1;   // -1 all; else the TBrowser the rows must have (browser_ie: Explorer rows)
  QString User;       // empty: every user
  QString Text;       // contained, without case, in one of the row's searched texts
};
struct TWebFilterCounts {
  int BrowserCount = 0;   // rows of the chosen browser, before the user and text filters
  int Visible = 0;
};
// Shows the rows the filter passes and hides the others, in one tree update. `fields` gives
// the row's searched texts.
TWebFilterCounts Apply_WebFilter(VTreeStore& tree, const TWebFilter& filter,
                                 const std::function<const TWebNodeHead*(VNode)>& head,
                                 const std::function<QStringList(VNode)>& fields);
// The header: every "%1" of `header` (in any case) is the browser count; when fewer rows
// show, " (" + `filtered` with the visible count + ")" follows.
QString WebHeaderText(const QString& header, const QString& filtered, const TWebFilterCounts& counts);

// The profile's file of a database ("History", "places.sqlite"): FullFolder + "\" + name.
QString ProfileFile(const TBrowserProfile& profile, const QString& name);
