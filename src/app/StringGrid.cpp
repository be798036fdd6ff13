#include "app/StringGrid.h"

#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/PopupMenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int LampRole = Qt::UserRole + 1;

} // namespace

// Paints the cells with their lamps and hands the user's keystrokes in an
// editor to the grid's SetEditText.
class StringGridDelegate : public QStyledItemDelegate {
public:
    explicit StringGridDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // A list cell takes no typed text, whatever asked for an editor.
        if (grid_->CellChoices(index.column() + grid_->fixedCols_, index.row() + grid_->fixedRows_))
            return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        grid_->editRefused_ = false;
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            const QPersistentModelIndex at(index);
            TStringGrid* grid = grid_;
            // textEdited, not textChanged: the editor's own setText (its
            // start value) is no edit of the user's.
            QObject::connect(line, &QLineEdit::textEdited, grid, [grid, at](const QString& text) {
                if (!at.isValid()) return;
                grid->editRefused_ = false;
                emit grid->SetEditText(at.column() + grid->fixedCols_, at.row() + grid->fixedRows_, text);
            });
        }
        return editor;
    }

    // A refused text never becomes the cell's: it keeps what it showed.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (grid_->editRefused_) {
            grid_->editRefused_ = false;
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant lamp = index.data(LampRole);
        if (!lamp.isValid()) return;
        if (const TLampList* images = grid_->Images())
            images->Draw(*painter, option.rect.left() + 1, option.rect.top() + 1, lamp.toInt());
    }

private:
    TStringGrid* grid_;
};

// The drop-down list over a cell (TStringGrid::EditCellWithList). A plain
// combo box changes its entry on Up, Down, Home, End, PgUp, PgDn, the wheel
// and typed characters while closed, and reports each as a choice; here the
// closed box leaves those to the grid, so only a choice in the open list
// changes anything.
class TCellList : public QComboBox {
public:
    explicit TCellList(TStringGrid* grid) : QComboBox(grid->table_->viewport()), grid_(grid) {
        // Nine lines of the list in view, the rest a scroll away: styles
        // that open the list as a menu show every entry instead.
        setMaxVisibleItems(9);
        setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
        setFocusPolicy(Qt::StrongFocus);
        hide();
        // Tab in the open list leaves it as Tab on the closed box does.
        view()->installEventFilter(this);
    }

    // A cell that takes a typed value beside its list: an edit line (no
    // completion, nothing added to the list) whose keys the box sees first.
    void SetTyped(bool typed) {
        if (typed == isEditable()) return;
        setEditable(typed);
        if (!typed) return;
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
        lineEdit()->installEventFilter(this);
    }

    void showPopup() override {
        opened = true;
        // The open list as wide as its widest text, however narrow the cell.
        const int widest = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() +
                           view()->verticalScrollBar()->sizeHint().width();
        view()->setMinimumWidth(std::max(width(), widest));
        // A cell whose value is none of the texts opens the list on no entry.
        // The list would mark its first entry as it takes the focus, and Enter
        // would then take that entry as the user's choice.
        const bool none = currentIndex() < 0;
        if (none) view()->setCurrentIndex(QModelIndex());
        QComboBox::showPopup();
        if (none && view()->currentIndex().isValid()) view()->selectionModel()->clearCurrentIndex();
    }

    // Whether the list was opened since the box was put over its cell: an
    // activation that comes without it is no choice of the user's.
    bool opened = false;
    // A double click asked for the list: it opens on the button's release.
    bool openOnRelease = false;

protected:
    bool focusNextPrevChild(bool next) override {
        QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        grid_->leaveCellList(&tab);
        return true;
    }

