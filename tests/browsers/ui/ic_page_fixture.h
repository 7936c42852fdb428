#pragma once
// The internet-trace page on a copy of the demo system: the program folder with its
// translations and pictures, the options as the registry holds them, and links that record
// what a person at the keyboard would be asked.
#include "browsers/ui/FormIC.h"
#include "testkit/browser_data.h"
#include "tests/browsers/ic_fixture.h"
#include "tests/test_program.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace icpage {

// The demo system of the engine suites (built once per suite), copied for each test.
class ICPageTest : public ictest::DemoBrowsersSuite {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Links over the program's own defaults, with the questions answered by the test.
  TICPageLinks Links();
  std::unique_ptr<TForm_IC> MakePage();
  // Shows the page and waits for its first search to end.
  void ShowAndSearch(TForm_IC& page);
  // An option value of the registry (DWORD under the Options key).
  static void SetOption(const QString& name, std::uint32_t value);

  // The copy's host path of a file the builder wrote.
  QString Here(const QString& pristinePath) const;
  QString Root() const { return copy_.path(); }

  QTemporaryDir copy_;
  std::unique_ptr<TTestAppFolder> app_;
  QTemporaryDir reports_;   // the desktop user's documents folder

  // What the links saw.
  int navigationLocks = 0;
  int navigationUnlocks = 0;
  QList<TBrowserSet> asked;
  QList<TBrowserSet> ended;
  bool repeatAnswer = false;
  bool yesAnswer = true;
  QStringList opened;
  bool reportsOpen = true;    // a desktop user to open reports for is known
  bool opensReports = true;   // and a program opens them
  QStringList messages;       // the boxes shown
  QList<QStringList> saved;
  std::optional<QStringList> editedSites;
  QList<QPair<QString, qint64>> stats;
  std::function<void(bool enabled)> onNavigation;
};

VNode FindHeader(const VTreeStore& s, TBrowserType browser, TObjectType kind);
const TInternetCleaner2NodeData* RecOf(const VTreeStore& s, VNode n);
QList<VNode> ItemsOf(const VTreeStore& s);

}  // namespace icpage
