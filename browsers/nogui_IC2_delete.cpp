// The delete side of the internet-trace engine: files removed, database rows removed in one
// transaction per database file and table, whole tables emptied, deleted items moved to the
// deleted-items tree.
#include "browsers/nogui_IC2.h"

#include "browsers/nogui_HistoryClear.h"
#include "browsers/nogui_IC2_dispatch.h"
#include "browsers/nogui_IC2_sidefiles.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_strings.h"
#include "frame/lib/RunFlags.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <optional>
#include <tuple>

namespace {

// The allowed spelling of a row table and its key column, or none.
std::optional<TICRowTable> RowTableOf(const QString& table, const QString& keyColumn) {
  for (const TICRowTable& t : kICRowTables)
    if (table.compare(QLatin1String(t.Table), Qt::CaseInsensitive) == 0 &&
        keyColumn.compare(QLatin1String(t.KeyColumn), Qt::CaseInsensitive) == 0)
      return t;
  return std::nullopt;
}

const char* WholeTableOf(const QString& table) {
  for (const char* t : kICWholeTables)
    if (table.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
      return t;
  return nullptr;
}

struct GroupKey {
  TBrowserType browser;
  TObjectType kind;
  QString table;
  QString file;
  bool operator<(const GroupKey& o) const {
    return std::tie(browser, kind, table, file) < std::tie(o.browser, o.kind, o.table, o.file);
  }
  bool Holds(const TInternetCleaner2NodeData& d) const {
    return d.Browser == browser && d.ObjectType == kind && d.DBTable() == table && d.DBFile() == file &&
           d.HasKey();
  }
};

// Refused for a file in use, read-only or not ours to delete, and for a path that names
// another file than the search found (swapped since).
bool RemoveFile(const QString& file, const win::FileIdentity& seen = {}) {
  return win::DeleteFileIfSame(file, seen) != FALSE;
}

}  // namespace

// An item of a delete run: its node and its record, where that lives (in the caller's list,
// or in the result tree itself, which holds still while a run goes on). A run over the tree
// copies no records: 300,000 copies would double the memory of a large search.
struct TICDeleteRef {
  VNode Node;
  const TInternetCleaner2NodeData& Record;
};

class TICDeleteRefs {
 public:
  explicit TICDeleteRefs(std::size_t expected) { refs_.reserve(expected); }
  void Add(VNode node, const TInternetCleaner2NodeData& record) { refs_.push_back({node, record}); }
  int size() const { return static_cast<int>(refs_.size()); }
  const TICDeleteRef& at(int i) const { return refs_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<TICDeleteRef> refs_;
};

// One DeleteChecked run over a list of items.
struct TICDeletePass {
  TInternetCleaner2& ic;
  const TICDeleteRefs& items;
  std::vector<bool> handled;
  std::set<GroupKey> attempted;
  QSet<QString> unavailable;   // database files found locked or missing in this run
  win::FileDeleteRun files;    // keeps the folders of runs of cache files open
  int filesDeleted = 0;
  int notDeleted = 0;   // items asked for that stayed (locked, held, busy, refused)

  TICDeletePass(TInternetCleaner2& engine, const TICDeleteRefs& list)
      : ic(engine), items(list), handled(static_cast<std::size_t>(list.size()), false) {}

  void Published(const TICDeleteRef& item) {
    ic.Stat_DeletedTreeBytes += item.Record.Size;
    TICHandOverItem h;
    h.What = TICHandOverItem::ItemDeleted;
    h.Node = item.Node;
    ic.Post(std::move(h));
  }

  void Done(int index) {
    handled[static_cast<std::size_t>(index)] = true;
    ic.Progress_Step();
  }

  // A database is tried once per run: locked or missing stays so for the rest of it.
  bool Available(const QString& file) {
    if (unavailable.contains(file))
      return false;
    if (!win::FileExists(file) || ::IsFileLocked(file)) {
      unavailable.insert(file);
      return false;
    }
    return true;
  }

  static win::FileIdentity Seen(const TICDeleteRef& item) {
    return {item.Record.FileDevice(), item.Record.FileInode()};
  }

