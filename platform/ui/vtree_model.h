#pragma once
// A Qt item model over a node store: rows are the visible nodes (a hidden node hides its
// subtree), columns the store's header columns. Check boxes go through the store's check
// operation, so events and propagation run as they do on a click in the tree.
#include "platform/model/vtree_store.h"

#include <QAbstractItemModel>

#include <functional>
#include <unordered_map>
#include <vector>

class VTreeModel final : public QAbstractItemModel, private VTreeObserver {
  Q_OBJECT

 public:
  explicit VTreeModel(VTreeStore& store, QObject* parent = nullptr);
  ~VTreeModel() override;
  Q_DISABLE_COPY_MOVE(VTreeModel)

  VTreeStore& Store() const { return store_; }
  // Text of a cell for the display role; without it cells have no text.
  std::function<QString(const VTreeStore&, VNode, int column)> OnGetText;

  VNode NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(VNode node, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  void TreeAboutToChange(VTreeChange kind) override;
  void TreeChanged(VTreeChange kind) override;
  // Visible children of a node (none = top level), built on first use after a change.
  const std::vector<VNode>& Rows(VNode parent) const;
  int RowOf(VNode node) const;

  VTreeStore& store_;
  bool resetting_ = false;
  int columns_ = 1;
  mutable std::unordered_map<std::uint32_t, std::vector<VNode>> rows_;  // by slot of the parent
  mutable std::vector<int> rowOf_;               // by slot index of the node, -1 unknown
};
