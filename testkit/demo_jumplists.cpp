#include "testkit/demo_jumplists.h"

#include "testkit/compound_file.h"
#include "testkit/demo_system.h"
#include "testkit/lnk_builder.h"

#include <QDir>
#include <QFile>

namespace testkit {
namespace {

// 2024-03-01 09:00 UTC plus `minutes`.
std::uint64_t March(int minutes) { return 133537572000000000ull + std::uint64_t(minutes) * 600000000ull; }

DestListEntry At(const QString& path, std::uint32_t count, int minutes) {
  DestListEntry e;
  e.path = path;
  e.count = count;
  e.floatCount = float(count);
  e.fileTime = March(minutes);
  return e;
}

bool WriteLink(const QString& host, const QString& target) {
  LnkSpec desc;
  const qsizetype slash = target.lastIndexOf(u'\\');
  desc.localBasePath = target.left(slash + 1);
  desc.commonPathSuffix = target.mid(slash + 1);
  desc.idList = IdListForPath(target);
  QFile f(host);
  return f.open(QIODevice::WriteOnly) && f.write(BuildLnk(desc)) > 0;
}

// The second account: a Notepad list and two Recent links of its own, one of them to a file
// no list names.
bool BuildSecondAccount(const QString& root) {
  if (DemoAccounts().size() < 2)
    return true;
  const QString user = DemoAccounts().at(1).name;
  const QString home = QStringLiteral("C:\\Users\\") + user + u'\\';
  const QString recent = root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Recent");
  const QString folder = recent + QStringLiteral("/AutomaticDestinations/");
  QDir().mkpath(folder);
  return WriteJumpListFile(folder + QStringLiteral("9b9cdc69c1c24e2b.automaticDestinations-ms"), 4,
                           {At(home + QStringLiteral("Documents\\letter.txt"), 2, 70)}) &&
         WriteLink(recent + QStringLiteral("/letter.txt.lnk"), home + QStringLiteral("Documents\\letter.txt")) &&
         WriteLink(recent + QStringLiteral("/song.mp3.lnk"), home + QStringLiteral("Music\\song.mp3"));
}

}  // namespace

bool BuildDemoJumpLists(const QString& root, QString* error) {
  const QString user = DemoAccounts().first().name;
  const QString home = QStringLiteral("C:\\Users\\") + user + u'\\';
  const QString recent = root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Recent");
  const QString folder = recent + QStringLiteral("/AutomaticDestinations/");
  QDir().mkpath(folder);
  DestListEntry notes = At(home + QStringLiteral("Documents\\notes.txt"), 0, 40);
  notes.floatCount = 3.0f;
  const bool ok =
      WriteJumpListFile(folder + QStringLiteral("012dc1ea8e34b5a6.automaticDestinations-ms"), 4,
                        {At(home + QStringLiteral("Pictures\\holiday.png"), 4, 30),
                         At(home + QStringLiteral("Pictures"), 1, 31)}) &&
      WriteJumpListFile(folder + QStringLiteral("a61657a5e5dfbdc.automaticDestinations-ms"), 1, {notes}) &&
      WriteJumpListFile(folder + QStringLiteral("1b4dd67f29cb1962.automaticDestinations-ms"), 4,
                        {At(QStringLiteral("D:\\Projects\\budget.xlsx"), 2, 50)}) &&
      WriteJumpListFile(folder + QStringLiteral("5f7b5f1e01b83767.automaticDestinations-ms"), 4,
                        {At(home + QStringLiteral("Pictures\\holiday.png"), 6, 60),
                         At(home + QStringLiteral("Downloads"), 3, 61)}) &&
      WriteLink(recent + QStringLiteral("/plan.txt.lnk"), home + QStringLiteral("Documents\\plan.txt")) &&
      WriteLink(recent + QStringLiteral("/holiday.png.lnk"), home + QStringLiteral("Pictures\\holiday.png")) &&
      BuildSecondAccount(root);
  if (!ok && error)
    *error = QStringLiteral("cannot write the demo jump lists");
  return ok;
}

}  // namespace testkit