  // A database's -wal and -shm files go only together, only while no process holds the
  // database, and only after the log was checkpointed into it: the log holds committed
  // transactions (after an unclean exit, bookmarks and visits) that exist nowhere else.
  bool DeleteSideFiles(const QString& file) {
    const QString db = ic_side::DatabaseOf(file);
    if (!ic_side::CheckpointBeforeDelete(db))
      return false;
    // Closing the checkpointed database may already have removed the pair.
    const QString other = db + (ic_side::KindOf(file) == ic_side::SideKind::Wal ? QStringLiteral("-shm")
                                                                                : QStringLiteral("-wal"));
    if (win::FileExists(file) && !RemoveFile(file))
      return false;
    if (win::FileExists(other))
      RemoveFile(other);
    return true;
  }

  // A rollback journal goes only once its database no longer needs it.
  bool DeleteJournal(const QString& file, bool* gone) {
    switch (ic_side::SettleJournal(file)) {
      case ic_side::JournalState::Gone:
        *gone = true;
        return true;
      case ic_side::JournalState::Kept:
        return false;
      case ic_side::JournalState::NoDatabase:
      case ic_side::JournalState::Settled:
        break;
    }
    return RemoveFile(file);
  }

  // A database's side file (-wal, -shm, -journal), on its own.
  void DeleteSideFileItem(int index, const QString& file, ic_side::SideKind side) {
    bool removed = false;
    bool gone = false;
    if (!(gone = !win::FileExists(file))) {
      if (side == ic_side::SideKind::Journal)
        removed = DeleteJournal(file, &gone) && !gone;
      else
        removed = DeleteSideFiles(file);
    }
    FileDone(index, removed, gone);
  }

  // The plain files from `first` on, up to the next item of another kind, in one batch of the
  // file layer.
  void DeleteFileItems(int first) {
    constexpr std::size_t kBatch = 256;
    std::vector<int> batch;
    std::vector<win::FileDeleteRun::Request> requests;
    for (int i = first; i < items.size() && batch.size() < kBatch; ++i) {
      if (handled[static_cast<std::size_t>(i)])
        continue;
      const TICDeleteRef& item = items.at(i);
      if (ItemKindOf(item.Record) != TICItemKind::File)
        break;
      QString file = item.Record.FullFileName();
      const ic_side::SideKind side = ic_side::KindOf(file);
      if (side != ic_side::SideKind::None) {
        if (batch.empty())
          DeleteSideFileItem(i, file, side);
        break;
      }
      batch.push_back(i);
      requests.push_back({std::move(file), Seen(item)});
    }
    std::vector<win::FileDeleteRun::Answer> answers;
    files.DeleteFilesIfSame(requests, &answers, &STOP_NOW);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (!answers[k].attempted)
        continue;   // stopped before it
      // The delete finds a missing file itself; only a refusal asks whether it is gone.
      const bool removed = answers[k].deleted;
      FileDone(batch[k], removed, !removed && !win::FileExists(requests[k].path));
    }
  }

  void FileDone(int index, bool removed, bool gone) {
    const TICDeleteRef& item = items.at(index);
    if (gone) {
      ++ic.Stat_DeletedTreeObjects_forWartungsScan;
      ++filesDeleted;
      Published(item);
    } else if (removed) {
      ++ic.Stat_DeletedTreeObjects_forWartungsScan;
      ++ic.Stat_DeletedFiles;
      ic.Stat_DeletedBytes += item.Record.Size;
      ++filesDeleted;
      Published(item);
    } else {
      ++notDeleted;
    }
    Done(index);
  }

