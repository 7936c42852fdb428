// The USB devices page on the demo system, worked as a new user would: categories with their
// counts, the storage and last-seen filters, the search by serial, and the details dialog.
#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "testkit/demo_usb.h"
#include "testkit/registry_fixture.h"
#include "tests/test_program.h"
#include "windows/ui/FormUSB.h"
#include "windows/ui/FormUSBDetails.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class USBPage : public TMachineSuite<testkit::DemoMachine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_->ok());
    program_ = std::make_unique<TTestProgram>();
    Form_Options->CheckBox_Other_Info_USB->setChecked(false);
  }
  void TearDown() override {
    program_.reset();
  }
  static void Ready(TForm_USB& page) {
    QTRY_VERIFY_WITH_TIMEOUT(!page.IsBusy() && page.Label_Total->text() != MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT, 20000);
  }
  // "caption (n)" of each category row and the device names below it, in the list's order.
  static QStringList Shown(TForm_USB& page) {
    QStringList out;
    const VTreeStore& s = page.VirtualDrawTree_USB->Store();
    for (VNode c = s.GetFirst(); c; c = s.GetNextSibling(c)) {
      if (!s.IsVisible(c))
        continue;
      const TUSBNodeData* d = page.Row(c);
      if (!d->IsCategory) {
        out << QStringLiteral("/") + d->Device.Name;
        continue;
      }
      out << USBCategoryCaption(d->Category) + QStringLiteral(" (%1)").arg(s.ChildCount(c));
      for (VNode n = s.GetFirstChild(c); n; n = s.GetNextSibling(n))
        if (s.IsVisible(n))
          out << QStringLiteral("  ") + page.Row(n)->Device.Name;
    }
    return out;
  }
  std::unique_ptr<TTestProgram> program_;
};

TEST_F(USBPage, CategoriesFiltersSearchAndDetails) {
  TForm_USB page;
  page.Now = [] { return QDateTime::fromSecsSinceEpoch(testkit::kDemoUsbNow, Qt::UTC); };
  page.resize(1000, 640);
  page.show();
  Ready(page);
  EXPECT_EQ(page.Label_Total->text(), QStringLiteral("7 USB devices"));
  // Empty categories are gone; each row counts its devices; the newest first within one.
  EXPECT_EQ(Shown(page), (QStringList{QStringLiteral("Input devices (2)"), QStringLiteral("  USB Keyboard"), QStringLiteral("  USB Optical Mouse"),
                                      QStringLiteral("Printers (1)"), QStringLiteral("  USB Printing Support"),
                                      QStringLiteral("Storage devices (1)"), QStringLiteral("  Kingfast TravelDrive USB Device"),
                                      QStringLiteral("USB hubs (1)"), QStringLiteral("  Generic USB Hub"),
                                      QStringLiteral("Other devices (1)"), QStringLiteral("  USB Composite Device"),
                                      QStringLiteral("Webcams (1)"), QStringLiteral("  HD Pro Webcam")}));

  // Last seen in 24 hours: the keyboard at 24 h 59 min stays, the mouse at 25 h goes.
  page.MenuItem_Filter_Last_24->trigger();
  Ready(page);
  EXPECT_EQ(Shown(page), (QStringList{QStringLiteral("Input devices (1)"), QStringLiteral("  USB Keyboard"),
                                      QStringLiteral("Storage devices (1)"), QStringLiteral("  Kingfast TravelDrive USB Device")}));
  page.MenuItem_Filter_last_72->trigger();
  Ready(page);
  EXPECT_EQ(page.DeviceCount(), 4);   // with the mouse and the webcam at 50 h
  page.MenuItem_Filter_Last_Ignore->trigger();
  Ready(page);

  // Storage only, through the bottom button, and back.
  QTest::mouseClick(page.ToskButton_Filter_ShowStorage, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(Shown(page), (QStringList{QStringLiteral("Storage devices (1)"), QStringLiteral("  Kingfast TravelDrive USB Device")}));
  EXPECT_TRUE(page.ToskButton_Filter_ShowAll->isVisible());
  QTest::mouseClick(page.ToskButton_Filter_ShowAll, Qt::LeftButton);
  Ready(page);
  EXPECT_EQ(page.DeviceCount(), 7);

  // Part of a serial: the device with its category row; the count counts devices only.
  QTest::keyClicks(page.CurvyEdit_Filter, QStringLiteral("12312"));
  EXPECT_EQ(Shown(page), (QStringList{QStringLiteral("Storage devices (1)"), QStringLiteral("  Kingfast TravelDrive USB Device")}));
  EXPECT_EQ(page.Label_Total->text(), QStringLiteral("7 USB devices (1 shown)"));
  page.CurvyEdit_Filter->setText(QStringLiteral("no such device"));
  EXPECT_TRUE(page.Panel_NothingFound->isVisible());
  EXPECT_FALSE(page.VirtualDrawTree_USB->isVisible());
  page.CurvyEdit_Filter->clear();
  EXPECT_FALSE(page.Panel_NothingFound->isVisible());

  // Details: disabled on a category row, the stick's records on its row.
  VTreeStore& s = page.VirtualDrawTree_USB->Store();
  const VNode storage = page.Find_CategoryNode(MESSAGE_USB_CLASS_08);
  ASSERT_TRUE(storage);
  QTest::mouseClick(page.VirtualDrawTree_USB->viewport(), Qt::LeftButton, {}, page.VirtualDrawTree_USB->GetDisplayRect(storage).center());
  EXPECT_FALSE(page.ToskButton_Details->isEnabled());
  const VNode stick = s.GetFirstChild(storage);
  QTest::mouseClick(page.VirtualDrawTree_USB->viewport(), Qt::LeftButton, {}, page.VirtualDrawTree_USB->GetDisplayRect(stick).center());
  ASSERT_TRUE(page.ToskButton_Details->isEnabled());
  QStringList seen;
  page.ShowDetails = [&](QDialog& d) {
    auto& details = static_cast<TForm_USBDetails&>(d);
    EXPECT_EQ(details.size(), QSize(640, 440));
    seen = {details.Label_Name->text(), details.Label_SN->text(), details.Label_VID->text(), details.Label_PID->text(),
            details.Label_BASECLASS->text(), details.Label_PROTOCOL->text(), details.Label_Drive->text(),
            details.Label_Volume->text(), details.Label_Users->text(), details.Label_ID->text()};
    EXPECT_FALSE(details.Label_Last->text().contains(MESSAGE_USB_TIME_FROM_KEY));
  };
  QTest::mouseClick(page.ToskButton_Details, Qt::LeftButton);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Kingfast TravelDrive USB Device"), QStringLiteral("4C530001231208115245"), QStringLiteral("0781"),
                               QStringLiteral("5581"), QStringLiteral("8"), QStringLiteral("80"), QStringLiteral("E:"), QStringLiteral("TRAVEL"),
                               QStringLiteral("Alex"), QStringLiteral("VID_0781&PID_5581\\4C530001231208115245")}));
  // A key time is labelled as such.
  const VNode input = page.Find_CategoryNode(MESSAGE_USB_CLASS_03);
  QString last;
  page.ShowDetails = [&](QDialog& d) { last = static_cast<TForm_USBDetails&>(d).Label_Last->text(); };
  QTest::mouseDClick(page.VirtualDrawTree_USB->viewport(), Qt::LeftButton, {},
                     page.VirtualDrawTree_USB->GetDisplayRect(s.GetFirstChild(input)).center());
  EXPECT_TRUE(last.endsWith(QStringLiteral("(") + MESSAGE_USB_TIME_FROM_KEY + QStringLiteral(")"))) << last.toStdString();
}

