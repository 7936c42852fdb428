#pragma once
// The node store of the item trees: every page's engine fills one, the views show it.
// No widgets here (Qt Core only), so engines and their tests run headless.
//
// Each tree chooses one fixed-size record type; a node's record starts value-initialised
// (texts empty, numbers 0, flags false) and is destroyed with the node. Records never move
// while their node lives, so a pointer from GetNodeData stays valid until the node is deleted.
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// A reference to one node. Stays checkable after the node is gone: IsValid then says false,
// also after Clear and after the slot was reused by a later node.
struct VNode {
  std::uint32_t Index = 0;  // 0 = none (the hidden root)
  std::uint32_t Stamp = 0;
  explicit operator bool() const { return Index != 0; }
  friend bool operator==(VNode, VNode) = default;
};

enum class TCheckType : std::uint8_t { ctNone, ctCheckBox, ctTriStateCheckBox };
enum class TCheckState : std::uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed
};
enum class TSortDirection : std::uint8_t { sdAscending, sdDescending };
inline constexpr int NoColumn = -1;

// How a record type is built, moved and destroyed inside the store.
struct VRecordType {
  std::size_t Size = 0;
  std::size_t Align = alignof(std::max_align_t);
  void (*Construct)(void*) = nullptr;          // value-initialises
  void (*MoveConstruct)(void*, void*) = nullptr;  // dst, src
  void (*Destroy)(void*) = nullptr;           // none when the record needs no destructor

  template <class T>
  static VRecordType Of() {
    static_assert(std::is_default_constructible_v<T> && std::is_move_constructible_v<T>);
    VRecordType t;
    t.Size = sizeof(T);
    t.Align = alignof(T);
    t.Construct = [](void* p) { ::new (p) T{}; };
    t.MoveConstruct = [](void* d, void* s) { ::new (d) T(std::move(*static_cast<T*>(s))); };
    // A clear of a large tree of plain records then walks no slot.
    if constexpr (!std::is_trivially_destructible_v<T>)
      t.Destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    return t;
  }
  // Raw zeroed bytes, for trees whose records are plain data.
  static VRecordType Bytes(std::size_t size);
};

// One column of the tree's header (the view draws it; engines read and sort by it).
struct VColumn {
  QString Text;
  int Width = 100;
  bool Visible = true;
  int MinWidth = 10;
};

// What changed, for the model adapter and the view.
enum class VTreeChange : std::uint8_t {
  Structure,  // nodes added, deleted, moved, sorted, shown or hidden
  Expansion,  // a node expanded or collapsed, or a row height changed
  Data,       // check states, selection, records
  Header      // columns, sort column or direction
};

class VTreeObserver {
 public:
  virtual ~VTreeObserver() = default;
  // Sent before the first change of a kind that alters rows (Structure), so that a Qt model
  // can begin its reset in time; inside BeginUpdate/EndUpdate at most once.
  virtual void TreeAboutToChange(VTreeChange kind) {}
  // Sent after a change (outside an update) or once at EndUpdate for everything collected.
  virtual void TreeChanged(VTreeChange kind) = 0;
  // Sent at once, inside updates too, for every write of a node's check state that changed it
  // (the check operation, its propagation and WriteCheckState alike).
  virtual void CheckStateChanged(VNode node, TCheckState from, TCheckState to) {}
};

// A node of some store, stable across stores and their generations: the store object, its
// generation when the key was taken, and the node. A key of a store that has gone, was cleared
// since, or whose node was deleted resolves to none (VTreeStore::Find).
struct VNodeKey {
  std::uint64_t Store = 0;   // VTreeStore::InstanceId, never reused in the process
  std::uint32_t Generation = 0;
  VNode Node;
  explicit operator bool() const { return Store != 0 && bool(Node); }
  friend bool operator==(const VNodeKey&, const VNodeKey&) = default;
};

class VTreeStore final {
 public:
  explicit VTreeStore(VRecordType recordType = VRecordType::Bytes(0));
  ~VTreeStore();
  VTreeStore(const VTreeStore&) = delete;
  VTreeStore& operator=(const VTreeStore&) = delete;

  // Record type; changing it is only allowed while the tree holds no nodes.
  template <class T>
  bool SetRecordType() { return SetRecordType(VRecordType::Of<T>()); }
  bool SetRecordType(const VRecordType& type);
  bool SetNodeDataSize(std::size_t size) { return SetRecordType(VRecordType::Bytes(size)); }
  std::size_t NodeDataSize() const { return type_.Size; }

