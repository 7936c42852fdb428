#include "frame/lib/BoundedJson.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

// Builds the document from the parser's events. nlohmann's own builder looks a new member's
// name up among all earlier ones (quadratic in the members of an ordered object) and nests
// without bound; this one keeps a hash of the names of each open object and stops at the bound.
class Builder final {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(number_integer_t v) { return Put(v); }
  bool number_unsigned(number_unsigned_t v) { return Put(v); }
  bool number_float(number_float_t v, const string_t&) { return Put(v); }
  bool string(string_t& v) { return Put(std::move(v)); }
  bool binary(binary_t& v) { return Put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& name) {
    Level& top = open_.back();
    // The vector under the ordered map, reached past the map's own linear look-ups.
    auto& members = static_cast<json::object_t::Container&>(top.value->get_ref<json::object_t&>());
    const auto [at, added] = top.names.try_emplace(name, members.size());
    if (added)
      members.emplace_back(std::move(name), nullptr);
    slot_ = &members[at->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failure_ = QStringLiteral("not JSON or truncated");
    return false;
  }

  json& Root() { return root_; }
  const QString& Failure() const { return failure_; }

 private:
  struct Level {
    json* value;
    std::unordered_map<std::string, std::size_t> names;   // of an object: where each member is
  };

  // Where the value goes: the document, the end of the open array, or the member just named.
  json* Place(json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json* top = open_.back().value;
    if (top->is_array()) {
      auto& items = top->get_ref<json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  template <class V>
  bool Put(V&& v) {
    Place(json(std::forward<V>(v)));
    return true;
  }
  bool Open(json&& empty) {
    if (open_.size() >= std::size_t(kJsonMaxDepth)) {
      failure_ = QStringLiteral("nested deeper than %1 levels").arg(kJsonMaxDepth);
      return false;
    }
    open_.push_back({Place(std::move(empty)), {}});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<Level> open_;
  json* slot_ = nullptr;
  QString failure_;
};

}  // namespace

std::optional<nlohmann::ordered_json> ParseBoundedJson(const QByteArray& bytes, QString* failure) {
  const qsizetype skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  Builder b;
  if (!json::sax_parse(bytes.constBegin() + skip, bytes.constEnd(), &b)) {
    if (failure)
      *failure = b.Failure().isEmpty() ? QStringLiteral("not JSON or truncated") : b.Failure();
    return std::nullopt;
  }
  return std::move(b.Root());
}
