/*
 * Keeps every node of a tree in fixed chunks of slots: each slot holds the links to parent, first
 * and last child and both siblings, plus a stamp, and a node's record sits in a separate chunked
 * area at the same index. A VNode is honoured only while its stamp still matches its slot, so a
 * stale reference resolves to kInvalid. Edits of structure run Resolve, AboutToChange, then
 * Allocate and Link or Unlink and FreeSubtree, then Changed; BeginUpdate/EndUpdate hold back
 * Changed until the outermost end. Check writes go through ApplyCheck or WriteCheckState, and both
 * report to observers at once through NoteCheck.
 */
#include "platform/model/vtree_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// The root's stamp; Allocate skips this value and 0 when it hands out stamps, so no other node can
// carry it.
constexpr std::uint32_t kRootStamp = 0xFFFFFFFFu;

// One bit per kind for pending_: Structure 1, Expansion 2, Data 4, Header 8.
constexpr std::uint8_t Bit(VTreeChange k) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k)); }

// Stable bottom-up merge sort of slot indexes. Records lie in memory in creation order, so
// after the first passes every comparison would wait for two cache misses; the merge
// therefore prefetches the nodes it will compare a few steps ahead.
template <class T, class Less, class Prefetch>
void MergeSort(std::vector<T>& a, std::vector<T>& tmp, Less less, Prefetch prefetch) {
  const std::size_t n = a.size();
  constexpr std::size_t kRun = 16;
  constexpr std::size_t kAhead = 24;
  // Runs as they stand: in order, or in strictly the reverse order, turned round (no two of its
  // items are equal, so that keeps the sort stable); short ones are lengthened by insertion.
  // Rows added in order, or read ascending and sorted descending, cost one pass.
  std::vector<std::size_t> bounds{0};
  // Run detection: each pass of this loop closes one run and records its end in bounds, so bounds
  // always starts at 0 and ends at n.
  for (std::size_t lo = 0; lo < n;) {
    std::size_t hi = lo + 1;
    // A descending run needs a strict drop at every step; equal neighbours end it and start an
    // ascending run instead.
    if (hi < n && less(a[hi], a[lo])) {
      for (++hi; hi < n && less(a[hi], a[hi - 1]); ++hi)
        if (hi + kAhead < n)
          prefetch(a[hi + kAhead]);
      // Reversing a strictly descending run puts it in ascending order without swapping equal
      // items.
      std::reverse(a.begin() + std::ptrdiff_t(lo), a.begin() + std::ptrdiff_t(hi));
    } else {
      for (; hi < n && !less(a[hi], a[hi - 1]); ++hi)
        if (hi + kAhead < n)
          prefetch(a[hi + kAhead]);
    }
    // A short run that is not the last is grown to kRun items by insertion sort: for a run 5,4,3
    // turned into 3,4,5, the next 13 items are inserted into it one by one.
    if (hi - lo < kRun && hi < n) {
      const std::size_t end = std::min(n, lo + kRun);
      for (std::size_t i = hi; i < end; ++i)
        prefetch(a[i]);
      for (std::size_t i = hi; i < end; ++i) {
        const T v = a[i];
        std::size_t j = i;
        for (; j > lo && less(v, a[j - 1]); --j)
          a[j] = a[j - 1];
        a[j] = v;
      }
      // The grown run ends at end, which may be n when fewer than kRun items remained.
      hi = end;
    }
    bounds.push_back(hi);
    lo = hi;
  }
  // Neighbouring runs merged in pairs until one is left.
  tmp.resize(n);
  std::vector<std::size_t> next;
  // bounds holds the run edges; with more than two entries there are at least two runs. Each pass
  // merges runs 0+1, 2+3 and so on, and halves their number.
  while (bounds.size() > 2) {
    next.assign(1, 0);
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const std::size_t lo = bounds[r], mid = bounds[r + 1];
      // An odd run left over at the end gets hi == mid and is simply copied: bounds {0,16,32,40}
      // merges 0..32, copies 32..40, and gives next {0,32,40}.
      const std::size_t hi = r + 2 < bounds.size() ? bounds[r + 2] : mid;
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (i + kAhead < mid)
          prefetch(a[i + kAhead]);
        if (j + kAhead < hi)
          prefetch(a[j + kAhead]);
        // On a tie the left item is taken (less(a[j], a[i]) is false), which keeps the merge
        // stable.
        tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
      }
      while (i < mid)
        tmp[k++] = a[i++];
      while (j < hi)
        tmp[k++] = a[j++];
      next.push_back(hi);
    }
    // tmp now holds the merged pass; swapping makes it the input of the next pass without copying.
    a.swap(tmp);
    bounds.swap(next);
  }
}

// Cache-line aligned, so a record of 64 bytes or less never straddles two lines.
std::size_t ChunkAlign(const VRecordType& t) { return std::max<std::size_t>(t.Align, 64); }
}  // namespace