  // Record of a valid node, else nullptr.
  void* GetNodeData(VNode node);  // inline below: the sort callbacks call it constantly
  const void* GetNodeData(VNode node) const { return const_cast<VTreeStore*>(this)->GetNodeData(node); }
  template <class T>
  T* GetNodeData(VNode node) { return static_cast<T*>(GetNodeData(node)); }
  template <class T>
  const T* GetNodeData(VNode node) const { return static_cast<const T*>(GetNodeData(node)); }

  // ---- structure
  // Appends a child (parent none = top level). Returns none when the parent is invalid.
  VNode AddChild(VNode parent = {});
  VNode InsertBefore(VNode sibling);
  VNode InsertAfter(VNode sibling);
  void DeleteNode(VNode node);       // with its subtree
  void DeleteChildren(VNode node);   // none = every node
  void Clear();                      // every node; starts a new generation
  // Moves a node and its subtree to the end of `parent`'s children in `target` (may be this
  // store); records are moved. The target must use the same record type. Returns the node in
  // the target (a new reference when the store differs) or none when not allowed.
  VNode MoveTo(VNode node, VTreeStore& target, VNode parent = {});

  bool IsValid(VNode node) const;
  std::uint32_t Generation() const { return generation_; }
  // Changes with every link change (add, delete, move, Clear), not with sorting or flags:
  // caches of what lies below which node compare it.
  std::uint64_t ShapeVersion() const { return shape_; }
  // This store object's number; no other store of the process gets it.
  std::uint64_t InstanceId() const { return instance_; }
  VNodeKey KeyOf(VNode node) const;
  // The node of a key of this store; none when the key is of another store, another
  // generation, or its node is gone.
  VNode Find(const VNodeKey& key) const;

  // ---- navigation (none when there is no such node)
  VNode GetFirst() const;                  // first top-level node
  VNode GetNext(VNode node) const;         // tree order (pre-order)
  VNode GetFirstChild(VNode node) const;   // none = the first top-level node
  VNode GetLastChild(VNode node) const;
  VNode GetNextSibling(VNode node) const;
  VNode GetPreviousSibling(VNode node) const;
  VNode GetParent(VNode node) const;       // none for top-level nodes
  int GetNodeLevel(VNode node) const;      // 0 for top-level nodes, -1 when invalid
  int ChildCount(VNode node) const;        // none = top-level count
  int RootNodeCount() const { return ChildCount({}); }
  int TotalCount() const { return live_; }
  bool HasChildren(VNode node) const { return ChildCount(node) > 0; }
  // Position among its siblings (0-based), -1 when invalid. Linear in the siblings before it.
  int IndexOf(VNode node) const;

  // Calls fn for every node in tree order; fn may not add or delete nodes.
  template <class F>
  void ForEach(F&& fn) const {
    for (VNode n = GetFirst(); n; n = GetNext(n)) fn(n);
  }
  QList<VNode> Nodes() const;  // every node in tree order
  // Calls fn(node, level, height) for every node that has a row on screen (visible, and every
  // ancestor visible and expanded), in tree order: the view's layout, one pass over the slots.
  template <class F>
  void ForEachShown(F&& fn) const;

  // ---- flags
  bool IsVisible(VNode node) const;   // the node's own flag
  void SetVisible(VNode node, bool visible);
  // Visible and every ancestor visible and expanded: the node has a row on screen.
  bool IsFullyVisible(VNode node) const;
  bool Expanded(VNode node) const;
  void SetExpanded(VNode node, bool expanded);
  // The node (none = every node) and everything below it.
  void FullExpand(VNode node = {}) { SetExpandedBelow(node, true); }
  void FullCollapse(VNode node = {}) { SetExpandedBelow(node, false); }
  bool Selected(VNode node) const;
  void SetSelected(VNode node, bool selected);
  void ClearSelection();
  VNode GetFirstSelected() const;
  VNode GetNextSelected(VNode node) const;
  int SelectedCount() const;
  VNode FocusedNode() const { return IsValid(focused_) ? focused_ : VNode{}; }
  void SetFocusedNode(VNode node);

  // Row height in pixels (1..255); 0 or out of range = DefaultNodeHeight.
  int NodeHeight(VNode node) const;
  void SetNodeHeight(VNode node, int height);
  int DefaultNodeHeight = 18;

  // ---- check boxes
  TCheckType CheckType(VNode node) const;
  void SetCheckType(VNode node, TCheckType type);  // direct, no events
  TCheckState CheckState(VNode node) const;
  // The tree's check operation: OnChecking may refuse or it runs, the state is written,
  // with AutoTristate the children follow and tri-state parents are recomputed, and
  // OnChecked runs for every node whose state changed (children first, then the node,
  // then its parents).
  void SetCheckState(VNode node, TCheckState state);
  // Writes the state straight into the node: no events, no propagation.
  void WriteCheckState(VNode node, TCheckState state);
  static bool IsChecked(TCheckState s) {
    return s == TCheckState::csCheckedNormal || s == TCheckState::csCheckedPressed;
  }

