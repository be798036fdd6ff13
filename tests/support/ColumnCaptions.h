// Caption labels standing over the columns of a grid without a title row
// (the relay maps, the IO matrix): each must stand over its own column, and
// every column must be in view without scrolling.
#pragma once

#include <QList>
#include <QStringList>

class QWidget;
class TStringGrid;

namespace zebtest {

// captions[i] stands over column i + 1. One line for each caption whose
// centre is more than slack pixels off its column's centre, and for each
// column out of the grid's view.
QStringList CaptionsOffTheirColumns(const TStringGrid* grid, const QList<QWidget*>& captions, int slack = 2);

} // namespace zebtest
