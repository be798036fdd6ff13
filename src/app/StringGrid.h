// The string grid of the device pages, addressed as the pages speak of it:
// cell (column, row), with an optional fixed title row 0 and title column 0.
//
// Coordinates:
//   - Cell(c, r) / SetCell(c, r, text) reach every cell, titles included:
//     with a fixed row, row 0 is the title row; with a fixed column, column 0
//     holds the row titles. ColCount()/RowCount() count the title row and
//     column too (a grid of "40 rows" has rows 0..39).
//   - Selection() is the selected rectangle {Left, Top, Right, Bottom} in the
//     same coordinates (never a title cell); Row()/Col() the current cell.
//     SetSelection() selects a rectangle and puts the current cell at its top
//     left, without a SelectCell event.
//   - CellRect(c, r) is the cell's rectangle in the grid's own widget
//     coordinates (the same as the X, Y of the mouse events). A row scrolled
//     out of view has an empty rectangle; the title row never scrolls.
//     MouseRow(y) is the first row whose column-0 rectangle reaches below y
//     (-1 when none), the way the pages find the row under the mouse.
//
// Events (connect the page's handlers to these signals):
//   - SetEditText(ACol, ARow, Value): the user's edits only, on every change,
//     with the whole text of the cell being edited. The program's own
//     SetCell never raises it, so a refresh of a cell never feeds back into
//     the record the cell shows.
//   - SelectCell(ACol, ARow, CanSelect): the user moved to a cell (mouse,
//     keys); a handler that sets CanSelect false keeps the old cell. The
//     pages also call their select-cell handler themselves to redraw a cell.
//   - MouseDown / MouseUp(Button, Shift, X, Y): any button, anywhere on the
//     grid (title row and column included). The right button does nothing
//     of its own: it neither moves the current cell nor changes the
//     selection, and no context menu opens on the press.
//   - With SetPopupMenu(menu), the menu opens after a right-button release,
//     after MouseUp has run, and records this grid as its PopupComponent()
//     (PopupMenu.h).
//
// Lamps: SetLamp(c, r, image) puts an image of the lamp list (LampList.h) in
// a cell, drawn at the cell's left + 1, top + 1 on every repaint until
// SetLamp(c, r, -1). The list is the one given with SetImages, else the main
// window's ImageList2.
//
// Typical page code:
//   AnalogGrid = new TStringGrid(10, 40, this);   // 10 columns, 40 rows
//   AnalogGrid->setObjectName("AnalogGrid");
//   AnalogGrid->SetEditing(true);
//   connect(AnalogGrid, &TStringGrid::SetEditText, this, &Page::AnalogGridSetEditText);
//   AnalogGrid->SetCell(2, 1, "12.500");
#pragma once

#include "app/PopupMenu.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class TLampList;
class TCellList;

// The entries of a cell whose value is one of a list, and the entry it shows
// now (-1: none, for a value that is none of the texts). A cell that also
// takes a typed value beside the list (typed) shows its text, shown, in the
// list editor's edit line when no entry is current.
struct TCellChoices {
    QStringList texts;
    int current = -1;
    bool typed = false;
    QString shown;
};

// A cell rectangle of a grid's selection (VCL TGridRect).
struct TGridRect {
    int Left = 1;
    int Top = 1;
    int Right = 1;
    int Bottom = 1;
    bool operator==(const TGridRect&) const = default;
};

class TStringGrid : public QWidget {
    Q_OBJECT
public:
    // colCount and rowCount include the fixed title column and row.
    TStringGrid(int colCount, int rowCount, QWidget* parent = nullptr, int fixedCols = 1, int fixedRows = 1);
    ~TStringGrid() override;

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    // Changes the size; cells beyond it are dropped, new cells are empty
    // (unless the grid keeps its cells, below).
    void SetColCount(int n);
    void SetRowCount(int n);
    // Keep the texts of cells beyond the size, as the stored grids of the
    // WEF page did: a shrink hides them, a later growth shows them again,
    // and SetCell beyond the size stores the text for then (Cell still reads
    // empty outside the grid). Lamps are not kept.
    void SetKeepCells(bool on);

