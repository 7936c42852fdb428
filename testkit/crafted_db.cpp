#include "testkit/crafted_db.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace testkit {

namespace {

void PutBe32(QByteArray& out, quint32 v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(char((v >> shift) & 0xff));
}

}  // namespace

QByteArray SuperJournalRecord(const QByteArray& superJournal, int pageSize) {
  QByteArray out;
  PutBe32(out, quint32(0x40000000 / pageSize + 1));
  out.append(superJournal);
  quint32 sum = 0;
  for (char c : superJournal)
    sum += quint32(qint32(static_cast<signed char>(c)));
  PutBe32(out, quint32(superJournal.size()));
  PutBe32(out, sum);
  out.append("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  return out;
}

bool WriteSuperJournal(const QString& journal, const QByteArray& superJournal, const QByteArray& body) {
  QFile f(journal);
  if (body.isNull()) {
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
      return false;
  } else if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size()) {
    return false;
  }
  const QByteArray record = SuperJournalRecord(superJournal);
  return f.write(record) == record.size();
}

bool MakeSparse(const QString& path, qint64 bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = ::ftruncate(fd, off_t(bytes)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace testkit
