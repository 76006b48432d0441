#pragma once

#include <QList>

class QWidget;

namespace widgets {

// Makes Tab go through the given parts of a page in the order given, each part's own stops in their order
// among themselves. A part whose buttons are made again (a toolbar rebuilt with the selection) puts them at
// the end of the window's Tab order, after the parts below it: call this after every such rebuild.
//
//     widgets::orderTabStops({toolbar, tabs, table, statusBar});
void orderTabStops(const QList<QWidget*>& parts);

} // namespace widgets