// The context menu: "Open folder" (off: a device has no folder), a separator, "Refresh"; the
// header counts one device in the singular.
TEST_F(USBPage, ContextMenuAndOneDevice) {
  TForm_USB page;
  const QList<QAction*> items = page.AdvPopupMenu_Downloads->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0], page.MenuItem_OpenDir);
  EXPECT_FALSE(page.MenuItem_OpenDir->isEnabled());
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2], page.MenuItem_Refresh);
  for (const char* language : {"de-de", "en-us"}) {
    UI_LanguageName = QString::fromLatin1(language);
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
    EXPECT_EQ(FormatMessageText(MESSAGE_USB_HEADER, {QStringLiteral("1")}),
              QString::fromUtf8(QByteArray(language) == "en-us" ? "1 USB device" : "1 USB-Gerät"));
  }
}

// Two visits (the page is made anew on each): the first-use box comes on the first only, also
// when its "do not show again" was unticked, which leaves the option on.
TEST_F(USBPage, FirstUseBoxComesOncePerRunAlsoWhenKeptOn) {
  TForm_USB::Forget_FirstUse_ForTests();
  Form_Options->CheckBox_Other_Info_USB->setChecked(true);
  QStringList shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<TForm_BrowsersOpen*>(QApplication::activeModalWidget());
    if (!box)
      return;
    shown << box->HTMLabel_Top->HTMLText();
    box->CheckBox1->setChecked(false);   // see it again
    QTest::mouseClick(box->Button_Ok, Qt::LeftButton);
  });
  watch.start(20);
  for (int visit = 0; visit < 2; ++visit) {
    TForm_USB page;
    page.resize(1000, 640);
    page.show();
    Ready(page);
    if (visit == 0)
      QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    else
      QTest::qWait(400);
  }
  EXPECT_EQ(shown, QStringList{MESSAGEHTML_USB_TUTORIAL});
  EXPECT_TRUE(Form_Options->CheckBox_Other_Info_USB->isChecked());
  TForm_USB::Forget_FirstUse_ForTests();
}

}  // namespace
