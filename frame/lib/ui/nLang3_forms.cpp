// Translation of a form's components and, in the translator mode, collection of their texts.
// Components are Qt objects walked depth first in child order; the name is the objectName and
// Tag, HTMLText, Caption, AutoSize ... are Qt properties (declared or dynamic).
#include "frame/lib/nLang3.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// Qt classes and the controls whose translation rules they follow.
const QHash<QString, QString>& QtClassRules() {
  static const QHash<QString, QString> rules = {
      {QStringLiteral("QTabBar"), QStringLiteral("TADVOFFICETABSET")},
      {QStringLiteral("QTabWidget"), QStringLiteral("TADVOFFICETABSET")},
      {QStringLiteral("QTreeView"), QStringLiteral("TVIRTUALDRAWTREE")},
      {QStringLiteral("QTreeWidget"), QStringLiteral("TLISTVIEW")},
      {QStringLiteral("QCheckBox"), QStringLiteral("TCHECKBOX")},
      {QStringLiteral("QRadioButton"), QStringLiteral("TRADIOBUTTON")},
      {QStringLiteral("QPushButton"), QStringLiteral("TBUTTON")},
  };
  return rules;
}

QHash<QString, TItemTextsAdapter>& RegisteredAdapters() {
  static QHash<QString, TItemTextsAdapter> adapters;
  return adapters;
}

// Tabs of a QTabBar or QTabWidget, header sections of a QTreeView (and QTreeWidget).
TItemTextsAdapter BuiltInAdapter(const QObject* c) {
  if (qobject_cast<const QTabBar*>(c))
    return {[](const QObject* o) { return static_cast<const QTabBar*>(o)->count(); },
            [](const QObject* o, int i) { return static_cast<const QTabBar*>(o)->tabText(i); },
            [](QObject* o, int i, const QString& t) { static_cast<QTabBar*>(o)->setTabText(i, t); }};
  if (qobject_cast<const QTabWidget*>(c))
    return {[](const QObject* o) { return static_cast<const QTabWidget*>(o)->count(); },
            [](const QObject* o, int i) { return static_cast<const QTabWidget*>(o)->tabText(i); },
            [](QObject* o, int i, const QString& t) {
              static_cast<QTabWidget*>(o)->setTabText(i, t);
            }};
  if (qobject_cast<const QTreeView*>(c))
    return {[](const QObject* o) {
              const auto* v = static_cast<const QTreeView*>(o);
              return v->model() ? v->model()->columnCount() : 0;
            },
            [](const QObject* o, int i) {
              return static_cast<const QTreeView*>(o)
                  ->model()
                  ->headerData(i, Qt::Horizontal, Qt::DisplayRole)
                  .toString();
            },
            [](QObject* o, int i, const QString& t) {
              static_cast<QTreeView*>(o)->model()->setHeaderData(i, Qt::Horizontal, t,
                                                                  Qt::DisplayRole);
            }};
  return {};
}

TItemTextsAdapter AdapterFor(const QObject* c) {
  const auto it = RegisteredAdapters().constFind(
      QString::fromLatin1(c->metaObject()->className()).toUpper());
  return it != RegisteredAdapters().constEnd() ? *it : BuiltInAdapter(c);
}

int ItemCount(const TItemTextsAdapter& a, const QObject* c) { return a.count ? a.count(c) : 0; }

bool HasProperty(const QObject* c, const char* name) {
  return c->metaObject()->indexOfProperty(name) >= 0 ||
         c->dynamicPropertyNames().contains(QByteArray(name));
}

// The property that stands for a Caption: ours, or the Qt control's own text.
const char* CaptionProperty(const QObject* c) {
  if (HasProperty(c, "Caption"))
    return "Caption";
  if (qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QLabel*>(c) ||
      qobject_cast<const QAction*>(c))
    return "text";
  if (qobject_cast<const QGroupBox*>(c) || qobject_cast<const QMenu*>(c))
    return "title";
  if (const auto* w = qobject_cast<const QWidget*>(c); w && w->isWindow())
    return "windowTitle";
  return nullptr;
}

