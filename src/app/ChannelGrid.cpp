/*
 * Holds what the channel grids share: a one-record clipboard, one popup menu, and the handlers
 * that read, write, copy and paste channel parameters. Each handler finds the grid that opened the
 * menu, walks up to its TChannelGridPage and asks it once for a ChannelGridTarget, which maps grid
 * row r to record r - 1 and gives the layout, the redraw callback and the write rules. Device
 * traffic goes through DeviceCommand: Ready or Begin first, Step for each row, then Fail or a
 * success status. A paste across layouts moves the six parameters through ParamFloats so each
 * keeps its meaning. The cell handlers turn typed text into record fields and redraw cells from
 * the records.
 */
#include "app/ChannelGrid.h"

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/StringGrid.h"
#include "devices/Codecs.h"
#include "devices/NumberText.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <cstring>

ChannelRecord ChannelClipboard;
bool ChannelClipboardValid = false;
ParamLayout ChannelClipboardLayout = ParamLayout::Collector;

namespace {

// X1, Y1, X2, Y2, upper limit, lower limit.
constexpr int CollectorParams[6] = {4, 5, 6, 7, 2, 3};
// Index k names the same parameter in both arrays, which is what lets PastedRecord and ConfirmText
// work on either layout.
constexpr int WEFParams[6] = {2, 3, 4, 5, 6, 7};

} // namespace

const int* ParamFloats(ParamLayout layout) {
    return layout == ParamLayout::WEF ? WEFParams : CollectorParams;
}

ChannelRecord PastedRecord(const ChannelRecord& clip, ParamLayout from, const ChannelRecord& target,
                           ParamLayout to) {
    // Within one layout the whole record is copied, type and status included.
    if (from == to) return clip;
    ChannelRecord r = target;
    const int* src = ParamFloats(from);
    const int* dst = ParamFloats(to);
    // Example: X1 copied on a collector sits in float 4 (CollectorParams[0]); pasted on a WEF
    // board it goes to float 2, and the upper limit moves from float 2 to float 6.
    for (int k = 0; k < 6; ++k)
        r.SetFloat(dst[k], clip.FloatAt(src[k]));
    return r;
}

// ---- targets ----------------------------------------------------------------

ChannelRecord* ChannelGridTarget::Channel(int row) const {
    // Row 0 is the title row, so row 1 is record 0. A channel lookup on a switch-record target
    // gives null rather than a record of the other kind.
    if (!device || row < 1 || switchRecords) return nullptr;
    // The page's own accessor, when set, takes the place of the device's.
    return channelRecord ? channelRecord(row - 1) : device->GetChannelRecord(row - 1);
}

SwitchRecord* ChannelGridTarget::Switch(int row) const {
    if (!device || row < 1 || !switchRecords) return nullptr;
    return switchRecord ? switchRecord(row - 1) : device->GetSwitchRecord(row - 1);
}

ChannelGridTarget ChannelGridTarget::ForBoard(TStringGrid* grid, DVEquipment* board) {
    ChannelGridTarget t;
    t.grid = grid;
    t.device = board;
    t.layout = ParamLayout::WEF;
    t.shownOffset = 1;
    t.copyable = false;
    // No records until the page that knows the board kinds gives them:
    // every handler finds none.
    t.channelRecord = [](int) -> ChannelRecord* { return nullptr; };
    t.switchRecord = [](int) -> SwitchRecord* { return nullptr; };
    return t;
}

void ChannelGridTarget::RefreshRow(int row) const {
    if (!refreshCell) return;
    // Listed columns are redrawn as given. With an empty list and no grid to count columns,
    // nothing is redrawn; otherwise every column to the right of the fixed ones is.
    if (!redrawColumns.empty() || !grid) {
        for (int c : redrawColumns)
            refreshCell(c, row);
        return;
    }
    for (int c = grid->FixedCols(); c < grid->ColCount(); ++c)
        refreshCell(c, row);
}

TChannelGridPage* ChannelGridPageOf(QObject* control) {
    // Walks up the parent chain, so a grid nested inside other widgets still finds its page; the
    // nearest TChannelGridPage wins.
    for (QObject* o = control; o; o = o->parent())
        if (auto* page = dynamic_cast<TChannelGridPage*>(o)) return page;
    return nullptr;
}

