#include "testkit/pri_writer.h"

#include <QHash>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <map>
#include <vector>

namespace testkit {
namespace {

class Out {
 public:
  Out& u8(std::uint8_t v) {
    b_.append(char(v));
    return *this;
  }
  Out& u16(std::uint16_t v) {
    char x[2];
    qToLittleEndian(v, x);
    b_.append(x, 2);
    return *this;
  }
  Out& u32(std::uint32_t v) {
    char x[4];
    qToLittleEndian(v, x);
    b_.append(x, 4);
    return *this;
  }
  Out& bytes(const QByteArray& a) {
    b_.append(a);
    return *this;
  }
  Out& utf16z(const QString& s) {
    for (const QChar c : s)
      u16(c.unicode());
    return u16(0);
  }
  void align8() {
    while (b_.size() % 8 != 0)
      b_.append('\0');
  }
  qsizetype size() const { return b_.size(); }
  const QByteArray& data() const { return b_; }
  void put32(qsizetype at, std::uint32_t v) { qToLittleEndian(v, b_.data() + at); }

 private:
  QByteArray b_;
};

QByteArray Id(const char* text) { return QByteArray(text, 16); }

// One node of the name tree; scopes keep their children in insertion order.
struct Node {
  QString name;
  bool scope = true;
  int parent = -1;
  std::vector<int> children;
  int entry = -1;      // its place in the schema's entry table
  int index = -1;      // its index property among scopes or items
  int fullLength = 0;
};

QByteArray Schema(const QString& packageName, const QList<PriResource>& resources, std::vector<int>& itemOfResource,
                  int& scopeCount) {
  std::vector<Node> nodes(1);  // the root scope, without a name
  for (const PriResource& r : resources) {
    const QStringList parts = QString(r.path).replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts);
    int at = 0;
    for (int i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      int found = -1;
      for (int c : nodes[std::size_t(at)].children)
        if (nodes[std::size_t(c)].name == parts[i] && nodes[std::size_t(c)].scope == !last)
          found = c;
      if (found < 0) {
        Node n;
        n.name = parts[i];
        n.scope = !last;
        n.parent = at;
        n.fullLength = nodes[std::size_t(at)].fullLength + (at == 0 ? 0 : 1) + int(parts[i].size());
        nodes.push_back(n);
        found = int(nodes.size()) - 1;
        nodes[std::size_t(at)].children.push_back(found);
      }
      at = found;
    }
    itemOfResource.push_back(at);
  }
  // Entries breadth first, so that the children of each scope stand together.
  std::vector<int> order{0};
  for (std::size_t i = 0; i < order.size(); ++i)
    for (int c : nodes[std::size_t(order[i])].children)
      order.push_back(c);
  int scopes = 0, items = 0;
  for (std::size_t e = 0; e < order.size(); ++e) {
    Node& n = nodes[std::size_t(order[e])];
    n.entry = int(e);
    n.index = n.scope ? scopes++ : items++;
  }
  for (int& item : itemOfResource)
    item = nodes[std::size_t(item)].index;
  scopeCount = scopes;

  // Names: ASCII ones in the ASCII block, others in the Unicode block.
  QByteArray ascii, unicode;
  std::vector<std::uint32_t> offsets(nodes.size());
  std::vector<bool> inAscii(nodes.size());
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const QString& name = nodes[i].name;
    bool isAscii = true;
    for (const QChar c : name)
      isAscii = isAscii && c.unicode() < 0x80;
    inAscii[i] = isAscii;
    if (isAscii) {
      offsets[i] = std::uint32_t(ascii.size());
      ascii += name.toLatin1() + '\0';
    } else {
      offsets[i] = std::uint32_t(unicode.size() / 2);
      for (const QChar c : name) {
        unicode.append(char(c.unicode() & 0xFF));
        unicode.append(char(c.unicode() >> 8));
      }
      unicode.append(2, '\0');
    }
  }
  int longest = 0;
  for (const Node& n : nodes)
    longest = std::max(longest, n.fullLength);

