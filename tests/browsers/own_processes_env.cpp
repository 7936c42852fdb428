// The browser tests look for running browsers; on a shared machine other test programs start
// processes named like browsers. These tests see only the processes they started themselves.
#include "platform/win/tlhelp32.h"

#include <gtest/gtest.h>

namespace {

class OwnProcessesOnly final : public ::testing::Environment {
 public:
  void SetUp() override { win::SetProcessSnapshotsOwnTreeOnly(true); }
  void TearDown() override { win::SetProcessSnapshotsOwnTreeOnly(false); }
};

[[maybe_unused]] ::testing::Environment* const kOwnProcessesOnly =
    ::testing::AddGlobalTestEnvironment(new OwnProcessesOnly);

}  // namespace