  bool AutoTristate = false;
  // May change `state` or set `allowed` false.
  std::function<void(VTreeStore&, VNode, TCheckState& state, bool& allowed)> OnChecking;
  std::function<void(VTreeStore&, VNode)> OnChecked;

  // ---- header and sorting
  const QList<VColumn>& Columns() const { return columns_; }  // change them through the setters
  void SetColumns(const QList<VColumn>& columns);
  void SetColumnWidth(int column, int width);
  void SetColumnText(int column, const QString& text);
  void SetColumnVisible(int column, bool visible);
  int SortColumn() const { return sortColumn_; }
  TSortDirection SortDirection() const { return sortDirection_; }
  void SetSortColumn(int column);
  void SetSortDirection(TSortDirection direction);

  // <0, 0, >0 like a text comparison; the store turns it round for descending sorts.
  // It reads records only: the tree may not change while it sorts.
  std::function<int(const VTreeStore&, VNode, VNode, int column)> OnCompareNodes;
  // Sorts every node's children (stable) by OnCompareNodes; does nothing without it.
  void SortTree(int column, TSortDirection direction);
  void Sort(VNode node, int column, TSortDirection direction, bool recursive = true);

  // ---- updates: changes inside are reported once, at the outermost EndUpdate
  void BeginUpdate();
  void EndUpdate();
  bool InUpdate() const { return updateDepth_ > 0; }
  // Asks the views to repaint (records changed without the store knowing).
  void Invalidate() { Changed(VTreeChange::Data); }

  void AddObserver(VTreeObserver* observer);
  void RemoveObserver(VTreeObserver* observer);

  // Bytes the store holds per node besides its record (the benchmark reports it).
  static constexpr std::size_t NodeOverhead();
  // Bytes of record storage the store holds now (chunks of records; a chunk whose records
  // were all deleted is given back).
  std::size_t RecordBytes() const;
  // Bytes of slot storage the store holds now (a chunk of slots that all went free is given back).
  std::size_t SlotBytes() const { return slots_.Bytes(); }

 private:
  struct Slot;
  static constexpr std::uint32_t kNone = 0;
  static constexpr std::uint8_t kVisibleFlag = 1;
  static constexpr std::uint8_t kExpandedFlag = 2;
  static constexpr std::uint8_t kSelectedFlag = 4;

  static constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;
  // Slot of a valid node, 0 (the root) for none, kInvalid for a stale or foreign reference.
  std::uint32_t Resolve(VNode node) const;
  VNode Ref(std::uint32_t i) const;
  static constexpr std::uint32_t kRecordsPerChunk = 1024;
  std::byte* RecordAt(std::uint32_t i) const {
    return chunks_[i / kRecordsPerChunk] + static_cast<std::size_t>(i % kRecordsPerChunk) * stride_;
  }
  std::uint32_t Allocate(bool construct);
  void Link(std::uint32_t i, std::uint32_t parent, std::uint32_t before);
  void Unlink(std::uint32_t i);
  void FreeSubtree(std::uint32_t i);
  void SetFlag(std::uint32_t i, std::uint8_t flag, bool on);
  bool HasFlag(VNode node, std::uint8_t flag) const;
  void ChangeFlag(VNode node, std::uint8_t flag, bool on, VTreeChange kind);
  void SetExpandedBelow(VNode node, bool expanded);
  void SortChildren(std::uint32_t parent, int column, TSortDirection direction, bool recursive);
  void PropagateDown(std::uint32_t i, TCheckState state, std::vector<std::uint32_t>& changed);
  void PropagateUp(std::uint32_t i);
  void FireChecked(std::uint32_t i);
  void NoteCheck(std::uint32_t i, TCheckState from);
  bool ApplyCheck(std::uint32_t i, TCheckState state);  // events + write; false when refused
  void AboutToChange(VTreeChange kind);
  void Changed(VTreeChange kind);
  void ReleaseRecords();

