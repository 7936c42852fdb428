#pragma once
// Files beside a database as someone crafting a tree would leave them: a rollback journal that
// names a super-journal, and databases and logs far larger on paper than on disk.
#include <QByteArray>
#include <QString>

namespace testkit {

// The super-journal record SQLite writes at the end of a journal that takes part in a
// transaction over several databases: four bytes marking it (the number of the lock-byte page
// for `pageSize`), the super-journal's name, its length, the checksum of its bytes and the
// journal magic, all big-endian.
QByteArray SuperJournalRecord(const QByteArray& superJournal, int pageSize = 4096);

// Writes `journal` as `body` followed by the record naming `superJournal` (an existing journal
// keeps its bytes when `body` is null).
bool WriteSuperJournal(const QString& journal, const QByteArray& superJournal, const QByteArray& body = {});

// Extends the file to `bytes` without writing them: the rest is a hole.
bool MakeSparse(const QString& path, qint64 bytes);

}  // namespace testkit
