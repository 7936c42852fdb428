#include "frame/lib/nLang3.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

// A stand-in with the product's class name, as the glow button will have it.
class TAdvGlowButton : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

// Item controls of our own whose items the translation reaches through a registered adapter.
class TItemStrip : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QStringList items;
  QString headerFont;
};

class TAdvOfficeTabSet : public TItemStrip {
  Q_OBJECT
 public:
  using TItemStrip::TItemStrip;
};

namespace {

template <typename T>
T* Tagged(QObject* parent, const char* name, int tag = 1) {
  auto* c = new T();
  if constexpr (std::is_base_of_v<QWidget, T>)
    c->setParent(qobject_cast<QWidget*>(parent));
  else
    c->setParent(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setProperty("Tag", tag);
  return c;
}

QTabBar* TabBar(QWidget* form, const char* name, int tabs) {
  auto* bar = Tagged<QTabBar>(form, name);
  for (int i = 0; i < tabs; ++i)
    bar->addTab(QStringLiteral("design %1").arg(i));
  return bar;
}

QTreeView* Tree(QWidget* form, const char* name, int columns) {
  auto* tree = Tagged<QTreeView>(form, name);
  if (columns > 0) {
    auto* model = new QStandardItemModel(0, columns, tree);
    tree->setModel(model);
  }
  return tree;
}

QStringList Headers(const QTreeView* tree) {
  QStringList h;
  for (int i = 0; i < tree->model()->columnCount(); ++i)
    h << tree->model()->headerData(i, Qt::Horizontal).toString();
  return h;
}

TEST(LangForms, SetComponentsRules) {
  QWidget form;
  form.setObjectName(QStringLiteral("Form_T"));
  TLang lang;
  lang.Translation.SetLines({
      QStringLiteral("Form_T.Label_Untagged=translated"), QStringLiteral("Form_T.Label_Plain=Hallo%CRLFWelt"),
      QStringLiteral("Form_T.Label_Empty="), QStringLiteral("Form_T.Html_Label=<b>fett</b>"),
      QStringLiteral("Form_T.Tabs_One=Nur"), QStringLiteral("Form_T.Tabs_Two=Eins%CRLFZwei"),
      QStringLiteral("Form_T.Tree_NoColumns=Spalte"), QStringLiteral("Form_T.Tree_Columns=Name%CRLFGr\u00f6\u00dfe"),
      QStringLiteral("Form_T.List_Columns=A%CRLFB%CRLFC"), QStringLiteral("Form_T.Both=html wins"),
      QStringLiteral("Form_T.CaptionOnly=caption"), QStringLiteral("Form_T.Nothing=lost"),
      QStringLiteral("Form_T.Check_Inner=Innen"),
  });

  auto* untagged = Tagged<QLabel>(&form, "Label_Untagged", 0);
  untagged->setText(QStringLiteral("design"));
  auto* plain = Tagged<QLabel>(&form, "Label_Plain");
  auto* empty = Tagged<QLabel>(&form, "Label_Empty");
  empty->setText(QStringLiteral("design"));
  auto* missing = Tagged<QLabel>(&form, "Label_Missing");
  missing->setText(QStringLiteral("design"));
  auto* html = Tagged<THTMLabel>(&form, "Html_Label");
  auto* tabsOne = TabBar(&form, "Tabs_One", 3);
  auto* tabsTwo = TabBar(&form, "Tabs_Two", 3);
  auto* treeNone = Tree(&form, "Tree_NoColumns", 0);
  auto* tree = Tree(&form, "Tree_Columns", 2);
  auto* list = Tagged<QTreeWidget>(&form, "List_Columns");
  list->setColumnCount(2);
  auto* both = Tagged<QObject>(&form, "Both");
  both->setProperty("HTMLText", QString());
  both->setProperty("Caption", QStringLiteral("design"));
  auto* captionOnly = Tagged<QObject>(&form, "CaptionOnly");
  captionOnly->setProperty("Caption", QString());
  Tagged<QObject>(&form, "Nothing");
  auto* group = Tagged<QGroupBox>(&form, "Group", 0);
  auto* inner = Tagged<QCheckBox>(group, "Check_Inner");

  lang.Set_Components(QStringLiteral("Form_T"), &form);

  EXPECT_EQ(untagged->text(), QStringLiteral("design"));
  EXPECT_EQ(plain->text(), QStringLiteral("Hallo\nWelt"));  // Qt breaks lines with LF
  EXPECT_EQ(empty->text(), QStringLiteral("design"));
  EXPECT_EQ(missing->text(), QStringLiteral("design"));
  EXPECT_EQ(html->HTMLText(), QStringLiteral("<b>fett</b>"));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tabsOne->tabText(i), QStringLiteral("Nur"));
  EXPECT_EQ(tabsTwo->tabText(0), QStringLiteral("Eins"));
  EXPECT_EQ(tabsTwo->tabText(1), QStringLiteral("Zwei"));
  EXPECT_EQ(tabsTwo->tabText(2), QStringLiteral("Zwei"));
  EXPECT_EQ(treeNone->header()->font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(Headers(tree), (QStringList{QStringLiteral("Name"), QStringLiteral("Gr\u00f6\u00dfe")}));
  EXPECT_EQ(tree->header()->font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("A"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("B"));
  EXPECT_EQ(both->property("HTMLText").toString(), QStringLiteral("html wins"));
  EXPECT_EQ(both->property("Caption").toString(), QStringLiteral("design"));
  EXPECT_EQ(captionOnly->property("Caption").toString(), QStringLiteral("caption"));
  EXPECT_EQ(inner->text(), QStringLiteral("Innen"));  // owned components are walked too

  EXPECT_EQ(lang.MissingObjects, 2u);             // the tree without columns, the bare object
  EXPECT_EQ(lang.MissingItemsInTranslation, 2u);  // Label_Empty, Label_Missing
}

TEST(LangForms, RegisteredAdaptersServeOurItemControls) {
  static const auto items = [](const QObject* o) { return &static_cast<const TItemStrip*>(o)->items; };
  TItemTextsAdapter adapter{
      [](const QObject* o) { return int(items(o)->size()); },
      [](const QObject* o, int i) { return items(o)->at(i); },
      [](QObject* o, int i, const QString& t) { static_cast<TItemStrip*>(o)->items[i] = t; },
      [](QObject* o, const QString& family) { static_cast<TItemStrip*>(o)->headerFont = family; }};
  RegisterItemTextsAdapter(QStringLiteral("TAdvOfficeTabSet"), adapter);

  QWidget form;
  form.setObjectName(QStringLiteral("F"));
  auto* tabs = Tagged<TAdvOfficeTabSet>(&form, "Tabs");
  tabs->items = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
  auto* tree = Tagged<TVirtualDrawTree>(&form, "Tree");
  auto* qtTabs = TabBar(&form, "QtTabs", 1);  // Qt's own tab bar keeps its built-in access
  TLang lang;
  lang.Translation.SetLines({QStringLiteral("F.Tabs=a%CRLFb"), QStringLiteral("F.Tree=x"),
                             QStringLiteral("F.QtTabs=q")});
  lang.Set_Components(QStringLiteral("F"), &form);
  EXPECT_EQ(tabs->items, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")}));
  EXPECT_EQ(tree->Header().Font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(lang.MissingObjects, 1u);  // the tree has no columns
  EXPECT_EQ(qtTabs->tabText(0), QStringLiteral("q"));

  tabs->items = {QStringLiteral("x"), QStringLiteral("y")};
  lang.Get_Components(QStringLiteral("F"), &form, QStringLiteral("2"));
  EXPECT_EQ(lang.Translation.ValueFromIndex(lang.Translation.IndexOfName(QStringLiteral("F.Tabs"))),
            QStringLiteral("x%CRLFy"));
}

struct GetCase {
  const char* name;
  std::function<void(QWidget* form)> make;
  const char* indexLine;        // expected index line of Form_G.<name>; empty = none
  const char* translationLine;  // expected translation line; empty = none
};

TEST(LangForms, GetComponentsRules) {
  auto label = [](const char* name, std::function<void(QLabel*)> set) {
    return [name, set](QWidget* form) {
      auto* l = Tagged<QLabel>(form, name);
      l->setText(QStringLiteral("Text"));
      set(l);
    };
  };
  const GetCase cases[] = {
      {"Plain", label("Plain", [](QLabel*) {}), "Form_G.Plain=TEXT,0,9.9", "Form_G.Plain=Text"},
      {"NotAuto", label("NotAuto", [](QLabel* l) {
         l->setProperty("AutoSize", false);
         l->setProperty("Width", 120);
       }), "Form_G.NotAuto=TEXT,120,9.9", "Form_G.NotAuto=Text"},
      {"Vertical", label("Vertical", [](QLabel* l) {
         l->setProperty("AutoSizeType", QStringLiteral("asVertical"));
         l->setProperty("Width", 80);
       }), "Form_G.Vertical=TEXT,80,9.9", "Form_G.Vertical=Text"},
      {"MaxWins", label("MaxWins", [](QLabel* l) {
         l->setProperty("AutoSize", false);
         l->setProperty("Width", 120);
         l->setProperty("CaptionMaxWidth", 200);
       }), "Form_G.MaxWins=TEXT,200,9.9", "Form_G.MaxWins=Text"},
      {"IndexWins", label("IndexWins", [](QLabel* l) { l->setProperty("CaptionMaxWidth", 200); }),
       "Form_G.IndexWins=TEXT,300,9.9", "Form_G.IndexWins=Text"},
      {"Unchanged", label("Unchanged", [](QLabel* l) { l->setText(QStringLiteral("Same")); }),
       "Form_G.Unchanged=TEXT,0,1.00", "Form_G.Unchanged=Same"},
      {"Lines", label("Lines", [](QLabel* l) { l->setText(QStringLiteral("a\nb")); }),
       "Form_G.Lines=TEXT,0,9.9", "Form_G.Lines=a%CRLFb"},
      {"Untagged", label("Untagged", [](QLabel* l) { l->setProperty("Tag", 0); }), "", ""},
      {"Check", [](QWidget* f) {
         auto* c = Tagged<QCheckBox>(f, "Check");
         c->setText(QStringLiteral("Box"));
         c->resize(90, 20);
       }, "Form_G.Check=TEXT,90,9.9", "Form_G.Check=Box"},
      {"GlowWide", [](QWidget* f) {
         auto* g = Tagged<TAdvGlowButton>(f, "GlowWide");
         g->setProperty("Caption", QStringLiteral("Go"));
         g->setProperty("Width", 100);
       }, "Form_G.GlowWide=TEXT,74,9.9", "Form_G.GlowWide=Go"},
      {"GlowNarrow", [](QWidget* f) {
         auto* g = Tagged<TAdvGlowButton>(f, "GlowNarrow");
         g->setProperty("Caption", QStringLiteral("Go"));
         g->setProperty("Width", 40);
       }, "Form_G.GlowNarrow=TEXT,40,9.9", "Form_G.GlowNarrow=Go"},
      {"Html", [](QWidget* f) {
         auto* h = Tagged<THTMLabel>(f, "Html");
         h->SetHTMLText(QStringLiteral("<i>x</i>"));
       }, "Form_G.Html=HTML,0,9.9", "Form_G.Html=<i>x</i>"},
      {"Columns", [](QWidget* f) {
         auto* t = Tree(f, "Columns", 2);
         t->model()->setHeaderData(0, Qt::Horizontal, QStringLiteral("Name"));
         t->model()->setHeaderData(1, Qt::Horizontal, QStringLiteral("Size"));
       }, "Form_G.Columns=TEXT,0,9.9", "Form_G.Columns=Name%CRLFSize"},
      {"EmptyCaption", [](QWidget* f) { Tagged<QObject>(f, "EmptyCaption")->setProperty("Caption", QString()); },
       "", ""},
  };
  for (const GetCase& c : cases) {
    QWidget form;
    form.setObjectName(QStringLiteral("Form_G"));
    c.make(&form);
    TLang lang;
    lang.Translation.SetLines({QStringLiteral("Form_G.Unchanged=Same")});
    lang.Index.SetLines({QStringLiteral("Form_G.Unchanged=TEXT,0,1.00"),
                         QStringLiteral("Form_G.IndexWins=TEXT,300,1.00")});
    lang.Get_Components(QStringLiteral("Form_G"), &form, QStringLiteral("9.9"));
    const QString key = QStringLiteral("Form_G.") + QString::fromLatin1(c.name);
    const int t = lang.Translation.IndexOfName(key);
    const int i = lang.Index.IndexOfName(key);
    EXPECT_EQ(t < 0 ? QString() : lang.Translation.Lines()[t], QString::fromLatin1(c.translationLine)) << c.name;
    EXPECT_EQ(i < 0 ? QString() : lang.Index.Lines()[i], QString::fromLatin1(c.indexLine)) << c.name;
  }
}

}  // namespace

#include "lang_forms_test.moc"
