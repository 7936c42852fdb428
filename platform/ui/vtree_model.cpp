/*
 * Presents the node store as a Qt item model. Each index carries its node in the internal id, with
 * the stamp in the high 32 bits and the slot index in the low 32 bits. NodeOf unpacks the id and
 * asks the store whether that node is still valid. Rows builds each parent's list of visible
 * children on first use and caches it in rows_, with rowOf_ mapping each child's slot to its row.
 * Both caches are cleared only by a structure change, inside a model reset that the store
 * announces through TreeAboutToChange and TreeChanged.
 */
#include "platform/ui/vtree_model.h"

namespace {
// Example: stamp 3 and slot 7 pack to 0x0000000300000007, and Unpack takes slot 7 from the low
// half and stamp 3 from the high half.
quintptr Pack(VNode n) { return (quintptr(n.Stamp) << 32) | n.Index; }
VNode Unpack(quintptr id) { return VNode{std::uint32_t(id & 0xFFFFFFFFu), std::uint32_t(quint64(id) >> 32)}; }

// The pressed states map like the normal ones, and every other state maps to Unchecked.
Qt::CheckState ToQt(TCheckState s) {
  switch (s) {
    case TCheckState::csCheckedNormal:
    case TCheckState::csCheckedPressed:
      return Qt::Checked;
    case TCheckState::csMixedNormal:
    case TCheckState::csMixedPressed:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}
}  // namespace

static_assert(sizeof(quintptr) >= 8, "node references are packed into the model index");

VTreeModel::VTreeModel(VTreeStore& store, QObject* parent) : QAbstractItemModel(parent), store_(store) {
  // There is at least one column, so a store without header columns still shows its tree in a
  // single column.
  columns_ = std::max<int>(1, store_.Columns().size());
  store_.AddObserver(this);
}

VTreeModel::~VTreeModel() { store_.RemoveObserver(this); }

void VTreeModel::TreeAboutToChange(VTreeChange kind) {
  // Only structure changes need a reset; resetting_ stops a second announcement from beginning a
  // nested reset.
  if (kind != VTreeChange::Structure || resetting_)
    return;
  resetting_ = true;
  beginResetModel();
}

void VTreeModel::TreeChanged(VTreeChange kind) {
  switch (kind) {
    case VTreeChange::Structure:
      // An unannounced structure change still gets its begin, so endResetModel is always paired
      // with one.
      if (!resetting_)
        beginResetModel();
      rows_.clear();
      rowOf_.clear();
      columns_ = std::max<int>(1, store_.Columns().size());
      resetting_ = false;
      endResetModel();
      break;
    case VTreeChange::Data:
      if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columns_ - 1));
      break;
    case VTreeChange::Header:
      emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
      break;
    case VTreeChange::Expansion:
      break;  // the view's concern
  }
}

const std::vector<VNode>& VTreeModel::Rows(VNode parent) const {
  static const std::vector<VNode> kEmpty;
  // A node without children gets the shared empty list, and nothing is cached for it.
  if (parent && !store_.HasChildren(parent))
    return kEmpty;
  // Keyed by the parent's slot index; an existing entry is returned unchanged until the next
  // structure change.
  auto [it, fresh] = rows_.try_emplace(parent.Index);
  if (fresh) {
    std::vector<VNode>& out = it->second;
    for (VNode c = store_.GetFirstChild(parent); c; c = store_.GetNextSibling(c))
      if (store_.IsVisible(c)) {
        if (rowOf_.size() <= c.Index)
          rowOf_.resize(std::size_t(c.Index) + 1, -1);
        // Rows count only visible siblings: with A visible, B hidden and C visible, A is row 0 and
        // C is row 1.
        rowOf_[c.Index] = int(out.size());
        out.push_back(c);
      }
  }
  return it->second;
}

int VTreeModel::RowOf(VNode node) const {
  // Building the parent's list is what fills rowOf_ for the node; when the list is already cached,
  // this returns at once.
  Rows(store_.GetParent(node));
  return node.Index < rowOf_.size() ? rowOf_[node.Index] : -1;
}