// Records of plain bytes: there is nothing to run at construction, since Allocate has already
// zeroed the bytes. MoveConstruct is left null, so MoveTo copies the bytes, and Destroy is null,
// so ReleaseRecords does nothing.
VRecordType VRecordType::Bytes(std::size_t size) {
  VRecordType t;
  t.Size = size;
  t.Align = alignof(std::max_align_t);
  t.Construct = [](void*) {};  // chunks are zeroed when a slot is taken, see Allocate
  t.MoveConstruct = nullptr;   // raw bytes: memcpy
  return t;
}

void VTreeStore::SlotArray::emplace_back() {
  // When size_ is a multiple of kPer (4096), the new slot opens a new chunk: at size_ 4096 a null
  // chunk entry is added, and Take allocates it.
  if ((size_ >> kShift) == chunks_.size()) {
    chunks_.push_back(nullptr);
    taken_.push_back(0);
  }
  ++size_;
  Take(size_ - 1);
}

void VTreeStore::SlotArray::Take(std::uint32_t i) {
  const std::uint32_t c = i >> kShift;
  // Chunks are allocated lazily here, so this also covers a chunk that Release gave back earlier.
  if (!chunks_[c])
    chunks_[c] = std::make_unique<Slot[]>(kPer);
  ++taken_[c];
  (*this)[i] = Slot{};
}

// Release and Take keep a count of taken slots per chunk; when it drops to zero the chunk memory
// goes, and Present reads false for all of its indexes.
void VTreeStore::SlotArray::Release(std::uint32_t i) {
  const std::uint32_t c = i >> kShift;
  (*this)[i] = Slot{};
  // The first chunk holds the root: it stays.
  if (--taken_[c] == 0 && c != 0)
    chunks_[c].reset();
}

std::size_t VTreeStore::SlotArray::Bytes() const {
  std::size_t n = 0;
  for (const auto& c : chunks_)
    n += c ? sizeof(Slot) * kPer : 0;
  return n;
}

// Shrinks only (Clear calls it with 1). At least one chunk is kept, and its taken count is set
// back to the root alone; slots above the new size are reset later by Take when they are handed
// out again.
void VTreeStore::SlotArray::resize(std::uint32_t n) {
  if (n >= size_)
    return;
  size_ = n;
  chunks_.resize(std::max<std::size_t>(1, (std::size_t(n) + kPer - 1) >> kShift));
  taken_.resize(chunks_.size());
  taken_[0] = 1;  // the root
}

VTreeStore::VTreeStore(VRecordType recordType) {
  // The counter is shared by the whole process and starts at 0, so the first instance gets 1 and
  // no store ever gets 0, the Store value of an empty VNodeKey.
  static std::atomic<std::uint64_t> instances{0};
  instance_ = ++instances;
  slots_.emplace_back();
  // The root is never allocated through Allocate, so its slot is set up by hand: a stamp of its
  // own, and visible and expanded.
  slots_[0].Stamp = kRootStamp;
  slots_[0].Flags = kVisibleFlag | kExpandedFlag;
  SetRecordType(recordType);
}

VTreeStore::~VTreeStore() {
  // Records are destroyed before their chunks are freed; the alignment passed to delete must match
  // the one used by Allocate.
  ReleaseRecords();
  for (std::byte* c : chunks_)
    if (c)
      ::operator delete[](c, std::align_val_t(ChunkAlign(type_)));
}

bool VTreeStore::SetRecordType(const VRecordType& type) {
  // Records are laid out by stride_; changing it while nodes live would move their records, so the
  // call is refused.
  if (live_ > 0)
    return false;
  // The old chunks are freed while type_ still holds the old alignment, because that alignment is
  // the one they were allocated with.
  for (std::byte* c : chunks_)
    if (c)
      ::operator delete[](c, std::align_val_t(ChunkAlign(type_)));
  chunks_.clear();
  chunkLive_.clear();
  type_ = type;
  // The size is rounded up to a multiple of the alignment: Size 10 with Align 8 gives a stride of
  // (10+7)/8*8 = 16. Size 0 gives stride 0, which means this tree keeps no records at all.
  stride_ = type.Size == 0 ? 0 : (type.Size + type.Align - 1) / type.Align * type.Align;
  return true;
}

std::size_t VTreeStore::RecordBytes() const {
  std::size_t n = 0;
  for (const std::byte* c : chunks_)
    n += c ? stride_ * kRecordsPerChunk : 0;
  return n;
}

// Index 0 always resolves to the root, whatever its stamp, so a default VNode means "the root".
// Every other index needs a slot below size(), in a present chunk, whose stamp equals the
// reference's.
std::uint32_t VTreeStore::Resolve(VNode node) const {
  if (node.Index == 0)
    return 0;
  if (node.Index >= slots_.size() || node.Stamp == 0 || !slots_.Present(node.Index) ||
      slots_[node.Index].Stamp != node.Stamp)
    return kInvalid;
  return node.Index;
}