  // All rows of the item's group, in one transaction. Outcomes are published only after the
  // commit; a rollback (busy database, failure) publishes none.
  void RowPass(int first) {
    const TInternetCleaner2NodeData& r = items.at(first).Record;
    const GroupKey key{r.Browser, r.ObjectType, r.DBTable(), r.DBFile()};
    attempted.insert(key);
    std::vector<int> rows;
    for (int i = first; i < items.size(); ++i)
      if (!handled[static_cast<std::size_t>(i)] && ItemKindOf(items.at(i).Record) == TICItemKind::Row &&
          key.Holds(items.at(i).Record))
        rows.push_back(i);

    const std::optional<TICRowTable> table = RowTableOf(r.DBTable(), r.KeyColumn());
    if (!table)
      win::DebugLine(QStringLiteral("***Delete: table %1 / %2 is not a trace table").arg(r.DBTable(), r.KeyColumn()));
    if (!table || !Available(r.DBFile())) {
      notDeleted += int(rows.size());
      for (int i : rows)
        Done(i);
      return;
    }
    // Chromium rows are keyed by rowid: creation times are not unique, and a delete by one
    // could take another (trusted) cookie along.
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?1")
                            .arg(TSQLiteDatabase::QuoteIdentifier(QLatin1String(table->Table)),
                                 TSQLiteDatabase::QuoteIdentifier(QLatin1String(table->KeyColumn)));
    std::vector<int> pending;
    try {
      TSQLiteDatabase db(r.DBFile());
      db.BeginTransaction();
      auto del = db.Prepare(sql);
      for (int i : rows) {
        if (STOP_NOW)
          break;
        const TInternetCleaner2NodeData& d = items.at(i).Record;
        std::int64_t key = 0;
        if (d.KeyNumber(&key))
          del->BindInt64(1, key);
        else
          del->BindText(1, d.KeyValue());
        del->ExecAndCount();
        pending.push_back(i);
        Done(i);
      }
      del.reset();
      db.Commit();
    } catch (const ESQLiteException& e) {
      if (!e.IsBusy())
        throw;   // a damaged database ends the run; the open transaction is rolled back
      unavailable.insert(r.DBFile());
      win::DebugLine(QStringLiteral("***Delete: %1 is busy, left unchanged").arg(r.DBFile()));
      notDeleted += int(pending.size());
      pending.clear();
    }
    if (!STOP_NOW)
      for (int i : rows)
        if (!handled[static_cast<std::size_t>(i)]) {
          ++notDeleted;
          Done(i);
        }
    for (int i : pending) {
      ++ic.Stat_DeletedDBEntries;
      ++ic.Stat_DeletedTreeObjects_forWartungsScan;
      ic.Stat_DeletedBytes += items.at(i).Record.Size;
      Published(items.at(i));
    }
  }

  void TableItem(int index) {
    const TICDeleteRef& item = items.at(index);
    const char* table = WholeTableOf(item.Record.DBTable());
    if (!table)
      win::DebugLine(QStringLiteral("***Delete: table %1 is not a trace table").arg(item.Record.DBTable()));
    bool emptied = false;
    if (table && Available(item.Record.DBFile())) {
      emptied = ic.Empty_Table(item.Record.DBFile(), table);
      if (emptied)
        Published(item);
      else
        unavailable.insert(item.Record.DBFile());
    }
    if (!emptied)
      ++notDeleted;
    Done(index);
  }