// ---- the shared handlers ------------------------------------------------------

TChannelGrids::TChannelGrids(TMainForm& main) : QObject(&main), main_(main) {
    // One menu for every joined grid; each action works out its grid when it runs.
    PopupMenu = new TPopupMenu(&main);
    PopupMenu->setObjectName("PopupMenu");
    auto add = [this](const char* name, const char* caption, void (TChannelGrids::*handler)()) {
        QAction* a = PopupMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ConfigCopy = add("ConfigCopy", "复制配置数据", &TChannelGrids::ConfigCopyClick);
    ConfigPaste = add("ConfigPaste", "粘贴配置数据", &TChannelGrids::ConfigPasteClick);
    ConfigRefurbish = add("ConfigRefurbish", "刷新通道配置", &TChannelGrids::ConfigRefurbishClick);
    ConfigRead = add("ConfigRead", "读取通道配置", &TChannelGrids::ConfigReadClick);
    N2 = add("N2", "控制输出", &TChannelGrids::N2Click);
    // Enabled per selection by PopupMenuPopup.
    N2->setEnabled(false);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TChannelGrids::PopupMenuPopup);
}

void TChannelGrids::JoinGrid(TStringGrid* grid, bool popup) {
    connect(grid, &TStringGrid::MouseDown, this,
            [this, grid](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                AnalogGridMouseDown(grid, b, x, y);
            });
    connect(grid, &TStringGrid::MouseUp, this,
            [this, grid](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                AnalogGridMouseUp(grid, b, x, y);
            });
    // Without popup the grid still gets the right-button row selection, but no menu.
    if (popup) grid->SetPopupMenu(PopupMenu);
}

TStringGrid* TChannelGrids::popupGrid() const {
    // The grid that opened the menu, or null when the opener is not a TStringGrid.
    return qobject_cast<TStringGrid*>(PopupMenu->PopupComponent());
}

void TChannelGrids::AnalogGridMouseDown(TStringGrid* grid, Qt::MouseButton button, int x, int y) {
    if (button != Qt::RightButton) return;
    const int r = grid->MouseRow(y);
    // A press in the fixed rows or below LastRow leaves the selection alone; otherwise the whole
    // data row becomes the selection.
    if (r < grid->FixedRows() || r > LastRow) return;
    grid->SetSelection({grid->FixedCols(), r, grid->ColCount() - 1, r});
}

void TChannelGrids::AnalogGridMouseUp(TStringGrid* grid, Qt::MouseButton button, int x, int y) {
    if (button != Qt::RightButton) return;
    const int r = grid->MouseRow(y);
    if (r < grid->FixedRows()) return;
    TGridRect s = grid->Selection();
    // The release widens the selection to include its row: a press on row 3 and a release on row 7
    // select rows 3 to 7. The release row is not checked against LastRow.
    if (r < s.Top) s.Top = r;
    if (r > s.Bottom) s.Bottom = r;
    grid->SetSelection(s);
}

void TChannelGrids::PopupMenuPopup() {
    TStringGrid* grid = popupGrid();
    TChannelGridPage* page = ChannelGridPageOf(grid);
    if (!grid || !page) return;
    const ChannelGridTarget t = page->GridTarget(grid);
    const TGridRect s = grid->Selection();
    // A selection that starts below LastRow returns here, so the actions keep the enabled states
    // they had before.
    if (s.Top > LastRow) return;
    // Copy takes exactly one record, so it is offered only for a single-row selection.
    ConfigCopy->setEnabled(s.Top == s.Bottom);
    ConfigPaste->setEnabled(ChannelClipboardValid);
    // Only a page whose grids drive outputs offers it (the WEF page decides
    // by its board and row); the collectors' grids never do.
    N2->setEnabled(t.controlOutput && t.controlOutputClick);
    ConfigRefurbish->setEnabled(true);
    ConfigRead->setEnabled(true);
}

