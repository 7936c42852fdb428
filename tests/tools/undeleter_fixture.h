#pragma once
// What the undeleter tests share: file contents, a Zone.Identifier stream and the boxes shown.
#include "frame/lib/RunFlags.h"
#include "testkit/ntfs_image.h"
#include "tools/nogui_Undeleter.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace undeleter_test {

inline QByteArray Bytes(int size, quint32 seed) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator g(seed);
  for (char& c : b)
    c = char(g.generate());
  return b;
}

inline const QByteArray kZone("[ZoneTransfer]\r\nZoneId=3\r\n");

struct Box {
  QString text;
  TUndeleterBox icon;
};

// A suite over one NTFS image, built before its first test from the suite's entries.
class NtfsImageTest : public ::testing::Test {
 protected:
  static void Build(const QList<testkit::NtfsEntry>& entries) {
    volume_ = new testkit::NtfsMount(16);
    built_ = testkit::BuildNtfsImage(*volume_, entries);
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  void SetUp() override {
    if (!built_)
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    STOP_NOW = false;
  }
  void TearDown() override { STOP_NOW = false; }

  static inline testkit::NtfsMount* volume_ = nullptr;
  static inline bool built_ = false;
};

}  // namespace undeleter_test