    void keyPressEvent(QKeyEvent* e) override {
        const bool alt = e->modifiers() & Qt::AltModifier;
        switch (e->key()) {
        case Qt::Key_F4:
        case Qt::Key_Space:
            showPopup();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt) {
                showPopup();
                return;
            }
            [[fallthrough]];
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
            grid_->leaveCellList(e);
            return;
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            grid_->leaveCellList(nullptr);
            return;
        default:
            break;
        }
        // Typed text would pick an entry by its first letters: swallowed.
        // Short cuts go on to the window.
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) e->ignore();
    }

    // The second click of a double click is the box's own: it never reaches
    // the grid beneath, where it would start typing into the cell. Its list
    // opens as the button comes up: opened now, the list would take that
    // release as a click beside it and close at once.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && !view()->isVisible()) openOnRelease = true;
        e->accept();
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        QComboBox::mouseReleaseEvent(e);
        if (openOnRelease && e->button() == Qt::LeftButton) {
            openOnRelease = false;
            if (!view()->isVisible()) showPopup();
        }
    }

    // The wheel goes on to the grid, which scrolls; the box follows its cell.
    void wheelEvent(QWheelEvent* e) override {
        QWidget* cells = parentWidget();
        const QPointF at = mapToParent(e->position());
        QWheelEvent onCells(at, e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(),
                            e->modifiers(), e->phase(), e->inverted(), e->source());
        QCoreApplication::sendEvent(cells, &onCells);
        e->accept();
    }

    void focusOutEvent(QFocusEvent* e) override {
        QComboBox::focusOutEvent(e);
        focusLeft(e);
    }

    // The edit line of a typed cell: Enter hands over an edited text, the
    // keys that move or open act as on the closed list, the rest edit.
    bool lineEditEvent(QEvent* event) {
        if (event->type() == QEvent::FocusOut) {
            focusLeft(static_cast<QFocusEvent*>(event));
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(event);
        const bool alt = k->modifiers() & Qt::AltModifier;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (lineEdit()->isModified())
                grid_->cellListTyped(lineEdit()->text());
            else
                grid_->leaveCellList(nullptr);
            return true;
        case Qt::Key_Escape:
            grid_->leaveCellList(nullptr);
            return true;
        case Qt::Key_F4:
            showPopup();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt)
                showPopup();
            else
                grid_->leaveCellList(k);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            grid_->leaveCellList(k);
            return true;
        default:
            return false;
        }
    }

    void focusLeft(QFocusEvent* e) {
        // Opening its own list, and another window made active, are no exit.
        if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
        const QWidget* now = QApplication::focusWidget();
        const QWidget* list = view()->window();
        if (now && (now == this || isAncestorOf(now) || now == list || list->isAncestorOf(now))) return;
        grid_->closeCellList(false);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isEditable() && watched == lineEdit()) return lineEditEvent(event);
        if (watched == view() && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                hidePopup();
                const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
                QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, Qt::NoModifier);
                grid_->leaveCellList(&tab);
                return true;
            }
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    TStringGrid* grid_;
};