// Texts leave the store with CR LF; Qt controls break lines with LF.
QString ToQt(const QString& text) {
  QString t = text;
  t.replace(kLineBreak, QStringLiteral("\n"));
  return t;
}

QString FromQt(const QString& text) {
  QString t = text;
  t.replace(kLineBreak, QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  t.replace(QLatin1Char('\n'), kLineBreak);
  return t;
}

QString ReadText(const QObject* c, const char* property) {
  if (!property || !HasProperty(c, property))
    return {};
  const QVariant v = c->property(property);
  return v.canConvert<QString>() ? FromQt(v.toString()) : QString();
}

bool WriteText(QObject* c, const char* property, const QString& text) {
  if (!property || !HasProperty(c, property))
    return false;
  // setProperty reports false for dynamic properties even when it stored the value.
  const bool declared = c->metaObject()->indexOfProperty(property) >= 0;
  return c->setProperty(property, ToQt(text)) || !declared;
}

// Tab i gets line i; tabs beyond the last line get the last line.
void SetItemTexts(const TItemTextsAdapter& a, QObject* c, const QString& text) {
  const QStringList lines = text.split(kLineBreak);
  const int n = ItemCount(a, c);
  for (int i = 0; i < n; ++i)
    a.setText(c, i, lines.value(i, lines.last()));
}

QString JoinItemTexts(const TItemTextsAdapter& a, const QObject* c) {
  QStringList texts;
  const int n = ItemCount(a, c);
  for (int i = 0; i < n; ++i)
    texts.append(FromQt(a.text(c, i)));
  return texts.join(kLineBreak);
}

void SetHeaderFontTahoma(const TItemTextsAdapter& a, QObject* c) {
  const QString family = QStringLiteral("Tahoma");
  if (a.setHeaderFontFamily) {
    a.setHeaderFontFamily(c, family);
  } else if (auto* view = qobject_cast<QTreeView*>(c)) {
    QFont font = view->header()->font();
    font.setFamily(family);
    view->header()->setFont(font);
  }
}

// Tab sets, trees and list views: their texts are the items' texts, one line each.
bool IsItemRule(const QString& rule) {
  return rule == QLatin1String("TADVOFFICETABSET") || rule == QLatin1String("TVIRTUALDRAWTREE") ||
         rule == QLatin1String("TLISTVIEW");
}

// Applies a translated text by the component's class; false when no rule applied.
bool ApplyText(QObject* c, const QString& rule, const QString& text) {
  if (rule == QLatin1String("THTMLABEL"))
    return WriteText(c, "HTMLText", text);
  if (rule == QLatin1String("TADVSMOOTHLABEL"))
    return WriteText(c, "Caption", text);
  const bool tree = rule == QLatin1String("TVIRTUALDRAWTREE");
  if (IsItemRule(rule)) {
    const TItemTextsAdapter a = AdapterFor(c);
    if (tree)
      SetHeaderFontTahoma(a, c);
    if (ItemCount(a, c) > 0) {
      SetItemTexts(a, c, text);
      return true;
    }
    if (tree)
      return false;  // a tree takes no caption; without columns nothing applies
  }
  if (WriteText(c, "HTMLText", text))
    return true;
  return WriteText(c, CaptionProperty(c), text);
}

struct CurrentText {
  QString text;
  bool html = false;
};

CurrentText ReadCurrentText(const QObject* c, const QString& rule) {
  if (rule == QLatin1String("THTMLABEL"))
    return {ReadText(c, "HTMLText"), true};
  if (rule == QLatin1String("TADVSMOOTHLABEL"))
    return {ReadText(c, "Caption"), false};
  if (QString t = ReadText(c, "HTMLText"); !t.isEmpty())
    return {t, true};
  if (QString t = ReadText(c, CaptionProperty(c)); !t.isEmpty())
    return {t, false};
  if (IsItemRule(rule)) {
    const TItemTextsAdapter a = AdapterFor(c);
    if (ItemCount(a, c) > 0)
      return {JoinItemTexts(a, c), false};
  }
  return {};
}

int WidthOf(const QObject* c) {
  if (HasProperty(c, "Width"))
    return c->property("Width").toInt();
  if (const auto* w = qobject_cast<const QWidget*>(c))
    return w->width();
  return 0;
}

QString UpperProperty(const QObject* c, const char* name) {
  return HasProperty(c, name) ? c->property(name).toString().toUpper() : QString();
}

int MaxWidthOf(const QObject* c, const QString& rule) {
  int width = 0;
  if (UpperProperty(c, "AutoSize") == QLatin1String("FALSE"))
    width = WidthOf(c);
  if (UpperProperty(c, "AutoSizeType") == QLatin1String("ASVERTICAL"))
    width = WidthOf(c);
  if (HasProperty(c, "CaptionMaxWidth"))
    width = c->property("CaptionMaxWidth").toInt();
  static const QStringList fixedWidthClasses = {
      QStringLiteral("TADVSMOOTHLABEL"), QStringLiteral("TCHECKBOX"),
      QStringLiteral("TTNTCHECKBOX"),    QStringLiteral("TRADIOBUTTON"),
      QStringLiteral("TTNTRADIOBUTTON"), QStringLiteral("TBUTTON"),
      QStringLiteral("TTNTBUTTON")};
  if (fixedWidthClasses.contains(rule))
    width = WidthOf(c);
  if (rule == QLatin1String("TADVGLOWBUTTON")) {
    width = WidthOf(c);
    if (width > 48)
      width -= 26;
  }
  return width;
}

std::int64_t TagOf(const QObject* c) { return c->property("Tag").toLongLong(); }

}  // namespace