  void Run() {
    for (int i = 0; i < items.size(); ++i) {
      if (!handled[static_cast<std::size_t>(i)]) {
        const TInternetCleaner2NodeData& d = items.at(i).Record;
        switch (ItemKindOf(d)) {
          case TICItemKind::File:
            DeleteFileItems(i);
            break;
          case TICItemKind::Row:
            if (attempted.count(GroupKey{d.Browser, d.ObjectType, d.DBTable(), d.DBFile()}))
              Done(i);
            else
              RowPass(i);
            break;
          case TICItemKind::Table:
            TableItem(i);
            break;
          default:
            Done(i);
            break;
        }
      }
      if (STOP_NOW)
        break;
    }
  }
};

bool TInternetCleaner2::Delete_SQLiteTable(const QString& dbFile, const QString& table) {
  const char* name = WholeTableOf(table);
  if (!name) {
    win::DebugLine(QStringLiteral("***Delete: table %1 is not a trace table").arg(table));
    return false;
  }
  if (!win::FileExists(dbFile) || ::IsFileLocked(dbFile))
    return false;
  return Empty_Table(dbFile, name);
}

bool TInternetCleaner2::Empty_Table(const QString& dbFile, const char* table) {
  try {
    TSQLiteDatabase db(dbFile);
    db.BeginTransaction();
    if (qstrcmp(table, "moz_annos") == 0)
      web_history::EmptyFirefoxAnnotations(db);   // a downloaded file's address goes with its download
    else
      db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
    if (qstrcmp(table, "moz_historyvisits") == 0)
      web_history::ClearFirefox(db);
    db.Commit();
  } catch (const ESQLiteException& e) {
    if (!e.IsBusy())
      throw;
    win::DebugLine(QStringLiteral("***Delete: %1 is busy, left unchanged").arg(dbFile));
    return false;
  }
  ++Stat_DeletedDBEntries;
  ++Stat_DeletedTreeObjects_forWartungsScan;
  return true;
}

template <class Visit>
void TInternetCleaner2::Walk_Checked(VNode start, TBrowserType browser, TObjectType kind, Visit&& visit) const {
  if (!fTree)
    return;
  // With a start node only its subtree: the node after it (its next sibling, or the next
  // sibling of its nearest ancestor that has one) ends the walk.
  VNode end;
  if (start)
    for (VNode up = start; up && !end; up = fTree->GetParent(up))
      end = fTree->GetNextSibling(up);
  for (VNode n = start ? fTree->GetFirstChild(start) : fTree->GetFirst(); n && n != end; n = fTree->GetNext(n)) {
    const auto* d = fTree->GetNodeData<TInternetCleaner2NodeData>(n);
    if (!d || d->IsHeader || d->Deleted || !VTreeStore::IsChecked(fTree->CheckState(n)))
      continue;
    if ((browser != bt_Any && d->Browser != browser) || (kind != bo_Any && d->ObjectType != kind))
      continue;
    visit(n, *d);
  }
}

QList<TICDeleteItem> TInternetCleaner2::Collect_Checked_Items(VNode start, TBrowserType browser,
                                                              TObjectType kind) const {
  QList<TICDeleteItem> items;
  Walk_Checked(start, browser, kind,
               [&](VNode n, const TInternetCleaner2NodeData& d) { items.append(TICDeleteItem{n, d}); });
  return items;
}

int TInternetCleaner2::Run_Delete(const TICDeleteRefs& items) {
  const ProcessScope processes(*this);
  TICDeletePass pass(*this, items);
  pass.Run();
  if (pass.notDeleted > 0) {
    Stat_NotDeleted += std::uint32_t(pass.notDeleted);
    win::DebugLine(QStringLiteral("***Delete incomplete: %1 of %2 items were not deleted")
                       .arg(pass.notDeleted)
                       .arg(items.size()));
  }
  return pass.filesDeleted;
}

int TInternetCleaner2::DeleteChecked(const QList<TICDeleteItem>& items) {
  TICDeleteRefs refs(static_cast<std::size_t>(items.size()));
  for (const TICDeleteItem& item : items)
    refs.Add(item.Node, item.Record);
  return Run_Delete(refs);
}

int TInternetCleaner2::DeleteChecked(VNode start, TBrowserType browser, TObjectType kind) {
  std::size_t n = 0;
  Walk_Checked(start, browser, kind, [&](VNode, const TInternetCleaner2NodeData&) { ++n; });
  TICDeleteRefs refs(n);
  Walk_Checked(start, browser, kind, [&](VNode node, const TInternetCleaner2NodeData& d) { refs.Add(node, d); });
  return Run_Delete(refs);
}

void TInternetCleaner2::MoveDeletedNodes(VTreeStore& resultTree, VTreeStore& deletedTree) {
  MoveDeletedNodes(resultTree, deletedTree, resultTree.GetFirst(), std::chrono::steady_clock::time_point::max());
}

VNode TInternetCleaner2::MoveDeletedNodes(VTreeStore& resultTree, VTreeStore& deletedTree, VNode from,
                                          std::chrono::steady_clock::time_point deadline) {
  // Items come in runs under one header: the deleted tree's header is looked up once per run.
  TBrowserType lastBrowser = bt_Any;
  TObjectType lastCategory = bo_Any;
  VNode header;
  int sinceClockRead = 0;
  VNode n = from;
  while (n) {
    // The clock is read every few nodes only: a move costs about a microsecond.
    if (++sinceClockRead == 256) {
      sinceClockRead = 0;
      if (std::chrono::steady_clock::now() >= deadline)
        break;
    }
    const auto* d = resultTree.GetNodeData<TInternetCleaner2NodeData>(n);
    if (!d || !d->Deleted) {
      n = resultTree.GetNext(n);
      continue;
    }
    // The node that follows it once its subtree is gone.
    VNode next = resultTree.GetNextSibling(n);
    for (VNode up = resultTree.GetParent(n); !next && up; up = resultTree.GetParent(up))
      next = resultTree.GetNextSibling(up);

    const TObjectType category = HeaderCategory(d->ObjectType);
    if (!deletedTree.IsValid(header) || d->Browser != lastBrowser || category != lastCategory) {
      header = Find_RootNode_ForBrowser(deletedTree, d->Browser, category);
      lastBrowser = d->Browser;
      lastCategory = category;
    }
    const VNode copy = deletedTree.AddChild(header);
    auto* target = deletedTree.GetNodeData<TInternetCleaner2NodeData>(copy);
    *target = *d;
    target->Deleted = false;
    resultTree.DeleteNode(n);
    n = next;
  }
  return n;
}
