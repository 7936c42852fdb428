/*
 * Counts the item nodes of a tree, and the checked ones with their byte sizes, for the whole tree
 * and below each node. A full Recount walks the store whenever the counts are not fresh; while
 * fresh, check-state notifications from the observed store adjust them in place. With deriving on,
 * each tri-state ancestor's check state is rewritten to match its counts, and deriving_ keeps
 * those writes from being counted as notifications.
 */
#include "platform/model/vtree_counts.h"

namespace {
TCheckState FromCounts(const VCounts& c) {
  // All checked gives checked, none gives unchecked, some gives mixed; callers skip zero totals,
  // which would read as checked.
  return c.Checked == c.Total ? TCheckState::csCheckedNormal
         : c.Checked == 0     ? TCheckState::csUncheckedNormal
                              : TCheckState::csMixedNormal;
}
}  // namespace

VTreeCounts::VTreeCounts(VTreeStore& store, TRules rules) : store_(store), rules_(std::move(rules)) {
  // Without a rule, every leaf is an item.
  if (!rules_.IsItem)
    rules_.IsItem = [](const VTreeStore& s, VNode n) { return !s.HasChildren(n); };
  store_.AddObserver(this);
}

VTreeCounts::~VTreeCounts() { store_.RemoveObserver(this); }

VCounts VTreeCounts::All() {
  if (!Fresh())
    Recount();
  return all_;
}

VCounts VTreeCounts::Of(VNode node) {
  if (!Fresh())
    Recount();
  // A node with no items below it gives zero counts.
  return below_.value(Key(node));
}

TCheckState VTreeCounts::Derived(VNode node) {
  const VCounts c = Of(node);
  // A node with no items below keeps its own stored state.
  return c.Total == 0 ? store_.CheckState(node) : FromCounts(c);
}

void VTreeCounts::Recount() {
  ++walks_;
  below_.clear();
  all_ = {};
  // Shape first: the derived writes below change no shape, and a check event during the walk
  // must not count twice.
  shape_ = store_.ShapeVersion();
  valid_ = false;
  for (VNode n = store_.GetFirst(); n; n = store_.GetNext(n)) {
    if (!rules_.IsItem(store_, n))
      continue;
    const bool checked = VTreeStore::IsChecked(store_.CheckState(n));
    const std::int64_t bytes = rules_.Bytes ? rules_.Bytes(store_, n) : 0;
    auto add = [&](VCounts& c) {
      ++c.Total;
      c.TotalBytes += bytes;
      if (checked) {
        ++c.Checked;
        c.CheckedBytes += bytes;
      }
    };
    add(all_);
    // Each item is counted in every ancestor: an item under A/B adds to B and to A.
    for (VNode p = store_.GetParent(n); p; p = store_.GetParent(p))
      add(below_[Key(p)]);
  }
  valid_ = true;
  if (!derive_)
    return;
  for (auto it = below_.cbegin(); it != below_.cend(); ++it)
    Derive(VNode{std::uint32_t(it.key() >> 32), std::uint32_t(it.key())}, it.value());
}

void VTreeCounts::Derive(VNode node, const VCounts& c) {
  if (!derive_ || c.Total == 0 || store_.CheckType(node) != TCheckType::ctTriStateCheckBox)
    return;
  const TCheckState want = FromCounts(c);
  const TCheckState now = store_.CheckState(node);
  // Pressed variants count as equal, so no write happens and no notification follows.
  const bool same = now == want || (want == TCheckState::csCheckedNormal && now == TCheckState::csCheckedPressed) ||
                    (want == TCheckState::csUncheckedNormal && now == TCheckState::csUncheckedPressed) ||
                    (want == TCheckState::csMixedNormal && now == TCheckState::csMixedPressed);
  if (same)
    return;
  deriving_ = true;
  store_.WriteCheckState(node, want);
  deriving_ = false;
}

void VTreeCounts::CheckStateChanged(VNode node, TCheckState from, TCheckState to) {
  // Stale counts are ignored; the next Recount picks the change up.
  if (deriving_ || !Fresh())
    return;
  const bool was = VTreeStore::IsChecked(from);
  const bool now = VTreeStore::IsChecked(to);
  // Only items whose checkedness really flips change the counts.
  if (was == now || !rules_.IsItem(store_, node))
    return;
  const std::int64_t bytes = rules_.Bytes ? rules_.Bytes(store_, node) : 0;
  const int sign = now ? 1 : -1;
  auto add = [&](VCounts& c) {
    c.Checked = std::uint32_t(std::int64_t(c.Checked) + sign);
    c.CheckedBytes += sign * bytes;
  };
  add(all_);
  for (VNode p = store_.GetParent(node); p; p = store_.GetParent(p)) {
    const auto it = below_.find(Key(p));
    // Ancestors without an entry hold no items and are skipped.
    if (it == below_.end())
      continue;
    add(*it);
    Derive(p, *it);
  }
}
