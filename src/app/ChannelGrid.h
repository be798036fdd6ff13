// The channel grids of the QDL-3, KEJ-1 and WEF pages and what they share:
// the one-record clipboard, the popup menu with its copy, paste, read and
// write items, the right-button row selection, the write "刷新配置" with its
// confirmation, and the QDL-3 and KEJ-1 cell handlers.
//
// Rows and records: grid row r shows channel r - 1 (record r - 1 of the
// page's device object). A row whose record the device does not have is
// ignored by every handler here: edit, refresh, copy, paste, read, write.
//
// How a page joins (the QDL-3, KEJ-1 and WEF pages):
//   1. Derive the page from TChannelGridPage as well as TPage, and answer
//      GridTarget(grid) for each of its channel grids: the device the grid
//      shows now (null when there is none, e.g. no current WEF board), the
//      parameter layout, how records are numbered on screen, which columns a
//      read or paste redraws, the grid's select-cell handler, and whether the
//      popup's "控制输出" is offered with its handler. Answer RefurbishGrid()
//      with the grid the tool button "刷新配置" writes from.
//   2. Join each grid with Main().ChannelGrids().JoinGrid(grid, popup): the
//      right-button press selects the row, the release extends the
//      selection, and (with popup) the shared PopupMenu opens after it.
//   3. Connect the tool button "刷新配置" to
//      Main().ChannelGrids().KEJ1RefurbishClick(button).
// Every handler takes its grid's target once, when it starts, from the page
// whose control raised it; the user may change pages while it waits.
#pragma once

#include "devices/DVEquipment.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class TMainForm;
class TPopupMenu;
class TStringGrid;

// The two ways a channel record holds its six parameters: the collectors
// (QDL-3, KEJ-1) keep upper and lower limit in floats 2 and 3 and X1, Y1,
// X2, Y2 in floats 4 to 7; the WEF boards keep X1, Y1, X2, Y2 in floats 2 to
// 5 and the limits in floats 6 and 7.
enum class ParamLayout { Collector, WEF };

// One copied channel record, made at start-up by the record's constructor
// (type 1, subtype 1, floats 0), and whether anything was copied yet (set by
// the first copy, never cleared). ChannelClipboardLayout is the layout of
// the page it was copied on, so a paste on the other layout keeps each
// parameter's meaning.
extern ChannelRecord ChannelClipboard;
extern bool ChannelClipboardValid;
extern ParamLayout ChannelClipboardLayout;

// What a paste of clip (copied on layout from) makes of record target (on
// layout to): within one layout all 39 bytes of clip; across layouts the
// target keeps its own type, subtype, status and values and takes the six
// parameters of clip, each to the float of the same meaning.
ChannelRecord PastedRecord(const ChannelRecord& clip, ParamLayout from, const ChannelRecord& target,
                           ParamLayout to);

// Float indexes of X1, Y1, X2, Y2, upper limit, lower limit in a layout.
const int* ParamFloats(ParamLayout layout);

// What one grid works on now.
struct ChannelGridTarget {
    TStringGrid* grid = nullptr;
    DVEquipment* device = nullptr; // null: nothing to work on
    ParamLayout layout = ParamLayout::Collector;
    // Rows are switch records (QDL-3 "开关量", WEF DI and DO boards).
    bool switchRecords = false;
    // Channel c is shown as c + shownOffset in the write's texts (WEF: 1).
    int shownOffset = 0;
    // Copy and paste work on this grid's records (WEF: AI, BAT, IO boards).
    bool copyable = true;
    // The write asks for confirmation and writes every selected row; false
    // (WEF DI, DO): the selection narrows to its top row, written at once.
    bool confirmWrite = true;
    // Columns a read or paste redraws in each row; empty: every data column,
    // so no cell keeps a value its record no longer holds.
    std::vector<int> redrawColumns;
    // The grid's select-cell handler: redraws cell (column, row) from its record.
    std::function<void(int column, int row)> refreshCell;
    // "控制输出" offered for the current selection, and its handler.
    bool controlOutput = false;
    std::function<void()> controlOutputClick;

    // The record of channel i, or null; unset: the device's GetChannelRecord
    // and GetSwitchRecord (the WEF boards keep theirs in Records()).
    std::function<ChannelRecord*(int channel)> channelRecord;
    std::function<SwitchRecord*(int channel)> switchRecord;