// Maps both the root and kInvalid to an empty VNode, so callers never get a reference to the
// hidden root.
VNode VTreeStore::Ref(std::uint32_t i) const {
  if (i == 0 || i == kInvalid)
    return {};
  return VNode{i, slots_[i].Stamp};
}

bool VTreeStore::IsValid(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return i != 0 && i != kInvalid;
}

// The root and invalid nodes give an empty key. A valid key carries the current generation, so a
// Clear afterwards makes Find refuse it.
VNodeKey VTreeStore::KeyOf(VNode node) const {
  if (!IsValid(node))
    return {};
  return VNodeKey{instance_, generation_, node};
}

VNode VTreeStore::Find(const VNodeKey& key) const {
  if (key.Store != instance_ || key.Generation != generation_ || !IsValid(key.Node))
    return {};
  return key.Node;
}

// Free slots are reused last-freed first; otherwise the slot array grows by one. The record chunk
// is i / 1024, separate from the slot chunk i >> 12.
std::uint32_t VTreeStore::Allocate(bool construct) {
  std::uint32_t i;
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
    slots_.Take(i);
  } else {
    i = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  if (stride_ != 0) {
    const std::uint32_t chunk = i / kRecordsPerChunk;
    if (chunks_.size() <= chunk) {
      chunks_.resize(chunk + 1, nullptr);
      chunkLive_.resize(chunk + 1, 0);
    }
    if (!chunks_[chunk])
      chunks_[chunk] = static_cast<std::byte*>(
          ::operator new[](stride_ * kRecordsPerChunk, std::align_val_t(ChunkAlign(type_))));
    ++chunkLive_[chunk];
    std::byte* r = RecordAt(i);
    // The record is zeroed before Construct runs. MoveTo passes construct false, because it
    // move-constructs into the zeroed bytes itself.
    std::memset(r, 0, stride_);
    if (construct)
      type_.Construct(r);
  }
  Slot& s = slots_[i];
  s.Stamp = nextStamp_++;
  // The stamp counter wraps past 0 (which means free) and past kRootStamp, and goes back to 1.
  if (nextStamp_ == 0 || nextStamp_ == kRootStamp)
    nextStamp_ = 1;
  s.Flags = kVisibleFlag;
  ++live_;
  return i;
}

// before == kNone appends after the last child; otherwise the node goes right in front of before,
// which must be a child of parent. shape_ is bumped on every link change, and counts caches
// compare it.
void VTreeStore::Link(std::uint32_t i, std::uint32_t parent, std::uint32_t before) {
  ++shape_;
  Slot& s = slots_[i];
  Slot& p = slots_[parent];
  s.Parent = parent;
  if (before == kNone) {
    s.Prev = p.LastChild;
    s.Next = kNone;
    if (p.LastChild != kNone)
      slots_[p.LastChild].Next = i;
    else
      p.FirstChild = i;
    p.LastChild = i;
  } else {
    Slot& b = slots_[before];
    s.Prev = b.Prev;
    s.Next = before;
    if (b.Prev != kNone)
      slots_[b.Prev].Next = i;
    else
      p.FirstChild = i;
    b.Prev = i;
  }
  ++p.Children;
}

// The parent's first/last pointers are fixed when the node was at either end. Parent is left as it
// was; Link sets it again when the node is relinked.
void VTreeStore::Unlink(std::uint32_t i) {
  ++shape_;
  Slot& s = slots_[i];
  Slot& p = slots_[s.Parent];
  if (s.Prev != kNone)
    slots_[s.Prev].Next = s.Next;
  else
    p.FirstChild = s.Next;
  if (s.Next != kNone)
    slots_[s.Next].Prev = s.Prev;
  else
    p.LastChild = s.Prev;
  --p.Children;
  s.Prev = s.Next = kNone;
}

void VTreeStore::FreeSubtree(std::uint32_t top) {
  // Iterative, so a deep chain cannot exhaust the stack.
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    for (std::uint32_t c = slots_[i].FirstChild; c != kNone; c = slots_[c].Next)
      stack.push_back(c);
    if (stride_ != 0) {
      if (type_.Destroy)
        type_.Destroy(RecordAt(i));
      // A chunk whose records all went goes back: a tree whose nodes move to another one
      // (deleted items to their own tree) does not hold them twice.
      const std::uint32_t chunk = i / kRecordsPerChunk;
      if (--chunkLive_[chunk] == 0) {
        ::operator delete[](chunks_[chunk], std::align_val_t(ChunkAlign(type_)));
        chunks_[chunk] = nullptr;
      }
    }
    slots_.Release(i);
    free_.push_back(i);
    --live_;
  }
}

// Runs the destructors of all live records. It skips everything when there are no records or no
// destructor, so clearing a large tree of plain records walks no slot.
void VTreeStore::ReleaseRecords() {
  if (stride_ == 0 || !type_.Destroy)
    return;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_.Present(i) && slots_[i].Stamp != 0)
      type_.Destroy(RecordAt(i));
}

