#pragma once
// Another process holding a file, as a running browser or a database program holds it: for the
// in-use checks of the file layer and the engines.
#include <QProcess>
#include <QString>

#include <sys/types.h>

namespace testkit {

// fcntl record locks are what SQLite and the browsers take; flock locks are a separate kind on Linux.
enum class LockStyle { Record, WholeFile };

// A child process holding a write lock on the whole file until destroyed.
class FileLockHolder final {
 public:
  // Returns once the child holds the lock (ok()) or could not take it.
  explicit FileLockHolder(const QString& hostPath, LockStyle style = LockStyle::Record);
  ~FileLockHolder();  // the child lets go and is reaped
  FileLockHolder(const FileLockHolder&) = delete;
  FileLockHolder& operator=(const FileLockHolder&) = delete;
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// The sqlite3 program holding a database in an exclusive transaction; ok() once its lock is
// visible from here.
class DatabaseHolder final {
 public:
  explicit DatabaseHolder(const QString& hostPath);
  ~DatabaseHolder();
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;
  bool ok() const { return ok_; }

 private:
  QProcess process_;
  bool ok_ = false;
};

}  // namespace testkit
