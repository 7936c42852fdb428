#include "testkit/hive_writer.h"

#include "testkit/hive_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/win/registry_format.h"
#include "platform/win/registry_writer.h"

namespace testkit {

struct HiveWriter::Key {
  QString name;
  QString className;
  std::uint64_t time = 132223104000000000ULL;   // 2020-01-01, as the other built hives
  std::map<QString, std::unique_ptr<Key>> children;   // by upper-cased name: Windows order
  struct Value {
    QString name;
    std::uint32_t type;
    QByteArray data;
  };
  std::vector<Value> values;
};

namespace {

QString Upper(const QString& s) { return win::reg::regf::FoldName(s); }

// The tree as the product's hive writer reads it.
class Source final : public win::reg::HiveSource {
 public:
  explicit Source(const HiveWriter::Key* root) : root_(root), sd_(DefaultSecurityDescriptor()) {}
  KeyRef root() const override { return root_; }
  void key(KeyRef ref, KeyInfo* info) const override {
    const auto* k = static_cast<const HiveWriter::Key*>(ref);
    info->name = k->name;
    info->time = k->time;
    info->security = k == root_ ? sd_ : QByteArray();
    info->className = k->className;
    info->flags = 0;
    info->accessBits = 0;
    info->userFlags = 0;
  }
  void children(KeyRef ref, std::vector<KeyRef>* out) const override {
    out->clear();
    for (const auto& [folded, child] : static_cast<const HiveWriter::Key*>(ref)->children)
      out->push_back(child.get());
  }
  int valueCount(KeyRef ref) const override { return int(static_cast<const HiveWriter::Key*>(ref)->values.size()); }
  void value(KeyRef ref, int index, Value* out) const override {
    const auto& v = static_cast<const HiveWriter::Key*>(ref)->values[size_t(index)];
    out->name = v.name;
    out->type = v.type;
    out->data = v.data;
  }

 private:
  const HiveWriter::Key* root_;
  QByteArray sd_;
};

}  // namespace

HiveWriter::HiveWriter(const QString& rootName) : root_(std::make_unique<Key>()) {
  root_->name = rootName;
}

HiveWriter::~HiveWriter() = default;

HiveWriter::Key* HiveWriter::root() { return root_.get(); }

HiveWriter::Key* HiveWriter::key(const QString& path, Key* from) {
  Key* k = from ? from : root_.get();
  for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    std::unique_ptr<Key>& child = k->children[Upper(part)];
    if (!child) {
      child = std::make_unique<Key>();
      child->name = part;
    }
    k = child.get();
  }
  return k;
}

void HiveWriter::setValue(Key* key, const QString& name, std::uint32_t type, const QByteArray& data) {
  const QString folded = Upper(name);
  for (Key::Value& v : key->values) {
    if (Upper(v.name) == folded) {
      v.type = type;
      v.data = data;
      return;
    }
  }
  key->values.push_back({name, type, data});
}

void HiveWriter::setLastWriteTime(Key* key, std::uint64_t fileTime) { key->time = fileTime; }

void HiveWriter::setFormat(int minor) { minor_ = minor; }

void HiveWriter::setClassName(Key* key, const QString& className) { key->className = className; }

bool HiveWriter::write(const QString& path, QString* error) const {
  win::reg::HiveImageHeader header;
  header.minor = minor_;
  header.time = root_->time;
  header.fileName = QFileInfo(path).fileName();
  QString why;
  const QByteArray image = win::reg::WriteHiveImage(Source(root_.get()), header, &why);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile out(path);
  if (image.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(image) != image.size()) {
    if (error)
      *error = QStringLiteral("cannot write %1: %2").arg(path, image.isEmpty() ? why : out.errorString());
    return false;
  }
  return true;
}

}  // namespace testkit