VNode VTreeStore::AddChild(VNode parent) {
  const std::uint32_t p = Resolve(parent);
  if (p == kInvalid)
    return {};
  AboutToChange(VTreeChange::Structure);
  const std::uint32_t i = Allocate(true);
  Link(i, p, kNone);
  Changed(VTreeChange::Structure);
  return Ref(i);
}

VNode VTreeStore::InsertBefore(VNode sibling) {
  const std::uint32_t b = Resolve(sibling);
  if (b == 0 || b == kInvalid)
    return {};
  AboutToChange(VTreeChange::Structure);
  const std::uint32_t i = Allocate(true);
  // The parent is taken from the sibling, so the new node lands at the sibling's level.
  Link(i, slots_[b].Parent, b);
  Changed(VTreeChange::Structure);
  return Ref(i);
}

VNode VTreeStore::InsertAfter(VNode sibling) {
  const std::uint32_t a = Resolve(sibling);
  if (a == 0 || a == kInvalid)
    return {};
  AboutToChange(VTreeChange::Structure);
  const std::uint32_t i = Allocate(true);
  // When the sibling is the last child, its Next is kNone, and Link then appends, which is the
  // same position.
  Link(i, slots_[a].Parent, slots_[a].Next);
  Changed(VTreeChange::Structure);
  return Ref(i);
}

void VTreeStore::DeleteNode(VNode node) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid)
    return;
  AboutToChange(VTreeChange::Structure);
  Unlink(i);
  FreeSubtree(i);
  Changed(VTreeChange::Structure);
}

void VTreeStore::DeleteChildren(VNode node) {
  const std::uint32_t p = Resolve(node);
  if (p == kInvalid)
    return;
  // The root's children are all the nodes, so Clear handles it and also starts a new generation.
  if (p == 0) {
    Clear();
    return;
  }
  if (slots_[p].Children == 0)
    return;
  AboutToChange(VTreeChange::Structure);
  // FirstChild is read again after each removal, because Unlink changes it.
  while (slots_[p].FirstChild != kNone) {
    const std::uint32_t c = slots_[p].FirstChild;
    Unlink(c);
    FreeSubtree(c);
  }
  Changed(VTreeChange::Structure);
}

void VTreeStore::Clear() {
  AboutToChange(VTreeChange::Structure);
  ReleaseRecords();
  // Record chunks stay allocated for the nodes that follow; only their live counts start again at
  // zero.
  std::fill(chunkLive_.begin(), chunkLive_.end(), 0u);
  slots_.resize(1);
  slots_[0].FirstChild = slots_[0].LastChild = kNone;
  slots_[0].Children = 0;
  free_.clear();
  live_ = 0;
  focused_ = {};
  // A new generation makes Find reject every key taken before the Clear, even when a slot index
  // and its stamp were reused.
  ++generation_;
  ++shape_;
  Changed(VTreeChange::Structure);
}

VNode VTreeStore::MoveTo(VNode node, VTreeStore& target, VNode parent) {
  const std::uint32_t i = Resolve(node);
  const std::uint32_t p = target.Resolve(parent);
  if (i == 0 || i == kInvalid || p == kInvalid)
    return {};
  if (&target == this) {
    // Walks up from the target parent; meeting the node itself (p == i included) means the move
    // would put the node inside its own subtree, so it is refused.
    for (std::uint32_t a = p; a != 0; a = slots_[a].Parent)
      if (a == i)
        return {};  // into its own subtree
    AboutToChange(VTreeChange::Structure);
    Unlink(i);
    Link(i, p, kNone);
    Changed(VTreeChange::Structure);
    return Ref(i);
  }
  // The move is refused unless both stores agree in size and in the construct function.
  if (target.type_.Size != type_.Size || target.type_.Construct != type_.Construct)
    return {};
  target.AboutToChange(VTreeChange::Structure);
  // Copy the subtree breadth by breadth, keeping child order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> work{{i, p}};  // source, target parent
  std::uint32_t top = kNone;
  for (std::size_t w = 0; w < work.size(); ++w) {
    const auto [src, dstParent] = work[w];
    // construct is false: the record is filled by moving the source record, or by copying its
    // bytes when there is no MoveConstruct.
    const std::uint32_t d = target.Allocate(false);
    if (stride_ != 0) {
      if (type_.MoveConstruct)
        type_.MoveConstruct(target.RecordAt(d), RecordAt(src));
      else
        std::memcpy(target.RecordAt(d), RecordAt(src), type_.Size);
    }
    Slot& ds = target.slots_[d];
    ds.Flags = slots_[src].Flags;
    ds.Check = slots_[src].Check;
    ds.State = slots_[src].State;
    ds.Height = slots_[src].Height;
    target.Link(d, dstParent, kNone);
    if (top == kNone)
      top = d;
    for (std::uint32_t c = slots_[src].FirstChild; c != kNone; c = slots_[c].Next)
      work.emplace_back(c, d);
  }
  target.Changed(VTreeChange::Structure);
  // The source subtree is deleted only after the copy. Its records, now moved from, are destroyed
  // there and its old references become invalid.
  DeleteNode(node);
  return target.Ref(top);
}

