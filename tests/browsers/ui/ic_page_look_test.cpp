// What the internet-trace page shows beside its texts: the trusted-sites button's tool tip and
// the context menu's pictures, each the strip cell made for what the item does.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/ToskButton2.h"
#include "tests/browsers/ui/ic_page_fixture.h"

#include <QAction>
#include <QImage>
#include <QMenu>

namespace {

using namespace icpage;

class ICPageLook : public ICPageTest {};

TEST_F(ICPageLook, TheTrustedSitesButtonHasItsToolTip) {
  auto page = MakePage();
  const TToolTip* tip = nullptr;
  for (const TToolTip& t : ToolTips_CreateInstance()->Items())
    if (t.ParentClassName == QLatin1String("TForm_IC") && t.ControlName == QLatin1String("ToskButton_Options_SafeWebSites"))
      tip = &t;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->Text, MESSAGEHTML_TOOLTIPS_IC_SAFECOOKIES);
  EXPECT_FALSE(tip->Text.isEmpty());
  EXPECT_EQ(tip->Caption, page->ToskButton_Options_SafeWebSites->Caption());
}

TEST_F(ICPageLook, EveryMenuItemShowsThePictureOfWhatItDoes) {
  auto page = MakePage();
  const auto cell = [](int index) {
    QImage icon;
    EXPECT_TRUE(StripeSkinner_Instance->CopyToPicture(16, icon, index, false, 1.0f));
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  // Strip cells (scripts/skingen/icons.tsv): 20 check box, 21 empty box, 124 cookie,
  // 13 chevron down, 45 save (export report).
  struct Case {
    QAction* item;
    QImage picture;
  };
  const Case cases[] = {
      {page->MenuItem_IC_MarkSelected, cell(20)},
      {page->MenuItem_IC_UnmarkSelected, cell(21)},
      {page->MenuItem_IC_MakeSafeCookies_ZV20, cell(124)},
      {page->MenuItem_ExpandAll, cell(13)},
      {page->MenuItem_CollapseAll, cell(13).mirrored(false, true)},
      {page->MenuItem_CheckAll, cell(20)},
      {page->MenuItem_UncheckAll, cell(21)},
      {page->MenuItem_Report_ZV27, cell(45)},
      {page->MenuItem_Report_Deleted, cell(45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item->objectName().toStdString());
    ASSERT_FALSE(c.picture.isNull());
    EXPECT_EQ(c.item->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), c.picture);
  }
  EXPECT_NE(cell(13), cell(13).mirrored(false, true));   // expanding and collapsing differ
}

}  // namespace
