// JSON of the examined tree: nesting past the bound is refused (a crafted file nests without
// end), and many members parse in one pass, in their order.
#include "frame/lib/BoundedJson.h"
#include "testkit/hostile_files.h"

#include <gtest/gtest.h>

namespace {

TEST(BoundedJson, DepthIsBoundedAndMembersKeepTheirOrder) {
  const struct {
    QByteArray bytes;
    const char* what;
    const char* failure;   // null: parsed
  } cases[] = {
      {testkit::NestedJson(kJsonMaxDepth), "as deep as the bound", nullptr},
      {testkit::NestedJson(kJsonMaxDepth + 1), "one level deeper", "nested deeper than 200 levels"},
      {testkit::NestedJson(100000), "100,000 deep", "nested deeper than 200 levels"},
      {"{\"a\":" + testkit::NestedJson(100000, "{}") + "}", "100,000 deep inside an object", "nested deeper than 200 levels"},
      {testkit::NestedJson(100000).left(150000), "100,000 deep and cut off", "nested deeper than 200 levels"},
      {"", "empty", "not JSON or truncated"},
      {"{\"a\":1", "truncated", "not JSON or truncated"},
      {"{} {}", "two documents", "not JSON or truncated"},
      {"\xEF\xBB\xBF{\"a\":1}", "with a byte-order mark", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString why;
    const auto doc = ParseBoundedJson(c.bytes, &why);
    EXPECT_EQ(bool(doc), !c.failure);
    if (c.failure) {
      EXPECT_EQ(why.toStdString(), c.failure);
    }
  }

  // 200,000 members of one object, every one in its place.
  const auto wide = ParseBoundedJson(testkit::WideJsonObject(200000));
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->size(), 200000u);
  int i = 0;
  bool inOrder = true;
  for (const auto& [key, value] : wide->items()) {
    // Appended, not "m" + ...: GCC 12 at -O3 warns falsely on that form's insert.
    std::string expected(1, 'm');
    expected += std::to_string(i);
    inOrder = inOrder && key == expected && value == i;
    ++i;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(wide->find("m199999")->get<int>(), 199999);

  // A name given twice keeps its first place and its last value.
  const auto twice = ParseBoundedJson("{\"a\":1,\"b\":[true,null,{\"c\":\"x\"}],\"a\":2.5}");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->dump(), "{\"a\":2.5,\"b\":[true,null,{\"c\":\"x\"}]}");
}

}  // namespace