VNode VTreeStore::GetFirst() const { return Ref(slots_[0].FirstChild); }

// Pre-order: first the first child, otherwise the next sibling of the node or of its nearest
// ancestor. Reaching the root ends the walk.
VNode VTreeStore::GetNext(VNode node) const {
  std::uint32_t i = Resolve(node);
  if (i == kInvalid)
    return {};
  if (i == 0)
    return GetFirst();
  if (slots_[i].FirstChild != kNone)
    return Ref(slots_[i].FirstChild);
  while (i != 0) {
    if (slots_[i].Next != kNone)
      return Ref(slots_[i].Next);
    i = slots_[i].Parent;
  }
  return {};
}

VNode VTreeStore::GetFirstChild(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return i == kInvalid ? VNode{} : Ref(slots_[i].FirstChild);
}

VNode VTreeStore::GetLastChild(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return i == kInvalid ? VNode{} : Ref(slots_[i].LastChild);
}

VNode VTreeStore::GetNextSibling(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid) ? VNode{} : Ref(slots_[i].Next);
}

VNode VTreeStore::GetPreviousSibling(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid) ? VNode{} : Ref(slots_[i].Prev);
}

VNode VTreeStore::GetParent(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid) ? VNode{} : Ref(slots_[i].Parent);
}

int VTreeStore::GetNodeLevel(VNode node) const {
  std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid)
    return -1;
  int level = 0;
  // Counts the parents up to the root; a top-level node, whose parent is 0, gets level 0.
  while (slots_[i].Parent != 0) {
    i = slots_[i].Parent;
    ++level;
  }
  return level;
}

int VTreeStore::ChildCount(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return i == kInvalid ? 0 : static_cast<int>(slots_[i].Children);
}

int VTreeStore::IndexOf(VNode node) const {
  std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid)
    return -1;
  int n = 0;
  for (i = slots_[i].Prev; i != kNone; i = slots_[i].Prev)
    ++n;
  return n;
}

QList<VNode> VTreeStore::Nodes() const {
  QList<VNode> out;
  out.reserve(live_);
  ForEach([&](VNode n) { out.push_back(n); });
  return out;
}

void VTreeStore::SetFlag(std::uint32_t i, std::uint8_t flag, bool on) {
  if (on)
    slots_[i].Flags |= flag;
  else
    slots_[i].Flags &= static_cast<std::uint8_t>(~flag);
}

bool VTreeStore::HasFlag(VNode node, std::uint8_t flag) const {
  const std::uint32_t i = Resolve(node);
  return i != 0 && i != kInvalid && (slots_[i].Flags & flag);
}

void VTreeStore::ChangeFlag(VNode node, std::uint8_t flag, bool on, VTreeChange kind) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid || bool(slots_[i].Flags & flag) == on)
    return;
  // Only Structure changes are announced beforehand; changes of expansion, selection and other
  // data are reported only after they happen.
  if (kind == VTreeChange::Structure)
    AboutToChange(kind);
  SetFlag(i, flag, on);
  Changed(kind);
}

bool VTreeStore::IsVisible(VNode node) const { return HasFlag(node, kVisibleFlag); }
void VTreeStore::SetVisible(VNode node, bool visible) { ChangeFlag(node, kVisibleFlag, visible, VTreeChange::Structure); }

bool VTreeStore::IsFullyVisible(VNode node) const {
  std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid || !(slots_[i].Flags & kVisibleFlag))
    return false;
  // The root is left out of the loop; every real ancestor must be both visible and expanded.
  for (i = slots_[i].Parent; i != 0; i = slots_[i].Parent)
    if ((slots_[i].Flags & (kVisibleFlag | kExpandedFlag)) != (kVisibleFlag | kExpandedFlag))
      return false;
  return true;
}

bool VTreeStore::Expanded(VNode node) const { return HasFlag(node, kExpandedFlag); }
void VTreeStore::SetExpanded(VNode node, bool expanded) {
  ChangeFlag(node, kExpandedFlag, expanded, VTreeChange::Expansion);
}

void VTreeStore::SetExpandedBelow(VNode node, bool expanded) {
  const std::uint32_t top = Resolve(node);
  if (top == kInvalid)
    return;
  // Wrapped in an update so that expanding a whole subtree is reported once, at EndUpdate.
  BeginUpdate();
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // Expanding skips childless nodes, so leaves keep no expanded flag; collapsing clears the flag
    // on every node. Index 0 (the root) is never changed.
    if (i != 0 && (!expanded || slots_[i].Children > 0))
      SetExpanded(Ref(i), expanded);
    for (std::uint32_t c = slots_[i].FirstChild; c != kNone; c = slots_[c].Next)
      stack.push_back(c);
  }
  EndUpdate();
}