    // The variant for a board's grid (the WEF boards): the WEF layout,
    // channels shown + 1, no copy and paste, and no records. The page that knows its board kinds gives the
    // records and what they allow (pages/WEFBoardGrid.h).
    static ChannelGridTarget ForBoard(TStringGrid* grid, DVEquipment* board);

    // Record of grid row r, or null when the device has none there.
    ChannelRecord* Channel(int row) const;
    SwitchRecord* Switch(int row) const;
    bool HasRecord(int row) const { return switchRecords ? Switch(row) != nullptr : Channel(row) != nullptr; }
    // Draws row from its record (the select-cell handler on each column).
    // Whatever changes a record redraws its row at once, before anything else
    // can run: a read stopped or failed halfway shows the rows it read, and a
    // write sends what the grid shows.
    void RefreshRow(int row) const;
};

// A number typed into cell (c, r) of grid for a float a device keeps: true
// with value its leading decimal number (0 when it has none); false when
// the device's number format cannot hold it (beyond the single, or with
// expMantissa 2^32 and beyond): the entry is refused where it is typed,
// named on the status line with the cell's row and column titles, the cell
// keeps its text when its editor closes, and value is the number the cell
// showed before the edit (current without a grid), so record and cell agree.
bool TakeTypedFloat(TStringGrid* grid, int c, int r, const QString& text, bool expMantissa, float current,
                    float& value);

// Implemented by every page with channel grids.
class TChannelGridPage {
public:
    virtual ~TChannelGridPage() = default;
    virtual ChannelGridTarget GridTarget(TStringGrid* grid) = 0;
    virtual TStringGrid* RefurbishGrid() = 0;
};

// The page (TChannelGridPage) a control belongs to, or null.
TChannelGridPage* ChannelGridPageOf(QObject* control);

// The shared handlers and the one PopupMenu; TMainForm owns one
// (TMainForm::ChannelGrids()).
class TChannelGrids : public QObject {
    Q_OBJECT
public:
    static constexpr int LastRow = 40; // selections starting below are ignored

    explicit TChannelGrids(TMainForm& main);

    // The right-button handlers of grid, and with popup the shared menu.
    // MouseUp is AnalogGridMouseUp or StringGrid3MouseUp, which do the same.
    void JoinGrid(TStringGrid* grid, bool popup);

    TPopupMenu* PopupMenu = nullptr;
    QAction* ConfigCopy = nullptr;      // "复制配置数据"
    QAction* ConfigPaste = nullptr;     // "粘贴配置数据"
    QAction* ConfigRefurbish = nullptr; // "刷新通道配置"
    QAction* ConfigRead = nullptr;      // "读取通道配置"
    QAction* N2 = nullptr;              // "控制输出"

    void PopupMenuPopup();
    void ConfigCopyClick();
    void ConfigPasteClick();
    void ConfigRefurbishClick();
    void ConfigReadClick();
    void N2Click();
    // Sender: a grid, or a control of a page (its RefurbishGrid).
    void KEJ1RefurbishClick(QObject* Sender);

    void AnalogGridMouseDown(TStringGrid* grid, Qt::MouseButton button, int x, int y);
    void AnalogGridMouseUp(TStringGrid* grid, Qt::MouseButton button, int x, int y);
    void StringGrid3MouseUp(TStringGrid* grid, Qt::MouseButton button, int x, int y) {
        AnalogGridMouseUp(grid, button, x, y);
    }

    // QDL-3 grids ("模拟量" and "开关量") on QDL3Device's records, and the
    // KEJ-1 grid on KEJ1Device's; the select-cell handlers double as the
    // cell refresh (the program's writes never reach a record).
    static void AnalogGridSetEditText(const ChannelGridTarget& t, int ACol, int ARow, const QString& Value);
    static void AnalogGridSelectCell(const ChannelGridTarget& t, int ACol, int ARow);
    static void StringGrid3SetEditText(const ChannelGridTarget& t, int ACol, int ARow, const QString& Value);
    static void StringGrid3SelectCell(const ChannelGridTarget& t, int ACol, int ARow);

    // The confirmation text of a write: shown number, type and the six
    // parameters of rec in the layout.
    static QString ConfirmText(int shown, const ChannelRecord& rec, ParamLayout layout);

private:
    TStringGrid* popupGrid() const;
    TMainForm& main_;
};