void TChannelGrids::ConfigCopyClick() {
    TStringGrid* grid = popupGrid();
    TChannelGridPage* page = ChannelGridPageOf(grid);
    if (!grid || !page) return;
    const ChannelGridTarget t = page->GridTarget(grid);
    if (!t.copyable) return;
    // The one selected row (the current cell may lie elsewhere).
    const ChannelRecord* rec = t.Channel(grid->Selection().Top);
    if (!rec) return;
    ChannelClipboard = *rec;
    ChannelClipboardValid = true;
    // The layout goes with the copy so that a paste on the other layout can map the parameters.
    ChannelClipboardLayout = t.layout;
}

void TChannelGrids::ConfigPasteClick() {
    TStringGrid* grid = popupGrid();
    TChannelGridPage* page = ChannelGridPageOf(grid);
    if (!grid || !page || !ChannelClipboardValid) return;
    TGridRect s = grid->Selection();
    // The paste stops at LastRow, and the grid's selection is narrowed to show this.
    if (s.Bottom > LastRow) {
        s.Bottom = LastRow;
        grid->SetSelection(s);
    }
    const ChannelGridTarget t = page->GridTarget(grid);
    if (!t.copyable) return;
    grid->CloseCellList(); // opened on a value the paste replaces
    for (int r = s.Top; r <= s.Bottom; ++r) {
        ChannelRecord* rec = t.Channel(r);
        // Rows with no record are skipped. Each row that changes is redrawn at once.
        if (!rec) continue;
        *rec = PastedRecord(ChannelClipboard, ChannelClipboardLayout, *rec, t.layout);
        t.RefreshRow(r);
    }
}

void TChannelGrids::ConfigRefurbishClick() {
    TStringGrid* grid = popupGrid();
    // Runs the same write as the tool button, with the popup's grid as its sender.
    if (!grid || grid->Selection().Top > LastRow) return;
    KEJ1RefurbishClick(grid);
}

void TChannelGrids::N2Click() {
    TStringGrid* grid = popupGrid();
    TChannelGridPage* page = ChannelGridPageOf(grid);
    if (!grid || !page) return;
    const ChannelGridTarget t = page->GridTarget(grid);
    if (t.controlOutput && t.controlOutputClick) t.controlOutputClick();
}

void TChannelGrids::ConfigReadClick() {
    // A read does not start while a communication is running.
    if (CommBusy) return;
    ProcessMessages();
    TStringGrid* grid = popupGrid();
    TChannelGridPage* page = ChannelGridPageOf(grid);
    if (!grid || !page) return;
    const ChannelGridTarget t = page->GridTarget(grid);
    DeviceCommand cmd(main_, grid, t.device);
    const TGridRect s = grid->Selection();
    // When Begin refuses, nothing is read and the cells keep their lists.
    if (!cmd.Begin()) return;
    grid->CloseCellList(); // opened on a value the read replaces
    const int total = s.Bottom - s.Top + 1;
    for (int r = s.Top; r <= s.Bottom; ++r) {
        // Every selected row counts as a step, including rows skipped for lacking a record: rows 3
        // to 5 report steps 0, 1 and 2 of 3.
        cmd.Step(StepText("已读取", r - s.Top, total, "通道"));
        if (!t.HasRecord(r)) continue;
        // The channel number shown here is r - 1, without the target's shownOffset.
        main_.ShowStatus("正在读取第" + QString::number(r - 1) + "号通道配置...", StatusKind::Progress);
        const bool read = t.device->ReadChannelParams(r - 1);
        t.RefreshRow(r);
        // The failed row is redrawn before the failure is reported, and rows read earlier stay
        // drawn. The read stops here.
        if (!read) return cmd.Fail("读取第" + QString::number(r - 1) + "通道配置时出错:\r");
    }
    main_.ShowStatus("操作成功!", StatusKind::Success);
}

QString TChannelGrids::ConfirmText(int shown, const ChannelRecord& rec, ParamLayout layout) {
    const int* p = ParamFloats(layout);
    // f(k) formats the k-th parameter in the layout's order (X1, Y1, X2, Y2, upper, lower).
    auto f = [&](int k) { return QString::fromStdString(FormatFixed3(rec.FloatAt(p[k]), 10)); };
    return "请确认要刷新的内容是否正确：\r\r通道号:       " + QString::number(shown) +
           "\r通道状态:     " + QString::number(rec.type) + "\rX1:      " + f(0) + "\rY1:      " + f(1) +
           "\rX2:      " + f(2) + "\rY2:      " + f(3) + "\r告警上限:" + f(4) + "\r告警下限:" + f(5) + "\r";
}