bool VTreeStore::Selected(VNode node) const { return HasFlag(node, kSelectedFlag); }
void VTreeStore::SetSelected(VNode node, bool selected) { ChangeFlag(node, kSelectedFlag, selected, VTreeChange::Data); }

void VTreeStore::ClearSelection() {
  bool any = false;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_.Present(i) && slots_[i].Stamp != 0 && (slots_[i].Flags & kSelectedFlag)) {
      slots_[i].Flags &= static_cast<std::uint8_t>(~kSelectedFlag);
      any = true;
    }
  if (any)
    Changed(VTreeChange::Data);
}

VNode VTreeStore::GetFirstSelected() const {
  for (VNode n = GetFirst(); n; n = GetNext(n))
    if (slots_[n.Index].Flags & kSelectedFlag)
      return n;
  return {};
}

VNode VTreeStore::GetNextSelected(VNode node) const {
  for (VNode n = GetNext(node); n; n = GetNext(n))
    if (slots_[n.Index].Flags & kSelectedFlag)
      return n;
  return {};
}

// Scans the slots in index order instead of tree order, because only the count is needed.
int VTreeStore::SelectedCount() const {
  int n = 0;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_.Present(i) && slots_[i].Stamp != 0 && (slots_[i].Flags & kSelectedFlag))
      ++n;
  return n;
}

void VTreeStore::SetFocusedNode(VNode node) {
  // Data is reported even when the focus did not change.
  focused_ = IsValid(node) ? node : VNode{};
  Changed(VTreeChange::Data);
}

int VTreeStore::NodeHeight(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid || slots_[i].Height == 0) ? DefaultNodeHeight : slots_[i].Height;
}

void VTreeStore::SetNodeHeight(VNode node, int height) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid)
    return;
  // Heights that do not fit in a byte are stored as 0: 300 becomes 0, which then reads back as
  // DefaultNodeHeight (18 unless changed).
  const std::uint8_t h = (height > 0 && height < 256) ? static_cast<std::uint8_t>(height) : 0;
  if (slots_[i].Height == h)
    return;
  slots_[i].Height = h;
  Changed(VTreeChange::Expansion);  // row positions move
}

TCheckType VTreeStore::CheckType(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid) ? TCheckType::ctNone : slots_[i].Check;
}

void VTreeStore::SetCheckType(VNode node, TCheckType type) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid || slots_[i].Check == type)
    return;
  slots_[i].Check = type;
  Changed(VTreeChange::Data);
}

TCheckState VTreeStore::CheckState(VNode node) const {
  const std::uint32_t i = Resolve(node);
  return (i == 0 || i == kInvalid) ? TCheckState::csUncheckedNormal : slots_[i].State;
}

void VTreeStore::WriteCheckState(VNode node, TCheckState state) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid || slots_[i].State == state)
    return;
  const TCheckState from = slots_[i].State;
  slots_[i].State = state;
  // Observers still see the change through NoteCheck; only OnChecking, OnChecked and propagation
  // are skipped.
  NoteCheck(i, from);
  Changed(VTreeChange::Data);
}

void VTreeStore::NoteCheck(std::uint32_t i, TCheckState from) {
  const TCheckState to = slots_[i].State;
  if (from == to)
    return;
  // By index: an observer may detach itself meanwhile.
  for (std::size_t o = 0; o < observers_.size(); ++o)
    observers_[o]->CheckStateChanged(Ref(i), from, to);
}

bool VTreeStore::ApplyCheck(std::uint32_t i, TCheckState state) {
  bool allowed = true;
  // state is a copy, and the handler may change it; the changed value is the one written.
  if (OnChecking)
    OnChecking(*this, Ref(i), state, allowed);
  // The handler may have deleted the node.
  if (!allowed || slots_[i].Stamp == 0)
    return false;
  const TCheckState from = slots_[i].State;
  slots_[i].State = state;
  NoteCheck(i, from);
  return true;
}

void VTreeStore::FireChecked(std::uint32_t i) {
  if (OnChecked && slots_[i].Stamp != 0)
    OnChecked(*this, Ref(i));
}

void VTreeStore::PropagateDown(std::uint32_t top, TCheckState state, std::vector<std::uint32_t>& changed) {
  // Tree order: children pushed last to first.
  std::vector<std::uint32_t> stack;
  // Children are pushed last to first, so they pop first to last, and changed ends up in tree
  // order.
  for (std::uint32_t c = slots_[top].LastChild; c != kNone; c = slots_[c].Prev)
    stack.push_back(c);
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // Nodes without a box are skipped together with their whole subtree.
    if (slots_[i].Check == TCheckType::ctNone)
      continue;
    if (slots_[i].State != state && ApplyCheck(i, state))
      changed.push_back(i);
    // Only tri-state nodes pass the state further down; a plain check box changes but its children
    // stay as they were. A refused tri-state node still passes it down.
    if (slots_[i].Check == TCheckType::ctTriStateCheckBox)
      for (std::uint32_t c = slots_[i].LastChild; c != kNone; c = slots_[c].Prev)
        stack.push_back(c);
  }
}