  VRecordType type_;
  std::size_t stride_ = 0;
  // The slots in chunks that never move: no doubling copy (three times the slots for a
  // moment) while a large tree grows, and no unused half at its end. A chunk whose slots all
  // went free is given back (nodes moved to another tree are not held twice); its slots read
  // as free (Present false) until one is taken again.
  class SlotArray {
   public:
    static constexpr std::uint32_t kShift = 12;
    static constexpr std::uint32_t kPer = 1u << kShift;
    Slot& operator[](std::uint32_t i);
    const Slot& operator[](std::uint32_t i) const;
    std::uint32_t size() const { return size_; }
    bool Present(std::uint32_t i) const { return chunks_[i >> kShift] != nullptr; }
    std::size_t Bytes() const;
    void emplace_back();             // a new slot at the end, taken
    void Take(std::uint32_t i);      // a free slot below size(), taken (reset to Slot{})
    void Release(std::uint32_t i);   // a taken slot, reset and free
    void resize(std::uint32_t n);    // shrinking to the root alone

   private:
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::vector<std::uint32_t> taken_;  // per chunk
    std::uint32_t size_ = 0;
  };
  SlotArray slots_;                       // slot 0 = root
  std::vector<std::byte*> chunks_;        // kRecordsPerChunk records each; never moved; a chunk
                                          // whose records all went is given back (null)
  std::vector<std::uint32_t> chunkLive_;  // live records per chunk
  std::vector<std::uint32_t> free_;
  std::uint32_t nextStamp_ = 1;
  std::uint32_t generation_ = 1;
  std::uint64_t shape_ = 0;
  std::uint64_t instance_ = 0;
  int live_ = 0;
  VNode focused_;
  QList<VColumn> columns_;
  int sortColumn_ = NoColumn;
  TSortDirection sortDirection_ = TSortDirection::sdAscending;
  std::uint32_t fastA_ = kInvalid;  // the two nodes a running sort compares
  std::uint32_t fastB_ = kInvalid;
  int updateDepth_ = 0;
  std::uint8_t pending_ = 0;       // VTreeChange bits collected inside an update
  bool announced_ = false;         // TreeAboutToChange(Structure) sent in this update
  std::vector<VTreeObserver*> observers_;
};

struct VTreeStore::Slot {
  std::uint32_t Parent = 0;
  std::uint32_t FirstChild = 0;
  std::uint32_t LastChild = 0;
  std::uint32_t Prev = 0;
  std::uint32_t Next = 0;
  std::uint32_t Children = 0;
  std::uint32_t Stamp = 0;  // 0 = free
  std::uint8_t Flags = 0;
  TCheckType Check = TCheckType::ctNone;
  TCheckState State = TCheckState::csUncheckedNormal;
  std::uint8_t Height = 0;  // 0 = the tree's default
};

constexpr std::size_t VTreeStore::NodeOverhead() { return sizeof(Slot); }

inline VTreeStore::Slot& VTreeStore::SlotArray::operator[](std::uint32_t i) {
  return chunks_[i >> kShift][i & (kPer - 1)];
}
inline const VTreeStore::Slot& VTreeStore::SlotArray::operator[](std::uint32_t i) const {
  return chunks_[i >> kShift][i & (kPer - 1)];
}

inline void* VTreeStore::GetNodeData(VNode node) {
  if (stride_ == 0)
    return nullptr;
  if (node.Index == fastA_ || node.Index == fastB_)
    return RecordAt(node.Index);
  if (node.Index == 0 || node.Index >= slots_.size() || node.Stamp == 0 || !slots_.Present(node.Index) ||
      slots_[node.Index].Stamp != node.Stamp)
    return nullptr;
  return RecordAt(node.Index);
}

template <class F>
void VTreeStore::ForEachShown(F&& fn) const {
  std::uint32_t i = slots_[0].FirstChild;
  int level = 0;
  while (i != kNone) {
    const Slot& s = slots_[i];
    if (s.Flags & kVisibleFlag) {
      fn(VNode{i, s.Stamp}, level, s.Height != 0 ? int(s.Height) : DefaultNodeHeight);
      if ((s.Flags & kExpandedFlag) && s.FirstChild != kNone) {
        i = s.FirstChild;
        ++level;
        continue;
      }
    }
    // The next sibling of the node or of its nearest ancestor that has one (the root has none).
    while (i != kNone && slots_[i].Next == kNone) {
      i = slots_[i].Parent;
      --level;
    }
    if (i != kNone)
      i = slots_[i].Next;
  }
}

// RAII begin/end update.
class VTreeUpdate final {
 public:
  explicit VTreeUpdate(VTreeStore& s) : s_(s) { s_.BeginUpdate(); }
  ~VTreeUpdate() { s_.EndUpdate(); }
  VTreeUpdate(const VTreeUpdate&) = delete;
  VTreeUpdate& operator=(const VTreeUpdate&) = delete;

 private:
  VTreeStore& s_;
};
