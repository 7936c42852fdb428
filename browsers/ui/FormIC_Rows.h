#pragma once
// How the internet-trace page draws an item row's cells: the icon the engine looked up during
// the search beside the name, then the path and the size, each shortened with an ellipsis.
// Header rows are the page's own (TCleanerZV20::CleanerTree_PaintHeader).
#include "platform/model/vtree_store.h"

class QPainter;
class QRect;
class TInternetCleaner2;

void IC_DrawItemCell(const TInternetCleaner2& engine, const VTreeStore& tree, VNode node, int column,
                     QPainter& painter, const QRect& cell);