void VTreeStore::PropagateUp(std::uint32_t i) {
  for (std::uint32_t p = slots_[i].Parent; p != 0; p = slots_[p].Parent) {
    // Stops at the first ancestor that is not tri-state, so parents above it are left untouched.
    if (slots_[p].Check != TCheckType::ctTriStateCheckBox)
      return;
    int checked = 0, unchecked = 0, boxes = 0;
    for (std::uint32_t c = slots_[p].FirstChild; c != kNone; c = slots_[c].Next) {
      if (slots_[c].Check == TCheckType::ctNone)
        continue;
      ++boxes;
      const TCheckState s = slots_[c].State;
      // Pressed variants count with their normal state, and mixed children count in neither group,
      // so any mixed child makes the parent mixed: with 3 boxes, 2 checked and 1 unchecked, the
      // parent becomes mixed as well.
      if (IsChecked(s))
        ++checked;
      else if (s == TCheckState::csUncheckedNormal || s == TCheckState::csUncheckedPressed)
        ++unchecked;
    }
    if (boxes == 0)
      return;
    const TCheckState want = checked == boxes     ? TCheckState::csCheckedNormal
                             : unchecked == boxes ? TCheckState::csUncheckedNormal
                                                  : TCheckState::csMixedNormal;
    // Stops once an ancestor already has the wanted state or refuses it, because nothing above it
    // can change then.
    if (slots_[p].State == want || !ApplyCheck(p, want))
      return;
    FireChecked(p);
  }
}

void VTreeStore::SetCheckState(VNode node, TCheckState state) {
  const std::uint32_t i = Resolve(node);
  if (i == 0 || i == kInvalid || slots_[i].State == state)
    return;
  // The stamp is kept so that, if an OnChecked handler deleted the node (or its slot was reused),
  // the climb to its parents is skipped.
  const std::uint32_t stamp = slots_[i].Stamp;
  BeginUpdate();
  if (ApplyCheck(i, state)) {
    const TCheckState now = slots_[i].State;
    std::vector<std::uint32_t> changed;
    const bool mixed = now == TCheckState::csMixedNormal || now == TCheckState::csMixedPressed;
    // A mixed state is not pushed down. Children receive the normal variant of the new state, so
    // csCheckedPressed reaches them as csCheckedNormal.
    if (AutoTristate && slots_[i].Check == TCheckType::ctTriStateCheckBox && !mixed)
      PropagateDown(i, IsChecked(now) ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal, changed);
    for (std::uint32_t c : changed)
      FireChecked(c);
    FireChecked(i);
    if (AutoTristate && slots_[i].Stamp == stamp)
      PropagateUp(i);
    // Inside the update begun above, so this Data notice reaches observers at EndUpdate, or later
    // when an outer update is open.
    Changed(VTreeChange::Data);
  }
  EndUpdate();
}

void VTreeStore::SetColumns(const QList<VColumn>& columns) {
  AboutToChange(VTreeChange::Structure);
  columns_ = columns;
  // A sort column beyond the new column list is dropped to NoColumn.
  if (sortColumn_ >= columns_.size())
    sortColumn_ = NoColumn;
  Changed(VTreeChange::Structure);
  // Structure and Header are both reported: the column list changes both the rows and the header.
  Changed(VTreeChange::Header);
}

void VTreeStore::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= columns_.size())
    return;
  // The width is clamped to the column's minimum before it is compared, so asking for a width
  // below the minimum sets the minimum.
  width = std::max(width, columns_[column].MinWidth);
  if (columns_[column].Width == width)
    return;
  columns_[column].Width = width;
  Changed(VTreeChange::Header);
}

void VTreeStore::SetColumnText(int column, const QString& text) {
  if (column < 0 || column >= columns_.size() || columns_[column].Text == text)
    return;
  columns_[column].Text = text;
  Changed(VTreeChange::Header);
}

void VTreeStore::SetColumnVisible(int column, bool visible) {
  if (column < 0 || column >= columns_.size() || columns_[column].Visible == visible)
    return;
  columns_[column].Visible = visible;
  Changed(VTreeChange::Header);
}

void VTreeStore::SetSortColumn(int column) {
  // Any value out of range becomes NoColumn: with 3 columns, both 7 and -5 mean no sort column.
  if (column < NoColumn || column >= columns_.size())
    column = NoColumn;
  if (sortColumn_ == column)
    return;
  sortColumn_ = column;
  Changed(VTreeChange::Header);
}

