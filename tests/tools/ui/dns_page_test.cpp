// The DNS page on the demo system, worked as a new user would: the names its DNS client log
// recorded with the hosts file's rows, the status lines, Clear disabled with its reason, the
// search in the grouped and (from 500 rows on) the flat list; clearing through a stand-in for a
// running Windows' cache, which cannot exist here.
#include "browsers/ui/FormBrowsersOpen.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "testkit/demo_dns.h"
#include "testkit/registry_fixture.h"
#include "tests/test_program.h"
#include "tools/ui/FormDNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A running Windows' cache: rows until cleared; a clear can be made to fail.
class TCacheStandIn final : public TDNSSource {
 public:
  TDNSRead Read(const std::function<bool()>&) override {
    TDNSRead r;
    if (!cleared)
      r.Cache = {{QStringLiteral("www.example.com"), QStringLiteral("www.example.com"), QStringLiteral("A"),
                  QStringLiteral("192.0.2.1"), {}, false}};
    return r;
  }
  QString ClearRefusal() const override { return {}; }
  bool Clear(QString* error) override {
    ++clears;
    if (!failure.isEmpty()) {
      *error = failure;
      return false;
    }
    cleared = true;
    return true;
  }
  QString Note() const override { return {}; }
  bool cleared = false;
  int clears = 0;
  QString failure;
};

// A read that lasts until it is let go.
class THeldSource final : public TDNSSource {
 public:
  TDNSRead Read(const std::function<bool()>& stop) override {
    reading = true;
    while (!release && !stop())
      QThread::msleep(5);
    return {};
  }
  QString ClearRefusal() const override { return QStringLiteral("-"); }
  bool Clear(QString*) override { return false; }
  QString Note() const override { return {}; }
  std::atomic<bool> reading{false}, release{false};
};