// The cells of the grid. Every way the view starts an edit (a click on the
// current cell, a double click, F2, a typed character) passes through
// edit(): a list cell gets its list editor there instead of a text editor.
class StringGridTable : public QTableWidget {
public:
    explicit StringGridTable(TStringGrid* grid) : QTableWidget(grid), grid_(grid) {}

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        const bool byUser = trigger == AllEditTriggers || (trigger & editTriggers()) != 0;
        if (!index.isValid() || !byUser || !grid_->editing_) return QTableWidget::edit(index, trigger, event);
        if (trigger == AnyKeyPressed) {
            // Only a character starts an edit; a short cut goes its way.
            const auto* key =
                event && event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
            if (!key || key->text().isEmpty() || !key->text().at(0).isPrint() ||
                (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                return QTableWidget::edit(index, trigger, event);
        }
        // The character that started it is no choice: swallowed with the rest.
        if (grid_->editListCell(index.column() + grid_->fixedCols_, index.row() + grid_->fixedRows_,
                                trigger == DoubleClicked))
            return true;
        return QTableWidget::edit(index, trigger, event);
    }

private:
    TStringGrid* grid_;
};

TStringGrid::TStringGrid(int colCount, int rowCount, QWidget* parent, int fixedCols, int fixedRows)
    : QWidget(parent), fixedCols_(std::clamp(fixedCols, 0, 1)), fixedRows_(std::clamp(fixedRows, 0, 1)) {
    table_ = new StringGridTable(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    table_->setItemDelegate(new StringGridDelegate(this));
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setCornerButtonEnabled(false);
    table_->setWordWrap(false);
    QHeaderView* hh = table_->horizontalHeader();
    QHeaderView* vh = table_->verticalHeader();
    hh->setVisible(fixedRows_ > 0);
    vh->setVisible(fixedCols_ > 0);
    for (QHeaderView* h : {hh, vh}) {
        // Title cells do nothing on a click, as fixed cells of a grid.
        h->setSectionsClickable(false);
        h->setHighlightSections(false);
        h->setContextMenuPolicy(Qt::PreventContextMenu);
        h->viewport()->installEventFilter(this);
        h->installEventFilter(this); // resizes move the corner title
    }
    hh->setDefaultAlignment(Qt::AlignCenter);
    vh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(24);
    setContextMenuPolicy(Qt::PreventContextMenu);
    table_->setContextMenuPolicy(Qt::PreventContextMenu);
    table_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    table_->viewport()->installEventFilter(this);
    if (auto* cornerButton = table_->findChild<QAbstractButton*>()) cornerButton->installEventFilter(this);

    corner_ = new QLabel(this);
    corner_->setAlignment(Qt::AlignCenter);
    corner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    corner_->setVisible(fixedCols_ > 0 && fixedRows_ > 0);

    SetColCount(colCount);
    SetRowCount(rowCount);
    SetEditing(false);

    connect(table_, &QTableWidget::currentCellChanged, this, &TStringGrid::currentChanged);
    for (QHeaderView* h : {hh, vh}) {
        connect(h, &QHeaderView::sectionResized, this, &TStringGrid::fitAllCells);
        connect(h, &QHeaderView::sectionCountChanged, this, &TStringGrid::fitAllCells);
        // The list editor follows its cell (or closes when the cell is gone).
        connect(h, &QHeaderView::sectionResized, this, &TStringGrid::placeCellList);
        connect(h, &QHeaderView::sectionCountChanged, this, &TStringGrid::placeCellList);
    }
    for (QScrollBar* bar : {table_->horizontalScrollBar(), table_->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, &TStringGrid::placeCellList);
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::SetKeepCells(bool on) {
    keepCells_ = on;
    if (!on) keptCells_.clear();
}

void TStringGrid::keepBeyond(int cols, int rows) {
    if (!keepCells_) return;
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < colCount_; ++c)
            if (c >= cols || r >= rows) {
                const QString text = Cell(c, r);
                if (text.isEmpty())
                    keptCells_.erase({c, r});
                else
                    keptCells_[{c, r}] = text;
            }
}

void TStringGrid::restoreKept() {
    for (auto it = keptCells_.begin(); it != keptCells_.end();) {
        const auto [c, r] = it->first;
        if (c < colCount_ && r < rowCount_) {
            const QString text = it->second;
            it = keptCells_.erase(it);
            SetCell(c, r, text);
        } else {
            ++it;
        }
    }
}

void TStringGrid::SetColCount(int n) {
    keepBeyond(std::max(n, fixedCols_), rowCount_);
    colCount_ = std::max(n, fixedCols_);
    const int old = table_->columnCount();
    table_->setColumnCount(colCount_ - fixedCols_);
    // Empty titles, never Qt's numbers.
    for (int i = old; i < table_->columnCount(); ++i)
        table_->setHorizontalHeaderItem(i, new QTableWidgetItem);
    placeCorner();
    restoreKept();
}

void TStringGrid::SetRowCount(int n) {
    keepBeyond(colCount_, std::max(n, fixedRows_));
    rowCount_ = std::max(n, fixedRows_);
    const int old = table_->rowCount();
    table_->setRowCount(rowCount_ - fixedRows_);
    for (int i = old; i < table_->rowCount(); ++i)
        table_->setVerticalHeaderItem(i, new QTableWidgetItem);
    placeCorner();
    restoreKept();
}

bool TStringGrid::isDataCell(int c, int r) const {
    return c >= fixedCols_ && c < colCount_ && r >= fixedRows_ && r < rowCount_;
}

QTableWidgetItem* TStringGrid::item(int c, int r, bool create) const {
    if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_) return nullptr;
    if (r < fixedRows_ && c < fixedCols_) return nullptr; // the corner: corner_
    if (r < fixedRows_) return table_->horizontalHeaderItem(c - fixedCols_);
    if (c < fixedCols_) return table_->verticalHeaderItem(r - fixedRows_);
    QTableWidgetItem* it = table_->item(r - fixedRows_, c - fixedCols_);
    if (!it && create) {
        it = new QTableWidgetItem;
        table_->setItem(r - fixedRows_, c - fixedCols_, it);
    }
    return it;
}

QString TStringGrid::Cell(int c, int r) const {
    if (c >= 0 && r >= 0 && c < fixedCols_ && r < fixedRows_) return corner_->text();
    const QTableWidgetItem* it = item(c, r, false);
    return it ? it->text() : QString();
}

void TStringGrid::SetCell(int c, int r, const QString& text) {
    if (keepCells_ && c >= 0 && r >= 0 && (c >= colCount_ || r >= rowCount_)) {
        if (text.isEmpty())
            keptCells_.erase({c, r});
        else
            keptCells_[{c, r}] = text;
        return;
    }
    if (c >= 0 && r >= 0 && c < fixedCols_ && r < fixedRows_) {
        corner_->setText(text);
        fitTitle(c, text);
        return;
    }
    // The list was opened on the value the cell had: a new value from the
    // program (a read, a file, another board) puts it away.
    if (listActive_ && c == listCol_ && r == listRow_ && Cell(c, r) != text) closeCellList(true);
    if (QTableWidgetItem* it = item(c, r, true)) {
        it->setText(text);
        if (c < fixedCols_ || r < fixedRows_) fitTitle(c, text);
    }
}

int TitleWidthNeeded(const QHeaderView* header, const QString& text) {
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return header->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void SetListColumnWidths(QTreeWidget* list, const std::vector<int>& widths) {
    const QTreeWidgetItem* titles = list->headerItem();
    for (int c = 0; c < list->columnCount() && c < static_cast<int>(widths.size()); ++c)
        list->setColumnWidth(c, std::max(widths[static_cast<std::size_t>(c)],
                                         TitleWidthNeeded(list->header(), titles->text(c))));
}

int TStringGrid::titleWidthNeeded(const QString& text) const {
    return TitleWidthNeeded(table_->horizontalHeader(), text);
}

void TStringGrid::fitTitle(int c, const QString& text) {
    const int need = titleWidthNeeded(text);
    if (c < fixedCols_) {
        // A width given for the title column is the least it gets; the
        // texts of the column (the corner title included) may ask for more.
        QHeaderView* vh = table_->verticalHeader();
        if (titleColWidth_ > 0) {
            if (vh->width() < need) vh->setFixedWidth(need);
        } else if (vh->minimumWidth() < need) {
            vh->setMinimumWidth(need);
        }
        placeCorner();
    } else if (QHeaderView* hh = table_->horizontalHeader(); hh->sectionSize(c - fixedCols_) < need) {
        hh->resizeSection(c - fixedCols_, need);
    }
}

void TStringGrid::SetEditing(bool on) {
    editing_ = on;
    table_->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
}

TGridRect TStringGrid::Selection() const {
    const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
    if (ranges.isEmpty()) {
        const int c = Col(), r = Row();
        return {c, r, c, r};
    }
    TGridRect g{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const QTableWidgetSelectionRange& s : ranges) {
        g.Left = std::min(g.Left, s.leftColumn() + fixedCols_);
        g.Top = std::min(g.Top, s.topRow() + fixedRows_);
        g.Right = std::max(g.Right, s.rightColumn() + fixedCols_);
        g.Bottom = std::max(g.Bottom, s.bottomRow() + fixedRows_);
    }
    return g;
}

void TStringGrid::SetSelection(const TGridRect& rect) {
    if (colCount_ <= fixedCols_ || rowCount_ <= fixedRows_) return;
    auto col = [this](int c) { return std::clamp(c, fixedCols_, colCount_ - 1) - fixedCols_; };
    auto row = [this](int r) { return std::clamp(r, fixedRows_, rowCount_ - 1) - fixedRows_; };
    const int left = std::min(col(rect.Left), col(rect.Right)),
              right = std::max(col(rect.Left), col(rect.Right));
    const int top = std::min(row(rect.Top), row(rect.Bottom)),
              bottom = std::max(row(rect.Top), row(rect.Bottom));
    ++settingCurrent_;
    table_->setCurrentCell(top, left, QItemSelectionModel::NoUpdate);
    table_->clearSelection();
    table_->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    --settingCurrent_;
}

int TStringGrid::Row() const {
    const int r = table_->currentRow();
    return r < 0 ? fixedRows_ : r + fixedRows_;
}

int TStringGrid::Col() const {
    const int c = table_->currentColumn();
    return c < 0 ? fixedCols_ : c + fixedCols_;
}

void TStringGrid::currentChanged(int row, int col, int prevRow, int prevCol) {
    if (settingCurrent_ || row < 0 || col < 0) return;
    bool canSelect = true;
    emit SelectCell(col + fixedCols_, row + fixedRows_, canSelect);
    if (!canSelect && prevRow >= 0 && prevCol >= 0) {
        ++settingCurrent_;
        table_->setCurrentCell(prevRow, prevCol);
        --settingCurrent_;
    }
}

QRect TStringGrid::CellRect(int c, int r) const {
    if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_) return {};
    const QHeaderView* hh = table_->horizontalHeader();
    const QHeaderView* vh = table_->verticalHeader();
    const QWidget* vp = table_->viewport();
    const QPoint vpAt = vp->mapTo(this, QPoint(0, 0));
    int x = 0, w = 0, y = 0, h = 0;
    if (c < fixedCols_) {
        x = vh->mapTo(this, QPoint(0, 0)).x();
        w = vh->width();
    } else {
        const int pos = hh->sectionViewportPosition(c - fixedCols_);
        w = hh->sectionSize(c - fixedCols_);
        if (pos + w <= 0 || pos >= vp->width()) return {}; // scrolled out of view
        x = vpAt.x() + pos;
    }
    if (r < fixedRows_) {
        y = hh->mapTo(this, QPoint(0, 0)).y();
        h = hh->height();
    } else {
        const int pos = vh->sectionViewportPosition(r - fixedRows_);
        h = vh->sectionSize(r - fixedRows_);
        if (pos + h <= 0 || pos >= vp->height()) return {};
        y = vpAt.y() + pos;
    }
    return QRect(x, y, w, h);
}

int TStringGrid::MouseRow(int y) const {
    for (int r = 0; r < rowCount_; ++r) {
        const QRect rc = CellRect(0, r);
        if (!rc.isEmpty() && rc.y() + rc.height() > y) return r;
    }
    return -1;
}

void TStringGrid::SetColWidth(int c, int width) {
    if (c < 0 || c >= colCount_) return;
    if (c < fixedCols_) {
        titleColWidth_ = width;
        int need = width;
        if (fixedRows_ > 0) need = std::max(need, titleWidthNeeded(corner_->text()));
        for (int r = fixedRows_; r < rowCount_; ++r)
            if (const QTableWidgetItem* it = item(c, r, false))
                need = std::max(need, titleWidthNeeded(it->text()));
        table_->verticalHeader()->setFixedWidth(need);
    } else {
        // The header's style minimum (about 35 px) would silently widen a
        // narrow column, so it drifts from labels laid out at the width asked.
        QHeaderView* hh = table_->horizontalHeader();
        hh->setMinimumSectionSize(std::min(width, hh->minimumSectionSize()));
        const QTableWidgetItem* title = fixedRows_ > 0 ? item(c, 0, false) : nullptr;
        hh->resizeSection(c - fixedCols_, title ? std::max(width, titleWidthNeeded(title->text())) : width);
    }
    placeCorner();
}

int TStringGrid::ColWidth(int c) const {
    if (c < 0 || c >= colCount_) return 0;
    if (c < fixedCols_) return table_->verticalHeader()->width();
    return table_->horizontalHeader()->sectionSize(c - fixedCols_);
}

void TStringGrid::SetDefaultRowHeight(int height) {
    QHeaderView* vh = table_->verticalHeader();
    vh->setMinimumSectionSize(std::min(height, vh->minimumSectionSize()));
    vh->setDefaultSectionSize(height);
}

void TStringGrid::SetShowAllCells(bool on) {
    showAllCells_ = on;
    // Its preferred size is then its cells' too, so a window sized from its
    // layout's preferred height gives the grid no more than it shows.
    table_->setSizeAdjustPolicy(on ? QAbstractScrollArea::AdjustToContents
                                   : QAbstractScrollArea::AdjustIgnored);
    if (on)
        fitAllCells();
    else
        table_->setMinimumSize(0, 0);
}

void TStringGrid::fitAllCells() {
    if (!showAllCells_) return;
    const QHeaderView* hh = table_->horizontalHeader();
    const QHeaderView* vh = table_->verticalHeader();
    // A title column set to a width keeps it; else it is as wide as its titles.
    const int titleWidth =
        vh->isHidden() ? 0
                       : (vh->minimumWidth() == vh->maximumWidth() ? vh->width() : vh->sizeHint().width());
    const int titleHeight = hh->isHidden() ? 0 : hh->sizeHint().height();
    const int frame = 2 * table_->frameWidth();
    table_->setMinimumSize(frame + titleWidth + hh->length(), frame + titleHeight + vh->length());
}

void TStringGrid::SetLamp(int c, int r, int image) {
    if (!isDataCell(c, r)) return;
    QTableWidgetItem* it = item(c, r, true);
    it->setData(LampRole, image < 0 ? QVariant() : QVariant(image));
}

int TStringGrid::Lamp(int c, int r) const {
    if (!isDataCell(c, r)) return -1;
    const QTableWidgetItem* it = item(c, r, false);
    const QVariant v = it ? it->data(LampRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

const TLampList* TStringGrid::Images() const {
    if (images_) return images_;
    return MainForm ? &MainForm->ImageList2 : nullptr;
}

void TStringGrid::placeCorner() {
    if (!corner_ || !corner_->isVisibleTo(this)) return;
    const QHeaderView* hh = table_->horizontalHeader();
    const QHeaderView* vh = table_->verticalHeader();
    corner_->setGeometry(QRect(vh->mapTo(this, QPoint(0, 0)).x(), hh->mapTo(this, QPoint(0, 0)).y(),
                               vh->width(), hh->height()));
    corner_->raise();
}

bool TStringGrid::ownPart(const QObject* w) const {
    const QHeaderView* hh = table_->horizontalHeader();
    const QHeaderView* vh = table_->verticalHeader();
    return w && (w == table_->viewport() || w == hh || w == vh || w == hh->viewport() ||
                 w == vh->viewport() || w == table_->findChild<QAbstractButton*>());
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
    // Only the grid's own parts: a widget of anyone else's that finds this
    // grid among its filters is no part of it, and mapping its positions
    // into the grid would walk a parent chain that never reaches the grid.
    if (!ownPart(watched)) return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        placeCorner();
        // New titles widen a title column that has no width of its own.
        if (event->type() == QEvent::Resize) fitAllCells();
        if (watched == table_->viewport()) placeCellList();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* w = static_cast<QWidget*>(watched);
        auto* me = static_cast<QMouseEvent*>(event);
        // The headers themselves are watched for their size only; their
        // mouse events arrive through their viewports.
        if (w == table_->horizontalHeader() || w == table_->verticalHeader()) return false;
        const QPoint at = w->mapTo(this, me->position().toPoint());
        const QPoint global = me->globalPosition().toPoint();
        const bool right = me->button() == Qt::RightButton;
        const QPointer<TStringGrid> self(this);
        if (event->type() == QEvent::MouseButtonRelease) {
            if (listActive_ && cellList_->openOnRelease && me->button() == Qt::LeftButton) {
                cellList_->openOnRelease = false;
                if (!cellList_->view()->isVisible()) cellList_->showPopup();
            }
            emit MouseUp(me->button(), me->modifiers(), at.x(), at.y());
            // The popup opens after the release, once MouseUp has run.
            if (right && self && popup_) popup_->Popup(this, global);
        } else if (event->type() == QEvent::MouseButtonPress) {
            emit MouseDown(me->button(), me->modifiers(), at.x(), at.y());
        }
        // The right button neither moves the current cell nor selects.
        return right;
    }
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

void TStringGrid::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A grid put away takes its list with it: shown again later, it must
    // not bring back a list over a cell that may mean something else by then.
    if (!event->spontaneous()) closeCellList(false);
}

// ---- the list editor -----------------------------------------------------------------------

QComboBox* TStringGrid::CellList() {
    if (!cellList_) {
        cellList_ = new TCellList(this);
        connect(cellList_, &QComboBox::activated, this, &TStringGrid::cellListActivated);
    }
    return cellList_;
}

bool TStringGrid::EditCellWithList(int c, int r, const QStringList& texts, int current) {
    TCellChoices choices;
    choices.texts = texts;
    choices.current = current;
    return EditCellWithList(c, r, choices);
}

bool TStringGrid::EditCellWithList(int c, int r, const TCellChoices& choices) {
    closeCellList(true);
    const QStringList& texts = choices.texts;
    const int current = choices.current;
    if (texts.isEmpty() || !isDataCell(c, r)) return false;
    CellList();
    cellList_->SetTyped(choices.typed);
    cellList_->clear();
    cellList_->addItems(texts);
    cellList_->setCurrentIndex(current >= 0 && current < texts.size() ? current : -1);
    if (choices.typed) {
        if (cellList_->currentIndex() < 0) cellList_->setEditText(choices.shown);
        cellList_->lineEdit()->setModified(false);
    }
    cellList_->opened = false;
    cellList_->openOnRelease = false;
    if (table_->currentRow() != r - fixedRows_ || table_->currentColumn() != c - fixedCols_) {
        ++settingCurrent_;
        table_->setCurrentCell(r - fixedRows_, c - fixedCols_);
        --settingCurrent_;
    }
    listCol_ = c;
    listRow_ = r;
    listActive_ = true;
    placeCellList();
    if (!listActive_) return false; // its cell is out of view
    cellList_->show();
    cellList_->raise();
    cellList_->setFocus(Qt::OtherFocusReason);
    return true;
}

void TStringGrid::CloseCellList() {
    closeCellList(true);
}

std::optional<TCellChoices> TStringGrid::CellChoices(int c, int r) const {
    if (!listSource_ || !isDataCell(c, r)) return std::nullopt;
    return listSource_(c, r);
}

bool TStringGrid::editListCell(int c, int r, bool open) {
    const std::optional<TCellChoices> choices = CellChoices(c, r);
    if (!choices) return false;
    // Already over this cell: only its list is to open.
    if (!(listActive_ && listCol_ == c && listRow_ == r) && !EditCellWithList(c, r, *choices))
        return true; // nothing to choose: the cell is not edited
    // A double click on the cells: the list opens as the button comes up
    // (the release still goes to the cells).
    if (open && !cellList_->view()->isVisible()) cellList_->openOnRelease = true;
    return true;
}

void TStringGrid::placeCellList() {
    if (!listActive_ || !cellList_) return;
    if (!isDataCell(listCol_, listRow_)) {
        closeCellList(true);
        return;
    }
    const QHeaderView* hh = table_->horizontalHeader();
    const QHeaderView* vh = table_->verticalHeader();
    const QRect cell(hh->sectionViewportPosition(listCol_ - fixedCols_),
                     vh->sectionViewportPosition(listRow_ - fixedRows_),
                     hh->sectionSize(listCol_ - fixedCols_), vh->sectionSize(listRow_ - fixedRows_));
    if (cell.isEmpty() || !cell.intersects(table_->viewport()->rect())) {
        closeCellList(true);
        return;
    }
    // The cell and room for the arrow beside its text.
    QStyleOptionComboBox opt;
    opt.initFrom(cellList_);
    opt.rect = QRect(0, 0, 100, cell.height());
    const int arrow = cellList_->style()
                          ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, cellList_)
                          .width();
    cellList_->setGeometry(cell.x(), cell.y(), cell.width() + arrow, cell.height());
}

void TStringGrid::closeCellList(bool refocus) {
    if (!listActive_) return;
    listActive_ = false;
    listCol_ = listRow_ = -1;
    const QWidget* list = cellList_->view()->window();
    auto within = [](const QWidget* w, const QWidget* top) {
        for (; w; w = w->parentWidget())
            if (w == top) return true;
        return false;
    };
    const QWidget* focus = QApplication::focusWidget();
    // The focus may also wait in the box for its window to be active again.
    const bool held = within(focus, cellList_) || within(focus, list) || window()->focusWidget() == cellList_;
    if (list->isVisible()) cellList_->hidePopup();
    // Taken before the box hides: Qt would pass the focus of a hidden
    // widget on along the window's chain, round to the tool bar.
    if (held && refocus && isVisible() && isEnabled()) table_->setFocus(Qt::OtherFocusReason);
    cellList_->hide();
}

void TStringGrid::leaveCellList(QKeyEvent* key) {
    closeCellList(true);
    if (key) QCoreApplication::sendEvent(table_, key);
}

void TStringGrid::cellListActivated(int index) {
    if (!listActive_ || !cellList_->opened || index < 0 || index >= cellList_->count()) return;
    const int c = listCol_, r = listRow_;
    const QString text = cellList_->itemText(index);
    closeCellList(true);
    emit CellListChosen(c, r, index, text);
}

void TStringGrid::cellListTyped(const QString& text) {
    if (!listActive_) return;
    const int c = listCol_, r = listRow_;
    closeCellList(true);
    emit CellListChosen(c, r, -1, text);
}

int ColumnCaptionIndent(const TStringGrid* grid) {
    return grid->Table()->frameWidth() + (grid->FixedCols() > 0 ? grid->ColWidth(0) : 0);
}

QHBoxLayout* MakeColumnCaptions(TStringGrid* grid, const std::vector<QLabel*>& captions, int cell) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0); // any gap between labels would drift them off their columns
    row->addSpacing(ColumnCaptionIndent(grid));
    for (std::size_t i = 0; i < captions.size() && static_cast<int>(i) + 1 < grid->ColCount(); ++i) {
        QLabel* l = captions[i];
        int width = cell;
        if (!l->wordWrap()) width = std::max(cell, l->fontMetrics().horizontalAdvance(l->text()) + 4);
        l->setFixedWidth(width);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        grid->SetColWidth(static_cast<int>(i) + 1, width);
        row->addWidget(l);
    }
    row->addStretch(1);
    return row;
}