VNode VTreeModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this)
    return {};
  const VNode n = Unpack(index.internalId());
  return store_.IsValid(n) ? n : VNode{};
}

QModelIndex VTreeModel::IndexOf(VNode node, int column) const {
  if (!store_.IsValid(node) || column < 0 || column >= columns_)
    return {};
  // A hidden ancestor hides the whole subtree, so a node with a known row still gets no index.
  for (VNode a = node; a; a = store_.GetParent(a))
    if (!store_.IsVisible(a))
      return {};
  const int row = RowOf(node);
  return row < 0 ? QModelIndex() : createIndex(row, column, Pack(node));
}

QModelIndex VTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 has children, as a tree view expects.
  if (column < 0 || column >= columns_ || row < 0 || (parent.isValid() && parent.column() != 0))
    return {};
  const VNode p = NodeOf(parent);
  // A parent index whose node is gone has no children; it is not treated as the top level.
  if (parent.isValid() && !p)
    return {};
  const std::vector<VNode>& rows = Rows(p);
  if (std::size_t(row) >= rows.size())
    return {};
  return createIndex(row, column, Pack(rows[std::size_t(row)]));
}

QModelIndex VTreeModel::parent(const QModelIndex& child) const {
  const VNode n = NodeOf(child);
  const VNode p = n ? store_.GetParent(n) : VNode{};
  if (!p)
    return {};
  const int row = RowOf(p);
  return row < 0 ? QModelIndex() : createIndex(row, 0, Pack(p));
}

int VTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0)
    return 0;
  const VNode p = NodeOf(parent);
  if (parent.isValid() && !p)
    return 0;
  return int(Rows(p).size());
}

int VTreeModel::columnCount(const QModelIndex&) const { return columns_; }

QVariant VTreeModel::data(const QModelIndex& index, int role) const {
  const VNode n = NodeOf(index);
  if (!n)
    return {};
  // Without header columns, the text callback is asked for NoColumn.
  const int column = store_.Columns().isEmpty() ? NoColumn : index.column();
  if (role == Qt::DisplayRole && OnGetText)
    return OnGetText(store_, n, column);
  if (role == Qt::CheckStateRole && index.column() == 0 && store_.CheckType(n) != TCheckType::ctNone)
    return int(ToQt(store_.CheckState(n)));
  return {};
}

bool VTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const VNode n = NodeOf(index);
  if (!n || role != Qt::CheckStateRole || index.column() != 0 || store_.CheckType(n) == TCheckType::ctNone)
    return false;
  const int v = value.toInt();
  // Goes through the store's setter, so its own check handling runs; any value other than Checked
  // or PartiallyChecked unchecks the node.
  store_.SetCheckState(n, v == Qt::Checked            ? TCheckState::csCheckedNormal
                          : v == Qt::PartiallyChecked ? TCheckState::csMixedNormal
                                                      : TCheckState::csUncheckedNormal);
  return true;
}

Qt::ItemFlags VTreeModel::flags(const QModelIndex& index) const {
  const VNode n = NodeOf(index);
  if (!n)
    return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0 && store_.CheckType(n) != TCheckType::ctNone)
    f |= Qt::ItemIsUserCheckable;
  if (!store_.HasChildren(n))
    f |= Qt::ItemNeverHasChildren;
  return f;
}

QVariant VTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Titles come straight from the store, so the single column of a store without columns has no
  // title.
  if (orientation != Qt::Horizontal || section < 0 || section >= store_.Columns().size())
    return {};
  if (role == Qt::DisplayRole)
    return store_.Columns()[section].Text;
  return {};
}

void VTreeModel::sort(int column, Qt::SortOrder order) {
  // The column and direction are stored before sorting, so the header can read them back.
  store_.SetSortColumn(column);
  store_.SetSortDirection(order == Qt::AscendingOrder ? TSortDirection::sdAscending : TSortDirection::sdDescending);
  store_.SortTree(column, store_.SortDirection());
}
