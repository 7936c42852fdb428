#pragma once
// The per-header count cache of an item tree: how many items lie below each node, how many of
// them are checked, and their bytes. One walk of the tree after its shape changed (nodes added,
// deleted, moved, Clear), at the first question; check changes afterwards update the counts of
// the item's ancestors only, as they happen. Painting and status lines ask it, never walk.
//
// Tri-state nodes take the state their items give them (checked when all are, mixed when some
// are, unchecked when none are; a node without items keeps its state): at every recount and at
// every check change of an item, whichever path wrote it (the check operation, its propagation,
// WriteCheckState). The derived state is written without events.
#include "platform/model/vtree_store.h"

#include <QHash>

#include <cstdint>
#include <functional>

struct VCounts {
  std::uint32_t Total = 0;
  std::uint32_t Checked = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t CheckedBytes = 0;
  friend bool operator==(const VCounts&, const VCounts&) = default;
};

class VTreeCounts final : private VTreeObserver {
 public:
  struct TRules {
    // The nodes that count (items); default: nodes without children.
    std::function<bool(const VTreeStore&, VNode)> IsItem;
    // An item's bytes; default 0.
    std::function<std::int64_t(const VTreeStore&, VNode)> Bytes;
  };
  // Watches `store` until destroyed; the store must outlive it.
  explicit VTreeCounts(VTreeStore& store, TRules rules = {});
  ~VTreeCounts() override;
  VTreeCounts(const VTreeCounts&) = delete;
  VTreeCounts& operator=(const VTreeCounts&) = delete;

  VCounts All();
  // The items below `node` (the node itself not counted); zero for a node without items.
  VCounts Of(VNode node);
  // What a node's box shows by its items (its own state when it has none).
  TCheckState Derived(VNode node);
  // Records changed (bytes, item-ness) without the store knowing: recount at the next question.
  void Invalidate() { valid_ = false; }
  // Off: tri-state nodes keep whatever state they are given.
  void SetDeriveHeaders(bool derive) { derive_ = derive; }
  // Whole-tree walks so far (tests and benchmarks read it).
  int Walks() const { return walks_; }

 private:
  static quint64 Key(VNode n) { return (quint64(n.Index) << 32) | n.Stamp; }
  bool Fresh() const { return valid_ && shape_ == store_.ShapeVersion(); }
  void Recount();
  void Derive(VNode node, const VCounts& c);
  void TreeChanged(VTreeChange) override {}
  void CheckStateChanged(VNode node, TCheckState from, TCheckState to) override;

  VTreeStore& store_;
  TRules rules_;
  QHash<quint64, VCounts> below_;
  VCounts all_;
  std::uint64_t shape_ = 0;
  bool valid_ = false;
  bool derive_ = true;
  bool deriving_ = false;
  int walks_ = 0;
};