    // Empty for a cell outside the grid; SetCell outside the grid does nothing.
    QString Cell(int c, int r) const;
    void SetCell(int c, int r, const QString& text);

    // The text now in the open editor, just handed to SetEditText, is
    // refused (a number the device cannot hold): when the editor closes the
    // cell keeps the text it had before the edit. The next keystroke's text
    // is judged afresh.
    void RefuseEditText() { editRefused_ = true; }

    // Whether the user may type into the data cells (VCL goEditing).
    void SetEditing(bool on);
    bool Editing() const { return editing_; }

    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);
    int Row() const;
    int Col() const;

    QRect CellRect(int c, int r) const;
    int MouseRow(int y) const;

    // The width of column c; a title (row 0, or a row title of column 0)
    // wider than that at the header's font widens the column to what it needs.
    void SetColWidth(int c, int width);
    int ColWidth(int c) const;
    void SetDefaultRowHeight(int height);
    // The grid asks its window for room to show every row and column without
    // scrolling, following later changes of its sizes and counts: for grids
    // of a few fixed rows, every cell of which the user must see.
    void SetShowAllCells(bool on);

    // Lamp image of a data cell, -1 for none.
    void SetLamp(int c, int r, int image);
    int Lamp(int c, int r) const;
    void SetImages(const TLampList* images) { images_ = images; }
    const TLampList* Images() const;

    void SetPopupMenu(TPopupMenu* menu) { popup_ = menu; }
    TPopupMenu* PopupMenu() const { return popup_; }

    // Edits cell (c, r) with a drop-down list of texts placed over the cell,
    // current the entry it shows at the start (-1: none, for a value that is
    // none of the texts). It is a drop-down list as a desktop grid has one:
    //   - a click on it, Alt+Down, F4 or Space opens the list; Enter or a
    //     click in the open list chooses, and only a choice raises
    //     CellListChosen (the page writes the cell; the grid does not);
    //     Escape in the open list closes the list and changes nothing;
    //   - on the closed list, Up, Down, PgUp, PgDn, Home, End, Left and Right
    //     close it and move the grid's current cell, as in the grid itself;
    //     Escape and Enter close it; the wheel scrolls the grid; typed
    //     characters do nothing: nothing changes without a choice;
    //   - Tab and Shift+Tab (also in the open list) close it and move to the
    //     next or previous cell of the grid;
    //   - it follows its cell when the grid scrolls or its columns and rows
    //     change size, and closes without a choice when its cell leaves the
    //     view, leaves the grid or the grid hides; the focus going anywhere
    //     else (a click on another cell or control) closes it too.
    // However it closes, the focus is back in its cell unless the user put it
    // elsewhere. The cell becomes the current cell (without a SelectCell).
    // Nothing to choose (no texts), or no data cell: no list, false.
    bool EditCellWithList(int c, int r, const QStringList& texts, int current);
    // The same for a cell that also takes a typed value (TCellChoices::typed):
    // the list editor has an edit line that starts with the current entry's
    // text, or shown. Enter in it hands over what was typed there as a
    // choice with index -1 (CellListChosen); typing alone, and any other way
    // of leaving, changes nothing.
    bool EditCellWithList(int c, int r, const TCellChoices& choices);
    // Closes the list without a choice (a page action); nothing when none is open.
    // A program's SetCell that changes the text of the cell under the list
    // closes it too: the list was opened on the value the cell no longer has.
    void CloseCellList();
    // Which cells are edited only through a list: the source gives a cell's
    // choices, or nothing for a cell of free text. Whichever way the user
    // starts to edit such a cell (a click on the current cell, a double
    // click, F2, a typed character) the list editor comes instead of a text
    // editor, its list opened at once by a double click; with no texts to
    // choose the cell is not edited at all. A list cell never takes typed
    // text, so no SetEditText comes from it.
    using CellListSource = std::function<std::optional<TCellChoices>(int c, int r)>;
    void SetCellListSource(CellListSource source) { listSource_ = std::move(source); }
    // The choices of cell (c, r) when it is a list cell.
    std::optional<TCellChoices> CellChoices(int c, int r) const;
    bool CellListShown() const { return listActive_; }
    // The list editor (made at the first use): its name, and for tests and
    // layout checks. Only the grid shows, places and hides it.
    QComboBox* CellList();

    // The table inside, for layout only (fonts, scroll bars, sizes).
    QTableWidget* Table() const { return table_; }

