// The browser data pages' filter (browser item, then user, then text) and their header, on a
// tree of web-sites rows.
#include "browsers/nogui_WebSites.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Five rows cover three browsers and two users. Each case filters by browser (-1 for any), then by
// exact user name, then by text looked for without regard to case in URL and title. BrowserCount
// counts the chosen browser's rows before the user and text filters, so Chrome with Sam counts 2
// but shows 1. The header adds the shown part only when rows are hidden: 5 of 5 gives "5 sites", 3
// of 5 gives "5 sites (3 shown)".
TEST(WebFilter, BrowserThenUserThenTextAndTheHeaderCountsTheBrowser) {
  VTreeStore tree;
  TWebSites sites(&tree, nullptr);
  struct R {
    TBrowser browser;
    const char* user;
    const char* url;
    const char* title;
  };
  const R rows[] = {{browser_Chrome, "Alex", "https://a.example/", "Alpha"},
                    {browser_Chrome, "Sam", "https://b.example/", "Beta"},
                    {browser_FireFox, "Alex", "https://c.example/news", "Gamma"},
                    {browser_FireFox, "Sam", "https://d.example/", "News of the day"},
                    {browser_EdgeChrome, "Alex", "https://e.example/", ""}};
  for (const R& r : rows) {
    auto* d = tree.GetNodeData<TWebSitesNodeData>(tree.AddChild());
    d->Browser = r.browser;
    d->UserName = QLatin1String(r.user);
    d->URL = QLatin1String(r.url);
    d->Title = QLatin1String(r.title);
  }
  // head and fields hand the filter, for each row, its head and the texts the search looks in (URL
  // and title).
  const auto head = [&](VNode n) { return sites.Head(n); };
  const auto fields = [&](VNode n) {
    const auto* d = tree.GetNodeData<TWebSitesNodeData>(n);
    return QStringList{d->URL, d->Title};
  };
  struct Case {
    int browser;
    const char* user;
    const char* text;
    QList<int> visible;   // row indices
    int browserCount;
    const char* header;
  };
  const Case cases[] = {
      {-1, "", "", {0, 1, 2, 3, 4}, 5, "5 sites"},
      {browser_Chrome, "", "", {0, 1}, 2, "2 sites"},
      {browser_Chrome, "Sam", "", {1}, 2, "2 sites (1 shown)"},
      {-1, "Alex", "", {0, 2, 4}, 5, "5 sites (3 shown)"},
      {-1, "", "NEWS", {2, 3}, 5, "5 sites (2 shown)"},
      {browser_FireFox, "Sam", "news", {3}, 2, "2 sites (1 shown)"},
      {browser_FireFox, "Alex", "beta", {}, 2, "2 sites (0 shown)"},
      {browser_ie, "", "", {}, 0, "0 sites"},
      {-1, "alex", "", {}, 5, "5 sites (0 shown)"},   // user names compare exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.browser << " " << c.user << " " << c.text);
    const TWebFilterCounts counts = Apply_WebFilter(tree, {c.browser, QLatin1String(c.user), QLatin1String(c.text)}, head, fields);
    QList<int> visible;
    int i = 0;
    // Indices count siblings in tree order, which is the order the rows were added above.
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n), ++i)
      if (tree.IsVisible(n))
        visible << i;
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(counts.BrowserCount, c.browserCount);
    EXPECT_EQ(counts.Visible, int(c.visible.size()));
    // The placeholder in any case, the filtered part only when rows are hidden.
    EXPECT_EQ(WebHeaderText(QStringLiteral("%1 sites"), QStringLiteral("%1 shown"), counts).toStdString(), c.header);
  }
  // When nothing is hidden only the first pattern is used, and each %1 in it gets the count: "%1
  // of %1" with {3, 3} gives "3 of 3".
  EXPECT_EQ(WebHeaderText(QStringLiteral("%1 of %1"), QStringLiteral("x"), {3, 3}), QStringLiteral("3 of 3"));
}

}  // namespace
