#pragma once
// Shared pieces of the internet-trace engine tests: a Windows tree in a temporary folder
// mapped as drive C:, header trees like the page builds them, and real other processes that
// hold file locks.
#include "browsers/nogui_IC2.h"
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"
#include "testkit/file_lock.h"
#include "testkit/stand_in.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/types.h>

namespace ictest {

// The demo Windows system (with the demo users' browser data) as the machine, run by Alex;
// besides Alex: Sam, Public, Default and "Default User". STOP_NOW is clear before and after.
class ICMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "Users\Alice\x" -> host path below the drive folder ("\" separated).
  QString Host(const QString& relative) const;
  static QString Win(const QString& relative) { return QStringLiteral("C:\\") + relative; }
  void MakeDir(const QString& relative) const;
  void WriteFile(const QString& relative, const QByteArray& data = "x") const;
  QString Local(const QString& user = QStringLiteral("Alex")) const {
    return QStringLiteral("Users\\") + user + QStringLiteral("\\AppData\\Local\\");
  }
  QString Roaming(const QString& user = QStringLiteral("Alex")) const {
    return QStringLiteral("Users\\") + user + QStringLiteral("\\AppData\\Roaming\\");
  }

  QString Root() const { return dir_.path(); }

  QTemporaryDir dir_;
};

// Suites over the demo system's browsers: the system is built once per suite, with the
// manifest of every trace the builder wrote; tests work on copies of it.
class DemoBrowsersSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // True when the file lies in a profile the options switch off.
  static bool InDisabledProfile(const testkit::BuiltFile& f);

  static inline QTemporaryDir* pristine_ = nullptr;
  static inline testkit::BrowserDataManifest* manifest_ = nullptr;
};

// Browser headers with their six categories, as the page builds them before a search.
void BuildHeaders(VTreeStore& tree);
TInternetCleaner2NodeData* RecordOf(VTreeStore& tree, VNode n);
QList<VNode> Items(const VTreeStore& tree);   // non-header nodes in tree order
VNode ItemNamed(const VTreeStore& tree, const QString& name);

// Another process holding a file or a database, as a running browser holds its files.
using testkit::DatabaseHolder;
using testkit::FileLockHolder;

// A running "browser".
using testkit::StandInProcess;

}  // namespace ictest
