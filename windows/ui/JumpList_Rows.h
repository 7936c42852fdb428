#pragma once
// How the jump-list page draws a row's cells: application, path, count, last access and user,
// each shortened with an ellipsis.
#include "platform/model/vtree_store.h"

class QPainter;
class QRect;

// `highlighted`: the node is selected and the tree has the focus (white text).
void JumpList_DrawCell(const VTreeStore& tree, VNode node, int column, QPainter& painter, const QRect& cell,
                       bool highlighted);
