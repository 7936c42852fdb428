#pragma once
// How the activity page draws a row's cells: the time with the icon the engine looked up when
// the item was added, then the texts, each shortened with an ellipsis.
#include "platform/model/vtree_store.h"

class QPainter;
class QRect;
class TActivity;

// `highlighted`: the node is selected and the tree has the focus (white text).
void Activity_DrawCell(const TActivity& engine, const VTreeStore& tree, VNode node, int column, QPainter& painter,
                       const QRect& cell, bool highlighted);
