#pragma once
// Shared pieces of the activity tests: the demo system as the machine (run by Alex), event
// logs written as real EVTX files into its winevt folder, and the items a source hands over.
#include "testkit/evtx_writer.h"
#include "testkit/registry_fixture.h"
#include "windows/nogui_Activity.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace activitytest {

struct ActivityMachineAccess {
  static testkit::DemoMachine*& Get();
};

// One demo system for all these suites (building it takes seconds); each test removes what it
// wrote and what of the demo's activity data it reads.
class ActivityMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Host path of a file below drive C: ("\"-separated relative path).
  QString Host(const QString& relative) const;
  // Writes <log>.evtx and checks it with evtxexport, which must read every record.
  void WriteLog(const QString& fileBase, const QList<testkit::EvtxEvent>& events) const;

  // Removes the three classic logs.
  void RemoveLogs() const;
  // Leaves the Prefetch folder there and empty.
  void EmptyPrefetch() const;

  static testkit::DemoMachine* machine_;
  friend struct ActivityMachineAccess;
};

// An item as a source hands it over.
TActivityNodeData Item(TActivity_Typ typ, const QString& fileName, const QString& path = {}, double time = 0);

// A context whose Add collects into `items`.
TActivitySourceContext Collect(std::vector<TActivityNodeData>& items);

testkit::EvtxEvent Event(std::uint16_t id, const QString& provider, const QStringList& data = {},
                         std::uint8_t level = 4);

// Runs evtxexport on a file; its exit code and the number of records it printed.
int EvtxExportRecords(const QString& hostPath, int* exitCode);

}  // namespace activitytest