class DNSPage : public TMachineSuite<testkit::DemoMachine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_->ok());
    program_ = std::make_unique<TTestProgram>();
    Form_Options->CheckBox_Other_Info_DNS->setChecked(false);
    ASSERT_TRUE(testkit::WriteDnsClientLog(machine_->root(), testkit::DemoDnsEvents()));
    QFile hosts(HostsPath());
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    hosts_ = hosts.readAll();
  }
  void TearDown() override {
    WriteHosts(hosts_);
    program_.reset();
  }
  static QString HostsPath() { return machine_->root() + QStringLiteral("/Windows/System32/drivers/etc/hosts"); }
  static void WriteHosts(const QByteArray& text) {
    QFile f(HostsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  static void Ready(TForm_DNS& page) {
    QTRY_VERIFY_WITH_TIMEOUT(!page.IsBusy() && page.Label_Total->text() != MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT, 20000);
  }
  static void Open(TForm_DNS& page) {
    page.resize(1000, 640);
    page.show();
    Ready(page);
  }
  // The visible rows: "[header]" for a group, "  name type data" below it.
  static QStringList Shown(TForm_DNS& page) {
    QStringList out;
    const VTreeStore& s = page.ListView_DNS->Store();
    s.ForEach([&](VNode n) {
      if (!s.IsVisible(n) || (s.GetParent(n) && !s.IsVisible(s.GetParent(n))))
        return;
      const TDNSNodeData* d = page.Row(n);
      out << (d->IsGroup ? QStringLiteral("[") + d->Header + QLatin1Char(']')
                         : QStringLiteral("  ") + d->Row.Name + QLatin1Char(' ') + d->Row.Type + QLatin1Char(' ') + d->Row.Data);
    });
    return out;
  }
  std::unique_ptr<TTestProgram> program_;
  QByteArray hosts_;
};

TEST_F(DNSPage, LogNamesHostsRowsStatusClearDisabledAndSearch) {
  WriteHosts("# blocked\r\n0.0.0.0 ads.example\r\n0.0.0.0 track.example\r\n");
  TForm_DNS page;
  Open(page);
  ASSERT_TRUE(page.Grouped());
  EXPECT_EQ(Shown(page), (QStringList{"[www.example.com]", "  www.example.com CNAME www.example.com.cdn.example.net",
                                      "  www.example.com.cdn.example.net A 93.184.216.34",
                                      "  www.example.com.cdn.example.net AAAA 2606:2800:220:1:248:1893:25c8:1946",
                                      "[mail.example.org]", "  mail.example.org A 192.0.2.26", "[news.example.net]",
                                      "  news.example.net A 198.51.100.7", "  news.example.net A 198.51.100.8", "[Hosts file]",
                                      "  ads.example - 0.0.0.0", "  track.example - 0.0.0.0"}));
  EXPECT_EQ(page.Label_Total->text(), QStringLiteral("8 entries in the DNS cache ; 2 of them from the hosts file"));
  EXPECT_TRUE(page.Label_Source->isVisible());
  EXPECT_EQ(page.Label_Source->text(), MESSAGE_DNS_TREE_NOTE);
  EXPECT_TRUE(page.ToskButton_Refresh->isEnabled());
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());
  EXPECT_EQ(page.ToskButton_Delete->toolTip(), MESSAGE_DNS_CLEAR_NOT_HERE);

  // The search hides rows and the groups left empty; the status counts the shown rows.
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("MAIL"));
  EXPECT_EQ(Shown(page), (QStringList{"[mail.example.org]", "  mail.example.org A 192.0.2.26"}));
  EXPECT_EQ(page.Label_Total->text(), QStringLiteral("8 entries in the DNS cache ; 2 of them from the hosts file (1 shown)"));
  page.CurvyEdit_Filter->setText(QStringLiteral("hosts"));   // the group's caption is the hosts rows' entry
  EXPECT_EQ(page.VisibleRowCount(), 2);
  page.CurvyEdit_Filter->setText(QStringLiteral("no such name"));
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.ListView_DNS->isVisible());
  page.CurvyEdit_Filter->clear();
  EXPECT_FALSE(page.Panel_NothingFound->isVisible());

  // Refresh reads again: a log gone leaves the hosts rows, and the note says the log was off.
  ASSERT_TRUE(QFile::remove(testkit::DnsClientLogPath(machine_->root())));
  QTest::mouseClick(page.ToskButton_Refresh, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(Shown(page), (QStringList{"[Hosts file]", "  ads.example - 0.0.0.0", "  track.example - 0.0.0.0"}));
  EXPECT_EQ(page.Label_Source->text(), MESSAGE_DNS_TREE_NOTE + QLatin1Char(' ') + MESSAGE_DNS_LOG_OFF);

  // A damaged log is said in the status, and with nothing listed in the nothing-found panel.
  WriteHosts(hosts_);
  QFile log(testkit::DnsClientLogPath(machine_->root()));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(QByteArray(8192, '\x5a'));
  log.close();
  QTest::mouseClick(page.ToskButton_Refresh, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(page.Label_Total->text(), QStringLiteral("0 entries in the DNS cache - ") + MESSAGE_DNS_LOG_UNREADABLE);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_TRUE(page.HTMLabel_NothingFound->HTMLText().contains(MESSAGE_DNS_LOG_UNREADABLE));
}

TEST_F(DNSPage, FromFiveHundredRowsTheFlatListIsSearchedToo) {
  for (const int names : {499, 500}) {
    QList<testkit::EvtxEvent> events;
    for (int i = 0; i < names; ++i)
      events << testkit::DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:00Z"), QStringLiteral("n%1.example").arg(i), 1, 0,
                                           QStringLiteral("::ffff:192.0.2.%1;").arg(i % 250));
    ASSERT_TRUE(testkit::WriteDnsClientLog(machine_->root(), events));
    TForm_DNS page;
    Open(page);
    EXPECT_EQ(page.Grouped(), names < 500);
    EXPECT_EQ(page.RowCount(), names);
    QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("n42.example"));
    EXPECT_EQ(page.VisibleRowCount(), 1) << names;
    EXPECT_EQ(page.Label_Total->text(), QStringLiteral("%1 entries in the DNS cache (1 shown)").arg(names));
  }
}