signals:
    void SetEditText(int ACol, int ARow, const QString& Value);
    void SelectCell(int ACol, int ARow, bool& CanSelect);
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // The user chose entry Index (its Text) in the list over cell (ACol, ARow),
    // or (Index -1) typed Text into a cell that takes a typed value and
    // pressed Enter.
    void CellListChosen(int ACol, int ARow, int Index, const QString& Text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class StringGridDelegate;
    friend class StringGridTable;
    friend class TCellList;
    QTableWidgetItem* item(int c, int r, bool create) const;
    bool isDataCell(int c, int r) const;
    void currentChanged(int row, int col, int prevRow, int prevCol);
    void placeCorner();
    void fitAllCells();
    // Title texts never clip: the width a title needs at the header's font,
    // and the widening of its column to it.
    int titleWidthNeeded(const QString& text) const;
    void fitTitle(int c, const QString& text);

    QTableWidget* table_ = nullptr;
    QLabel* corner_ = nullptr; // title of cell (0, 0)
    int colCount_ = 0;
    int rowCount_ = 0;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    bool editing_ = false;
    bool editRefused_ = false;
    bool showAllCells_ = false;
    int titleColWidth_ = 0;  // the width given for the title column, 0: its texts decide
    int settingCurrent_ = 0; // inside SetSelection or a refused move: no SelectCell
    const TLampList* images_ = nullptr;
    QPointer<TPopupMenu> popup_;
    // The list editor over cell (listCol_, listRow_) while listActive_.
    TCellList* cellList_ = nullptr;
    bool listActive_ = false;
    int listCol_ = -1;
    int listRow_ = -1;
    // Puts the list over its cell, or closes it when the cell is out of view.
    void placeCellList();
    void closeCellList(bool refocus);
    // Closes the list and lets the grid take key (a move, Tab or Shift+Tab).
    void leaveCellList(QKeyEvent* key);
    void cellListActivated(int index);
    void cellListTyped(const QString& text);
    // Whether w is one of the grid's own parts (its table, headers, their
    // viewports, the corner): the only widgets whose events it handles.
    bool ownPart(const QObject* w) const;
    CellListSource listSource_;
    // A user's start of an edit of a list cell: its list editor instead
    // (opened at once when open); true when the cell is a list cell.
    bool editListCell(int c, int r, bool open);
    bool keepCells_ = false;
    std::map<std::pair<int, int>, QString> keptCells_; // (column, row) beyond the size
    void keepBeyond(int cols, int rows);
    void restoreKept();
};

class QHBoxLayout;
class QHeaderView;
class QTreeWidget;

// The width a title needs in a header section at the header's font: the
// text and the style's margins. Every grid and list widens a column to it.
int TitleWidthNeeded(const QHeaderView* header, const QString& text);
// Sets the list's column widths: each the width given, or what its title
// needs when that is more (titles never clip at the opening size).
void SetListColumnWidths(QTreeWidget* list, const std::vector<int>& widths);

// A row of caption labels standing above a grid without a title row (the
// relay maps, the IO matrix), one for each column from column 1 on, each
// exactly over its column: labels and columns share one pitch. A one-line
// caption wider than cell widens its column (and label) to the width its
// text needs; a wrapping caption keeps cell. Add the row right above grid.
QHBoxLayout* MakeColumnCaptions(TStringGrid* grid, const std::vector<QLabel*>& captions, int cell);
// How far right of the grid's own left edge column 1 starts: the room a
// caption row leaves before its first caption.
int ColumnCaptionIndent(const TStringGrid* grid);