void TChannelGrids::KEJ1RefurbishClick(QObject* Sender) {
    auto* grid = qobject_cast<TStringGrid*>(Sender);
    TChannelGridPage* page = ChannelGridPageOf(Sender);
    if (!page) return;
    // A sender that is not a grid (the tool button) writes from the page's RefurbishGrid.
    if (!grid) grid = page->RefurbishGrid();
    if (!grid) return;
    const ChannelGridTarget t = page->GridTarget(grid);
    DeviceCommand cmd(main_, grid, t.device);
    // Only Ready is checked here; Begin comes after the confirmation, so a cancel leaves the port
    // untouched.
    if (!cmd.Ready()) return;
    // What is sent is what the cells show, not a list still open over one.
    grid->CloseCellList();
    TGridRect s = grid->Selection();
    if (s.Top > LastRow) return;
    // A confirmed write stops at LastRow - 1: a selection of rows 38 to 45 writes rows 38 and 39
    // at most.
    const int lastRow = std::min(s.Bottom, LastRow - 1);
    auto shown = [&](int row) { return QString::number(row - 1 + t.shownOffset); };

    // A board that keeps no records at all (the CPUA board) has nothing to
    // confirm or write: say so without touching the port.
    const bool keepsRecords = t.switchRecords ? t.Switch(1) != nullptr : t.Channel(1) != nullptr;
    if (!keepsRecords) {
        // The status line takes its error text from the device after NotSupported.
        t.device->NotSupported();
        main_.ShowStatus("刷新第" + shown(s.Top) + "通道时出错:\n" + DeviceErrorText(t.device),
                         StatusKind::Failure);
        return;
    }

    if (!t.confirmWrite) {
        // Only the top row is written, so the selection says exactly that.
        s.Bottom = s.Top;
        grid->SetSelection(s);
        // A top row with no record writes nothing and reports nothing.
        if (!t.HasRecord(s.Top)) return;
        if (!cmd.Begin()) return;
        // Outcome shows "刷新成功！" or the failure text, according to the write's result.
        cmd.Outcome(t.device->WriteChannelParams(s.Top - 1), "刷新成功！",
                    "刷新第" + shown(s.Top) + "通道时出错:\n");
        return;
    }

    std::vector<int> rows;
    // Only rows that have records are written and counted as steps.
    for (int r = s.Top; r <= lastRow; ++r)
        if (t.HasRecord(r)) rows.push_back(r);
    if (rows.empty()) return;
    const ChannelRecord* first = t.Channel(rows.front());
    if (!first) return; // a switch-record grid always writes without confirmation
    // The box shows only the first record to be written, even when several rows follow. Cancel
    // stops before Begin.
    if (MessageBox(ConfirmText(rows.front() - 1 + t.shownOffset, *first, t.layout).toStdString(), "刷新确认",
                   ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) {
        main_.ShowStatus("刷新被取消", StatusKind::Progress);
        return;
    }
    if (!cmd.Begin()) return;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        cmd.Step(StepText("已写入", static_cast<int>(k), static_cast<int>(rows.size()), "通道"));
        main_.ShowStatus("正在刷新第" + shown(r) + "通道，请稍候...", StatusKind::Progress);
        // The write stops at the first failed row; rows written before it stay written.
        if (!t.device->WriteChannelParams(r - 1)) return cmd.Fail("刷新第" + shown(r) + "通道时出错:\n");
    }
    main_.ShowStatus("刷新成功！", StatusKind::Success);
}

bool TakeTypedFloat(TStringGrid* grid, int c, int r, const QString& text, bool expMantissa, float current,
                    float& value) {
    bool found = false, inRange = false;
    value = LeadingFloat(text.toStdString(), found, inRange);
    // Accepted when the number fits a float and, with expMantissa, also fits the exponent-mantissa
    // form.
    if (inRange && (!expMantissa || ExpMantissaHolds(value))) return true;
    // Keystroke by keystroke the cell stored "1e4" on the way to "1e40": the
    // record goes back to what the cell showed before the edit.
    value = current;
    // Without a grid the result is simply current.
    if (!grid) return false;
    // With a grid, the value is read back from the cell's current text, and the typed entry is
    // refused in the editor.
    value = LenientFloat(grid->Cell(c, r).toStdString());
    grid->RefuseEditText();
    // The refusal is named on the status line only when a main form exists.
    if (MainForm)
        MainForm->ShowStatus(grid->Cell(0, r) + " " + grid->Cell(c, 0) + QString::fromUtf8("：“") + text +
                                 QString::fromUtf8("”超出设备数值范围，未被接受"),
                             StatusKind::Line);
    return false;
}