  const QString uniqueName = QStringLiteral("ms-appx://") + packageName + u'/';
  Out s;
  s.u16(1).u16(std::uint16_t(uniqueName.size() + 1)).u16(std::uint16_t(packageName.size() + 1)).u16(0);
  s.u16(1).u16(0).u32(0).u32(0x5152494D).u32(std::uint32_t(scopes)).u32(std::uint32_t(items));
  s.utf16z(uniqueName).utf16z(packageName);
  s.u16(0).u16(std::uint16_t(longest)).u16(0);
  s.u32(std::uint32_t(nodes.size())).u32(std::uint32_t(scopes)).u32(std::uint32_t(items));
  s.u32(std::uint32_t(unicode.size() / 2)).u32(0);
  for (int id : order) {
    const Node& n = nodes[std::size_t(id)];
    const std::size_t i = std::size_t(id);
    s.u16(std::uint16_t(n.parent < 0 ? 0 : nodes[std::size_t(n.parent)].entry));
    s.u16(std::uint16_t(n.fullLength));
    s.u16(n.name.isEmpty() ? 0 : n.name.at(0).toUpper().unicode());
    s.u8(n.name.size() > 255 ? 0 : std::uint8_t(n.name.size()));
    const std::uint32_t offset = id == 0 ? 0 : offsets[i];
    s.u8(std::uint8_t((offset >> 16) & 0x0F) | (n.scope ? 0x10 : 0) | (id != 0 && inAscii[i] ? 0x20 : 0));
    s.u16(std::uint16_t(offset & 0xFFFF));
    s.u16(std::uint16_t(n.index));
  }
  std::map<int, const Node*> scopeByIndex, itemByIndex;
  for (const Node& n : nodes)
    (n.scope ? scopeByIndex : itemByIndex)[n.index] = &n;
  for (const auto& [index, n] : scopeByIndex) {
    s.u16(std::uint16_t(n->entry)).u16(std::uint16_t(n->children.size()));
    s.u16(std::uint16_t(n->children.empty() ? 0 : nodes[std::size_t(n->children.front())].entry)).u16(0);
  }
  for (const auto& [index, n] : itemByIndex)
    s.u16(std::uint16_t(n->entry));
  s.bytes(unicode).bytes(ascii);
  return s.data();
}

// Qualifier sets: set 0 has no qualifier; set 1 + k holds the language languages[k].
QByteArray DecisionInfo(const QList<PriResource>& resources, const QStringList& languages) {
  QList<QList<int>> decisions;   // per resource: its candidates' sets
  for (const PriResource& r : resources) {
    QList<int> sets;
    for (const PriCandidate& c : r.candidates)
      sets << (c.language.isEmpty() ? 0 : int(languages.indexOf(c.language)) + 1);
    decisions << sets;
  }
  QList<std::uint16_t> index;
  Out d;
  const int sets = int(languages.size()) + 1;
  // The index table holds the sets' qualifiers first, then the decisions' sets.
  QList<std::uint16_t> setFirst, decisionFirst;
  for (int s = 0; s < sets; ++s) {
    setFirst << std::uint16_t(index.size());
    if (s > 0)
      index << std::uint16_t(s - 1);
  }
  for (const QList<int>& chosen : decisions) {
    decisionFirst << std::uint16_t(index.size());
    for (int s : chosen)
      index << std::uint16_t(s);
  }
  QByteArray values;
  QList<std::uint32_t> valueOffsets;
  for (const QString& l : languages) {
    valueOffsets << std::uint32_t(values.size() / 2);
    for (const QChar c : l) {
      values.append(char(c.unicode() & 0xFF));
      values.append(char(c.unicode() >> 8));
    }
    values.append(2, '\0');
  }
  d.u16(std::uint16_t(languages.size())).u16(std::uint16_t(languages.size())).u16(std::uint16_t(sets));
  d.u16(std::uint16_t(decisions.size())).u16(std::uint16_t(index.size())).u16(std::uint16_t(values.size() / 2));
  for (int i = 0; i < decisions.size(); ++i)
    d.u16(decisionFirst[i]).u16(std::uint16_t(decisions[i].size()));
  for (int s = 0; s < sets; ++s)
    d.u16(setFirst[s]).u16(s == 0 ? 0 : 1);
  for (int q = 0; q < languages.size(); ++q)
    d.u16(std::uint16_t(q)).u16(700).u16(0).u16(0);
  for (int q = 0; q < languages.size(); ++q)
    d.u16(0).u16(0 /* language */).u16(0).u16(0).u32(valueOffsets[q]);
  for (std::uint16_t i : index)
    d.u16(i);
  d.bytes(values);
  return d.data();
}

// The data is padded to 8 bytes before the footer; the section's length counts the padding.
QByteArray Section(const QByteArray& id, const QByteArray& content) {
  Out s;
  const qsizetype padded = (content.size() + 7) / 8 * 8;
  const std::uint32_t length = std::uint32_t(32 + padded + 8);
  s.bytes(id).u32(0).u16(0).u16(0).u32(length).u32(0);
  s.bytes(content);
  s.align8();
  s.u32(0xDEF5FADE).u32(length);
  return s.data();
}

}  // namespace