TEST_F(DNSPage, ClearAsksWithNoAsDefaultThenClearsAndReadsAgain) {
  TForm_DNS page;
  auto owned = std::make_unique<TCacheStandIn>();
  TCacheStandIn* cache = owned.get();
  page.SetSource(std::move(owned));
  Open(page);
  ASSERT_EQ(page.RowCount(), 1);
  EXPECT_FALSE(page.Label_Source->isVisible());   // the cache itself needs no note
  ASSERT_TRUE(page.ToskButton_Delete->isEnabled());
  EXPECT_TRUE(page.ToskButton_Delete->toolTip().isEmpty());

  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kNo);
  boxes.Answer(TForm_YesNo::kYes);
  boxes.Answer(TForm_YesNo::kOk);   // the failure's box
  boxes.Answer(TForm_YesNo::kYes);
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  EXPECT_EQ(cache->clears, 0);
  EXPECT_EQ(page.RowCount(), 1);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, MESSAGE_DNS_SURETODELETE);
  EXPECT_TRUE(boxes.Shown()[0].question);

  // A clear that fails is said; the cache is read again.
  cache->failure = QStringLiteral("the <service> did not answer");
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  ASSERT_EQ(boxes.Shown().size(), 3u);
  EXPECT_TRUE(boxes.Shown()[2].text.contains(QStringLiteral("&lt;service&gt;")));
  EXPECT_EQ(page.RowCount(), 1);
  EXPECT_TRUE(page.ToskButton_Delete->isEnabled());

  cache->failure.clear();
  QTest::mouseClick(page.ToskButton_Delete, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(cache->clears, 2);
  EXPECT_EQ(page.RowCount(), 0);
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.ToskButton_Delete->isEnabled());
  EXPECT_TRUE(page.ToskButton_Refresh->isEnabled());
}

// Runs last in the suite: the box shows once per run.
TEST_F(DNSPage, FirstUseBoxOncePerRunWhileTheOptionIsOn) {
  Form_Options->CheckBox_Other_Info_DNS->setChecked(true);
  QStringList shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget());
    if (!box)
      return;
    shown << box->HTMLabel_Top->HTMLText();
    box->CheckBox1->setChecked(false);   // see it again: the option stays on
    QTest::mouseClick(box->Button_Ok, Qt::LeftButton);
  });
  watch.start(20);
  {
    TForm_DNS page;
    Open(page);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    EXPECT_EQ(shown[0], MESSAGEHTML_DNS_TUTORIAL);
  }
  EXPECT_TRUE(Form_Options->CheckBox_Other_Info_DNS->isChecked());
  TForm_DNS again;
  Open(again);
  QTest::qWait(400);
  EXPECT_EQ(shown.size(), 1);
}

// While a read runs the search animation stands in for the list, centred on the page also after
// a resize; the list comes back when the read is over.
TEST_F(DNSPage, TheAnimationShowsWhileAReadRunsAndStaysCentred) {
  TForm_DNS page;
  auto held = std::make_unique<THeldSource>();
  THeldSource* source = held.get();
  page.SetSource(std::move(held));
  // The page's event loop turns while the read runs: the looks are taken from inside it.
  bool seen = false;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!source->reading || seen)
      return;
    seen = true;
    EXPECT_TRUE(page.Image_Animation->isVisible());
    EXPECT_TRUE(page.Label_Animation->isVisible());
    EXPECT_EQ(page.Label_Animation->text(), MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
    EXPECT_FALSE(page.ListView_DNS->isVisible());
    for (const QSize size : {QSize(1000, 640), QSize(700, 900)}) {
      page.resize(size);
      QApplication::processEvents();
      EXPECT_EQ(page.Image_Animation->x(), (page.width() - page.Image_Animation->width()) / 2) << size.width();
      EXPECT_EQ(page.Image_Animation->y(), (page.height() - page.Image_Animation->height() - 30) / 2) << size.height();
      EXPECT_GT(page.Label_Animation->y(), page.Image_Animation->geometry().bottom());
    }
    source->release = true;
  });
  look.start();
  page.resize(1000, 640);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(seen, 20000);
  Ready(page);
  EXPECT_FALSE(page.Image_Animation->isVisible());
  EXPECT_FALSE(page.Label_Animation->isVisible());
}

}  // namespace