QString nLang_RuleClassName(const QObject* component) {
  const QString name = QString::fromLatin1(component->metaObject()->className());
  return QtClassRules().value(name, name).toUpper();
}

void RegisterItemTextsAdapter(const QString& className, TItemTextsAdapter adapter) {
  RegisteredAdapters().insert(className.toUpper(), std::move(adapter));
}

void TLang::Set_Components(const QString& section, QObject* component, bool testing) {
  if (!component)
    return;
  if (TagOf(component) != 0) {
    const QString text = Get_StringW(section, component->objectName(), testing);
    if (!text.isEmpty()) {
      const QString rule = nLang_RuleClassName(component);
      if (!ApplyText(component, rule, text))
        ++MissingObjects;
      else if (rule == QLatin1String("TTOSKUNICODESTBUTTON"))
        if (auto* w = qobject_cast<QWidget*>(component))
          w->repaint();
    }
  }
  const QObjectList children = component->children();  // a copy: applying a text may add children
  for (QObject* child : children)
    Set_Components(section, child, testing);
}

void TLang::Get_Components(const QString& section, QObject* component, const QString& version) {
  if (!component)
    return;
  if (TagOf(component) != 0) {
    const QString name = component->objectName();
    const QString rule = nLang_RuleClassName(component);
    const CurrentText current = ReadCurrentText(component, rule);
    int maxWidth = MaxWidthOf(component, rule);
    if (current.text != Get_StringW(section, name)) {
      Add_StringW(section, name, current.text);
      bool html = false;
      int indexWidth = 0;
      QString oldVersion;
      Read_FromIndex(section, name, html, indexWidth, oldVersion);
      if (indexWidth > 0)
        maxWidth = indexWidth;
      Save_ToIndex(section, name, current.html, maxWidth, version);
    }
  }
  const QObjectList children = component->children();
  for (QObject* child : children)
    Get_Components(section, child, version);
}
