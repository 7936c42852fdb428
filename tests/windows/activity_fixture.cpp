#include "activity_fixture.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "platform/win/wow64fs.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QFile>

#include <QProcess>

namespace activitytest {

testkit::DemoMachine* ActivityMachine::machine_ = nullptr;

namespace {
// One machine for every activity suite of the program, freed when the tests end.
class MachineEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override {
    delete ActivityMachineAccess::Get();
    ActivityMachineAccess::Get() = nullptr;
  }
};
}  // namespace

testkit::DemoMachine*& ActivityMachineAccess::Get() { return ActivityMachine::machine_; }

void ActivityMachine::SetUpTestSuite() {
  if (machine_)
    return;
  machine_ = new testkit::DemoMachine();
  ::testing::AddGlobalTestEnvironment(new MachineEnvironment);
}

void ActivityMachine::TearDownTestSuite() {}

void ActivityMachine::SetUp() {
  ASSERT_TRUE(machine_ && machine_->ok());
  // The machine again: a suite with a demo system of its own leaves none (or its own) behind.
  win::RegCloseAll();
  win::SetMachine(testkit::DemoMachineSettings(machine_->root(), {}, QStringLiteral("Alex")));
  Reg_Initialize();
  InitAppTools2();
  ConsoleUserSid.clear();
  PROGRAM_IS_CLOSING = false;
  RemoveLogs();   // each test writes the logs and prefetch files it reads
  EmptyPrefetch();
}

void ActivityMachine::TearDown() {
  RemoveLogs();
  EmptyPrefetch();
  Reg_Use64BitView = false;
  ConsoleUserSid.clear();
  PROGRAM_IS_CLOSING = false;
}

QString ActivityMachine::Host(const QString& relative) const {
  // The real System32, as the event-log service sees it.
  PVOID saved = nullptr;
  const bool off = Wow64DisableWow64FsRedirection(&saved);
  const QString host = win::HostPathFromWindows(QStringLiteral("C:\\") + relative);
  if (off)
    Wow64RevertWow64FsRedirection(saved);
  // Never an empty path: QDir("").removeRecursively() would empty the working folder.
  if (host.isEmpty()) {
    ADD_FAILURE() << "no drive C: for " << relative.toStdString();
    return QStringLiteral("/nonexistent/qx-no-machine");
  }
  return host;
}

void ActivityMachine::RemoveLogs() const {
  for (const char* log : {"System", "Security", "Application"})
    QFile::remove(Host(QStringLiteral("Windows\\System32\\winevt\\Logs\\") + log + QStringLiteral(".evtx")));
}

void ActivityMachine::EmptyPrefetch() const {
  const QString folder = Host(QStringLiteral("Windows\\Prefetch"));
  // Never a folder outside the demo system (an empty path would be the working folder).
  ASSERT_TRUE(!machine_->root().isEmpty() && folder.startsWith(machine_->root() + u'/')) << folder.toStdString();
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
}

void ActivityMachine::WriteLog(const QString& fileBase, const QList<testkit::EvtxEvent>& events) const {
  const QString path = Host(QStringLiteral("Windows\\System32\\winevt\\Logs\\") + fileBase + QStringLiteral(".evtx"));
  ASSERT_FALSE(path.isEmpty());
  ASSERT_TRUE(testkit::WriteEvtx(path, events));
  int exitCode = -1;
  EXPECT_EQ(EvtxExportRecords(path, &exitCode), events.size()) << path.toStdString();
  EXPECT_EQ(exitCode, 0);
}

TActivitySourceContext Collect(std::vector<TActivityNodeData>& items) {
  TActivitySourceContext ctx;
  ctx.Add = [&items](TActivityNodeData&& d) { items.push_back(std::move(d)); };
  return ctx;
}

testkit::EvtxEvent Event(std::uint16_t id, const QString& provider, const QStringList& data, std::uint8_t level) {
  testkit::EvtxEvent e;
  e.EventId = id;
  e.Provider = provider;
  e.Level = level;
  e.Data = data;
  e.FileTime = testkit::FileTimeFromIso(QStringLiteral("2024-03-01T08:15:00Z"));
  return e;
}

int EvtxExportRecords(const QString& hostPath, int* exitCode) {
  QProcess p;
  p.start(QStringLiteral("evtxexport"), {hostPath});
  if (!p.waitForFinished(20000)) {
    *exitCode = -1;
    return -1;
  }
  *exitCode = p.exitCode();
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  return int(out.count(QLatin1String("Event number")));
}

TActivityNodeData Item(TActivity_Typ typ, const QString& fileName, const QString& path, double time) {
  TActivityNodeData d;
  d.Typ = typ;
  d.FileName = fileName;
  d.Path = path;
  d.Time = time;
  return d;
}

}  // namespace activitytest