void VTreeStore::SetSortDirection(TSortDirection direction) {
  if (sortDirection_ == direction)
    return;
  sortDirection_ = direction;
  Changed(VTreeChange::Header);
}

void VTreeStore::SortChildren(std::uint32_t parent, int column, TSortDirection direction, bool recursive) {
  // Parents first collected, then each sorted: sorting never changes what a subtree holds.
  std::vector<std::uint32_t> parents{parent};
  // Breadth-first collection of every node that has children, starting from parent. Sorting only
  // reorders siblings, so this list stays correct while it is worked through.
  if (recursive)
    for (std::size_t k = 0; k < parents.size(); ++k)
      for (std::uint32_t c = slots_[parents[k]].FirstChild; c != kNone; c = slots_[c].Next)
        if (slots_[c].FirstChild != kNone)
          parents.push_back(c);
  const bool desc = direction == TSortDirection::sdDescending;
  std::vector<VNode> scratch, buffer;
  for (std::uint32_t p : parents) {
    if (slots_[p].Children < 2)
      continue;
    scratch.clear();
    for (std::uint32_t c = slots_[p].FirstChild; c != kNone; c = slots_[c].Next)
      scratch.push_back(VNode{c, slots_[c].Stamp});
    // The nodes under comparison are known valid: their records are reached without the
    // reference check, which would read two more random cache lines per comparison.
    MergeSort(
        scratch, buffer,
        [&](VNode a, VNode b) {
          // The two nodes under comparison are stored in fastA_ and fastB_, so GetNodeData, called
          // from OnCompareNodes, returns their records without checking the stamp.
          fastA_ = a.Index;
          fastB_ = b.Index;
          const int r = OnCompareNodes(*this, a, b, column);
          // On equal items both directions return false, so the merge sort keeps equal siblings in
          // their old order.
          return desc ? r > 0 : r < 0;
        },
        [&](VNode n) {
          if (stride_ != 0)
            __builtin_prefetch(RecordAt(n.Index));
        });
    // Reset after every sort, so that outside a sort GetNodeData checks every reference again.
    fastA_ = fastB_ = kInvalid;
    std::uint32_t prev = kNone;
    // The children are relinked in sorted order; with at least two children, front and back give
    // the parent's new first and last child.
    for (const VNode n : scratch) {
      const std::uint32_t c = n.Index;
      slots_[c].Prev = prev;
      if (prev != kNone)
        slots_[prev].Next = c;
      prev = c;
    }
    slots_[prev].Next = kNone;
    slots_[p].FirstChild = scratch.front().Index;
    slots_[p].LastChild = scratch.back().Index;
  }
}

void VTreeStore::Sort(VNode node, int column, TSortDirection direction, bool recursive) {
  const std::uint32_t p = Resolve(node);
  // Without a comparison function nothing is announced or done. Sorting leaves shape_ as it was,
  // because what lies below each node does not change.
  if (p == kInvalid || !OnCompareNodes)
    return;
  AboutToChange(VTreeChange::Structure);
  SortChildren(p, column, direction, recursive);
  Changed(VTreeChange::Structure);
}

void VTreeStore::SortTree(int column, TSortDirection direction) { Sort({}, column, direction, true); }

void VTreeStore::BeginUpdate() { ++updateDepth_; }

void VTreeStore::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Notices go out only when the outermost
  // update closes.
  if (updateDepth_ == 0 || --updateDepth_ > 0)
    return;
  const std::uint8_t pending = pending_;
  pending_ = 0;
  announced_ = false;
  // The observer list is copied first, so observers added or removed during a callback do not
  // disturb this loop.
  const auto observers = observers_;
  // The collected kinds are sent in a fixed order: Structure, Expansion, Data, Header, each at
  // most once.
  for (VTreeChange k : {VTreeChange::Structure, VTreeChange::Expansion, VTreeChange::Data, VTreeChange::Header})
    if (pending & Bit(k))
      for (VTreeObserver* o : observers)
        o->TreeChanged(k);
}

void VTreeStore::AboutToChange(VTreeChange kind) {
  // Inside an update only the first announcement is sent, whatever its kind; later ones wait until
  // after EndUpdate resets announced_.
  if (updateDepth_ > 0) {
    if (announced_)
      return;
    announced_ = true;
  }
  const auto observers = observers_;
  for (VTreeObserver* o : observers)
    o->TreeAboutToChange(kind);
}

void VTreeStore::Changed(VTreeChange kind) {
  if (updateDepth_ > 0) {
    pending_ |= Bit(kind);
    return;
  }
  const auto observers = observers_;
  for (VTreeObserver* o : observers)
    o->TreeChanged(kind);
}

void VTreeStore::AddObserver(VTreeObserver* observer) {
  // Null pointers and observers already in the list are ignored, so each observer gets every
  // notice once.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void VTreeStore::RemoveObserver(VTreeObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}
