#include "testkit/file_lock.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

FileLockHolder::FileLockHolder(const QString& hostPath, LockStyle style) {
  const QByteArray path = hostPath.toLocal8Bit();
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0)
    return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls. It keeps none of our descriptors, so a file we
    // close is not held open by it.
    const int keepLow = std::min(ready[1], release[0]);
    const int keepHigh = std::max(ready[1], release[0]);
    ::close_range(3, unsigned(keepLow - 1), 0);
    if (keepHigh > keepLow + 1)
      ::close_range(unsigned(keepLow + 1), unsigned(keepHigh - 1), 0);
    ::close_range(unsigned(keepHigh + 1), ~0U, 0);
    const int fd = ::open(path.constData(), O_RDWR);
    bool held = false;
    if (fd >= 0 && style == LockStyle::WholeFile) {
      held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    } else if (fd >= 0) {
      struct flock lk {};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      held = ::fcntl(fd, F_SETLK, &lk) == 0;
    }
    const char ok = held ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char ok = '0';
  if (pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1')
    pid_ = pid;
  else if (pid > 0)
    ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
}

FileLockHolder::~FileLockHolder() {
  if (release_ >= 0)
    ::close(release_);  // the child reads end-of-file and exits
  if (pid_ > 0)
    ::waitpid(pid_, nullptr, 0);
}

DatabaseHolder::DatabaseHolder(const QString& hostPath) {
  process_.start(QStringLiteral("sqlite3"), {hostPath});
  if (!process_.waitForStarted(5000))
    return;
  process_.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n");
  process_.waitForBytesWritten(5000);
  QElapsedTimer t;
  t.start();
  // The count comes back once BEGIN EXCLUSIVE holds: before that a reader may still get in, and
  // one read of the database would see it open and the next one locked.
  while (t.elapsed() < 5000 && !process_.canReadLine())
    process_.waitForReadyRead(50);
  if (!process_.canReadLine())
    return;
  // Wait until the lock is visible from here.
  while (t.elapsed() < 5000) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const int fd = ::open(hostPath.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    if (fd >= 0)
      ::close(fd);
    if (locked) {
      ok_ = true;
      return;
    }
    QThread::msleep(10);
  }
}

DatabaseHolder::~DatabaseHolder() {
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000))
    process_.kill();
  process_.waitForFinished(1000);
}

}  // namespace testkit