// ---- QDL-3 and KEJ-1 cells ------------------------------------------------------

void TChannelGrids::AnalogGridSetEditText(const ChannelGridTarget& t, int ACol, int ARow,
                                          const QString& Value) {
    // An empty entry changes nothing, so clearing a cell leaves its record as it was.
    if (Value.isEmpty()) return;
    if (ACol == 1) {
        const QChar first = Value.at(0);
        // The type column keeps the character code of the first character when it is a digit, and
        // '0' otherwise: "3a" stores '3', "x" stores '0'.
        const char digit =
            first >= QChar('0') && first <= QChar('9') ? static_cast<char>(first.unicode()) : '0';
        if (SwitchRecord* s = t.Switch(ARow)) s->type = static_cast<std::uint8_t>(digit);
        if (ChannelRecord* c = t.Channel(ARow)) c->type = static_cast<std::uint8_t>(digit);
        return;
    }
    if (ACol >= 2)
        if (ChannelRecord* c = t.Channel(ARow)) {
            // The collectors keep their floats in the exponent-mantissa form.
            float value = 0;
            // Column c edits float c - 2. The result is ignored because value is either the typed
            // number or the restored one, and both are stored.
            TakeTypedFloat(t.grid, ACol, ARow, Value, true, c->FloatAt(ACol - 2), value);
            c->SetFloat(ACol - 2, value);
        }
}

void TChannelGrids::AnalogGridSelectCell(const ChannelGridTarget& t, int ACol, int ARow) {
    if (!t.grid) return;
    // The type is stored as a character code and shown as that character; 0 shows an empty cell.
    auto typeText = [](std::uint8_t type) { return type ? QString(QChar(type)) : QString(); };
    if (ACol == 1) {
        if (const SwitchRecord* s = t.Switch(ARow)) t.grid->SetCell(ACol, ARow, typeText(s->type));
        if (const ChannelRecord* c = t.Channel(ARow)) t.grid->SetCell(ACol, ARow, typeText(c->type));
        return;
    }
    if (ACol >= 2)
        if (const ChannelRecord* c = t.Channel(ARow))
            t.grid->SetCell(ACol, ARow, QString::fromStdString(FormatFixed3(c->FloatAt(ACol - 2))));
}

void TChannelGrids::StringGrid3SetEditText(const ChannelGridTarget& t, int ACol, int ARow,
                                           const QString& Value) {
    // Rows past the device's channel count, and empty entries, are ignored.
    if (!t.device || ARow > t.device->GetChannelCount() || Value.isEmpty()) return;
    ChannelRecord* c = t.Channel(ARow);
    if (!c) return;
    if (ACol == 1) {
        // Only the number 1 sets the type to 1; any other entry, such as "2", gives 0.
        c->type = LenientInt(Value.toStdString()) == 1 ? 1 : 0;
    } else if (ACol >= 2) {
        float value = 0;
        TakeTypedFloat(t.grid, ACol, ARow, Value, true, c->FloatAt(ACol - 2), value);
        c->SetFloat(ACol - 2, value);
    }
}

void TChannelGrids::StringGrid3SelectCell(const ChannelGridTarget& t, int ACol, int ARow) {
    if (!t.grid || !t.device || ARow > t.device->GetChannelCount()) return;
    const ChannelRecord* c = t.Channel(ARow);
    if (!c) return;
    // Here the type is shown as a number, unlike the character form of the analog grid.
    if (ACol == 1)
        t.grid->SetCell(ACol, ARow, QString::number(c->type));
    else if (ACol >= 2)
        t.grid->SetCell(ACol, ARow, QString::fromStdString(FormatFixed3(c->FloatAt(ACol - 2))));
}
