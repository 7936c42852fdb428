// A clean stays clean: search, delete everything, search again on a copy of the demo system,
// once as the builder left it and once with Firefox killed after a commit that is only in the
// write-ahead log of places.sqlite. The second search finds nothing and leaves the folder tree
// as the delete left it.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/paths.h"
#include "tests/browsers/ui/ic_page_fixture.h"
#include "testkit/sqlite_crash.h"

#include <QDirIterator>
#include <QLabel>
#include <QSet>

namespace {

using namespace icpage;

// Every file and folder below the root, relative to it.
QSet<QString> TreeListing(const QString& root) {
  QSet<QString> out;
  for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    out.insert(it.next().mid(root.size()));
  return out;
}

class ICClean : public ICPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ICClean, SearchDeleteAllSearchFindsNothingAndLeavesNoFile) {
  const bool liveLog = GetParam();
  QString places;
  qint64 visits = 0;
  for (const testkit::BuiltTable& t : manifest_->tables)
    if (t.user == QLatin1String("Alex") && t.table == QLatin1String("moz_historyvisits") && places.isEmpty()) {
      places = Here(t.database);
      visits = t.rows;
    }
  ASSERT_FALSE(places.isEmpty());
  if (liveLog) {
    QString error;
    ASSERT_TRUE(testkit::LeaveCommittedWal(
        places,
        QStringLiteral("INSERT INTO moz_historyvisits(from_visit, place_id, visit_date, visit_type, source) "
                       "VALUES (0, 1, 1705900099000000, 1, 0)"),
        &error))
        << error.toStdString();
    ++visits;
  }

  auto page = MakePage();
  ShowAndSearch(*page);
  ASSERT_EQ(page->LastSearchOutcome, TICRunOutcome::Complete);
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  ASSERT_GT(ItemsOf(found).size(), 0);
  // The history count includes what only the log holds.
  bool counted = false;
  for (VNode n : ItemsOf(found)) {
    const auto* d = RecOf(found, n);
    if (d->DBTable() == QLatin1String("moz_historyvisits") &&
        d->DBFile().compare(win::WindowsPathFromHost(places), Qt::CaseInsensitive) == 0) {
      EXPECT_TRUE(d->PathText.startsWith(QString::number(visits) + QLatin1Char(' '))) << d->PathText.toStdString();
      counted = true;
    }
  }
  EXPECT_TRUE(counted);

  page->ToskButton_Delete->Click();
  ASSERT_EQ(page->LastDeleteOutcome, TICRunOutcome::Complete);
  EXPECT_FALSE(QFile::exists(places + QStringLiteral("-wal")));
  EXPECT_FALSE(QFile::exists(places + QStringLiteral("-shm")));
  const QSet<QString> afterDelete = TreeListing(Root());

  page->ToskButton_Search->Click();
  EXPECT_EQ(page->LastSearchOutcome, TICRunOutcome::Complete);
  for (VNode n : ItemsOf(found))
    ADD_FAILURE() << "found again: " << RecOf(found, n)->FullFileName().toStdString() << " "
                  << RecOf(found, n)->Name.toStdString();
  EXPECT_EQ(page->Label_Animation->text(), MESSAGEHTML_XVR_SEARCHDONE_IC_NOTHING);
  const QSet<QString> afterSearch = TreeListing(Root());
  for (const QString& f : afterSearch - afterDelete)
    ADD_FAILURE() << "left by the search: " << f.toStdString();
  for (const QString& f : afterDelete - afterSearch)
    ADD_FAILURE() << "gone during the search: " << f.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Profiles, ICClean, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "LiveLog" : "AsBuilt"; });

}  // namespace
