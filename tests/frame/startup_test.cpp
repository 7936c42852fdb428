#include "testkit/demo_system.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program refuses machine settings that name no usable Windows system, naming the path.
TEST(Startup, BadSystemFolderIsRefusedWithItsPath) {
  QTemporaryDir dir;
  const QString missing = dir.path() + QStringLiteral("/missing");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUINTREL_SYSTEM_DRIVE"), missing);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QX_BINARY_DIR "/frame/quintrel"), {});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(missing));
}

}  // namespace
