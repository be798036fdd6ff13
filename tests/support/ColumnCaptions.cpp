/*
 * Compares each caption label's horizontal centre, in global coordinates, with the centre of the
 * first-row cell of its column, and checks each cell's right edge against the right edge of the
 * grid's table viewport.
 */
#include "support/ColumnCaptions.h"

#include "app/StringGrid.h"

#include <QTableWidget>
#include <QWidget>

#include <cstdlib>

namespace zebtest {

QStringList CaptionsOffTheirColumns(const TStringGrid* grid, const QList<QWidget*>& captions, int slack) {
    QStringList problems;
    for (int i = 0; i < captions.size(); ++i) {
        const int c = i + 1;
        const QRect cell = grid->CellRect(c, 0);
        const QWidget* label = captions[i];
        const int cellCentre = grid->mapToGlobal(cell.center()).x();
        const int labelCentre = label->mapToGlobal(label->rect().center()).x();
        if (cell.isEmpty())
            problems << QStringLiteral("column %1 is not in view").arg(c);
        else if (std::abs(cellCentre - labelCentre) > slack)
            problems << QStringLiteral("caption of column %1 is %2 px off its centre")
                            .arg(c)
                            .arg(labelCentre - cellCentre);
        // The viewport's right edge is mapped into the grid's coordinates, the ones the cell is
        // measured in, so a column ending on or past it is reported even when its caption is
        // centred.
        if (cell.right() >=
            grid->Table()->viewport()->mapTo(grid, QPoint(grid->Table()->viewport()->width(), 0)).x())
            problems << QStringLiteral("column %1 reaches beyond the visible grid").arg(c);
    }
    return problems;
}

} // namespace zebtest