QByteArray BuildPri(const QString& packageName, const QList<PriResource>& resources) {
  QStringList languages;
  for (const PriResource& r : resources)
    for (const PriCandidate& c : r.candidates)
      if (!c.language.isEmpty() && !languages.contains(c.language))
        languages << c.language;
  std::vector<int> items;
  int scopes = 0;
  const QByteArray schema = Schema(packageName, resources, items, scopes);
  const QByteArray decisions = DecisionInfo(resources, languages);

  // Sections: 0 descriptor, 1 schema, 2 decisions, 3 resource map, 4 data items.
  Out data;
  QList<std::uint16_t> stringOffsets, stringLengths;
  QByteArray stored;
  for (const PriResource& r : resources)
    for (const PriCandidate& c : r.candidates) {
      stringOffsets << std::uint16_t(stored.size());
      for (const QChar ch : c.value) {
        stored.append(char(ch.unicode() & 0xFF));
        stored.append(char(ch.unicode() >> 8));
      }
      stored.append(2, '\0');
      stringLengths << std::uint16_t(stored.size() - stringOffsets.last());
    }
  data.u32(0).u16(std::uint16_t(stringOffsets.size())).u16(0).u32(std::uint32_t(stored.size()));
  for (int i = 0; i < stringOffsets.size(); ++i)
    data.u16(stringOffsets[i]).u16(stringLengths[i]);
  data.bytes(stored);

  // Items in index order; each item's candidates follow one another.
  std::map<int, int> resourceOfItem;
  for (int r = 0; r < int(items.size()); ++r)
    resourceOfItem[items[std::size_t(r)]] = r;
  QList<int> firstString;
  int strings = 0;
  for (const PriResource& r : resources) {
    firstString << strings;
    strings += int(r.candidates.size());
  }
  Out ref;
  const QString uniqueId = QStringLiteral("ms-appx://") + packageName + u'/';
  ref.u16(1).u16(0).u32(0).u32(0x5152494D).u32(std::uint32_t(scopes)).u32(std::uint32_t(items.size()));
  ref.u16(std::uint16_t(uniqueId.size() + 1)).u16(0).u32(0).u32(0).utf16z(uniqueId);
  Out map;
  map.u16(0).u16(0).u16(1).u16(std::uint16_t(ref.size())).u16(2);
  map.u16(7).u16(1).u16(1).u32(std::uint32_t(items.size())).u32(std::uint32_t(strings)).u32(0).u32(0);
  map.bytes(ref.data());
  for (std::uint32_t t = 0; t < 7; ++t)
    map.u32(4).u32(t);
  map.u16(0).u16(0);                                   // items from 0 in group 0
  map.u16(std::uint16_t(items.size())).u16(0);         // group 0: every item's info
  // Item infos in item order: the resource's decision and its first candidate; candidates
  // stand in that same order.
  Out candidates;
  int nextCandidate = 0;
  for (const auto& [item, r] : resourceOfItem) {
    map.u16(std::uint16_t(r)).u16(std::uint16_t(nextCandidate));
    for (int c = 0; c < resources[r].candidates.size(); ++c, ++nextCandidate)
      candidates.u8(1).u8(0).u16(0).u16(std::uint16_t(firstString[r] + c)).u16(4);
  }
  map.bytes(candidates.data());
  Out descriptor;
  descriptor.u16(0).u16(0xFFFF).u16(0).u16(1).u16(1).u16(1).u16(3).u16(0).u16(1).u16(0);
  descriptor.u16(1).u16(2).u16(3).u16(4);

  const QList<QByteArray> sections = {
      Section(Id("[mrm_pridescex]\0"), descriptor.data()), Section(Id("[mrm_hschema]  \0"), schema),
      Section(Id("[mrm_decn_info]\0"), decisions), Section(Id("[mrm_res_map2_]\0"), map.data()),
      Section(Id("[mrm_dataitem] \0"), data.data())};
  const QList<QByteArray> ids = {Id("[mrm_pridescex]\0"), Id("[mrm_hschema]  \0"), Id("[mrm_decn_info]\0"),
                                 Id("[mrm_res_map2_]\0"), Id("[mrm_dataitem] \0")};
  Out f;
  f.bytes("mrm_pri2").u16(0).u16(1).u32(0).u32(32).u32(std::uint32_t(32 + 32 * sections.size()));
  f.u16(std::uint16_t(sections.size())).u16(0xFFFF).u32(0);
  std::uint32_t offset = 0;
  for (int i = 0; i < sections.size(); ++i) {
    f.bytes(ids[i]).u16(0).u16(0).u32(0).u32(offset).u32(qFromLittleEndian<std::uint32_t>(sections[i].constData() + 24));
    offset += std::uint32_t(sections[i].size());
  }
  for (const QByteArray& s : sections)
    f.bytes(s);
  const std::uint32_t total = std::uint32_t(f.size() + 16);
  f.u32(0xDEFFFADE).u32(total).bytes("mrm_pri2");
  f.put32(12, total);
  return f.data();
}

}  // namespace testkit
