/*
 * Builds and drives the I/O board management panel, with three tabs: the alarm relation matrix,
 * air conditioner switching, and the control mode. The matrix lamps are never stored in the grid's
 * own state: on every paint of the grid's viewport, eventFilter redraws them from the current
 * board's AlarmRelation and OrMask. The popup and the read button change that board state; 设置状态
 * sends it to the board. Each board operation goes through onBoard: a DeviceCommand bracket, a
 * scan at the unit address, SetPort, and a BoardPortLoan that detaches the port when the operation
 * returns. The air conditioner write instead uses the SIJ-1 object, with WEF1's VER lent for the
 * one write.
 */
#include "pages/WEFIOPanel.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/LineLedger.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFBoard.h"
#include "devices/WEFRecords.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>

namespace {

// The width of column 0, which holds the output captions "CH14" and up; IOPageControlEnter sets it
// again each time the panel is entered.
constexpr int RowCaptionWidth = 28;
// Thirteen of them, the CH column and the width "告警关系" needs fit the page
// beside the board list; "模拟量NN" takes two lines.
constexpr int MatrixColWidth = 34;
// One height per output row, indexed by row in the matrix build loop, so there must be an entry
// for each of the Outputs rows; the minimum height there adds the same three numbers.
constexpr int RowHeights[] = {20, 18, 18};
// The CID1 passed to ScanBoard when beginOnBoard looks for the board at the unit address.
constexpr std::uint8_t ScanCid1 = 0x90;

// The board keeps the channel only for the operation that lent it: a later
// call without a new SetPort fails instead of reaching a link left open.
class BoardPortLoan {
public:
    // Does not own the board. A null board is allowed, and the destructor then does nothing.
    explicit BoardPortLoan(WEF_CPUABoard* board) : board_(board) {}
    // Runs on every way out of onBoard, including an operation that returns early after cmd.Fail.
    ~BoardPortLoan() {
        if (board_) board_->DetachPort();
    }
    // Not copyable, so DetachPort runs once for each loan.
    BoardPortLoan(const BoardPortLoan&) = delete;
    BoardPortLoan& operator=(const BoardPortLoan&) = delete;

private:
    WEF_CPUABoard* board_;
};

// Read afresh by every draw and handler, so another board made current shows in the lamps at the
// next repaint; null when there is no WEF-1 device.
WEF_CPUABoard* currentBoard() {
    return WEF1Device ? WEF1Device->GetCurrentBoard() : nullptr;
}

// QSpinBox clamps its value into the range, so a spin box with min 1 starts at 1, and setValue(0)
// on it gives 1.
QSpinBox* spin(QWidget* parent, const char* name, int min, int max) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    return s;
}

QLineEdit* edit(QWidget* parent, const char* name, const char* text) {
    auto* e = new QLineEdit(QString(text), parent);
    e->setObjectName(name);
    return e;
}

} // namespace

// The tabs appear in build order: 自动控制, 空调管理, 控制方式. host.form is dereferenced here, so it must not
// be null.
WEFIOPageControl::WEFIOPageControl(const WEFIOHost& host, QWidget* parent)
    : QTabWidget(parent), host_(host), form_(*host.form) {
    setObjectName("IOPageControl");
    buildMatrixSheet();
    buildAirConSheet();
    buildModeSheet();
    // Entering the matrix tab sets its row captions again.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (widget(index) == TabSheet29) TabSheet29Show();
    });
    // OnEnter: the focus moves into the panel from outside it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
        if (inside(now) && !inside(old)) IOPageControlEnter();
    });
    // Sets the captions before the first show.
    TabSheet29Show();
    // Hidden until WEFControlClick shows it for an I/O board.
    setVisible(false);
}

void WEFIOPageControl::buildMatrixSheet() {
    TabSheet29 = new QWidget(this);
    TabSheet29->setObjectName("TabSheet29");
    auto* v = new QVBoxLayout(TabSheet29);
    v->addWidget(new QLabel(QString("自控方式时各输入通道与输出通道的对应关系：（绿灯为选通）"), TabSheet29));

    // Column 0 holds the row captions, columns 1..Inputs are one per input, and the columns after
    // them are the OR flags. Row r is output r+1, captioned "CH" plus r+14: row 0 is "CH14" and
    // row 2 is "CH16".
    StringGrid7 = new TStringGrid(OrColumn + 1, Outputs, TabSheet29, 1, 0);
    StringGrid7->setObjectName("StringGrid7");
    StringGrid7->SetColWidth(0, RowCaptionWidth);
    for (int r = 0; r < Outputs; ++r) {
        StringGrid7->SetCell(0, r, QString("CH%1").arg(r + 14));
        StringGrid7->Table()->setRowHeight(r, RowHeights[r]);
    }

    // The column captions stand above the grid, one a column.
    std::vector<QLabel*> captions;
    for (int c = 1; c <= OrColumn; ++c) {
        // The input number is padded to two digits: column 3 reads "模拟量03".
        auto* l = new QLabel(c <= Inputs ? QString("模拟量%1").arg(c, 2, 10, QLatin1Char('0'))
                                         : QString("告警关系"),
                             TabSheet29);
        l->setWordWrap(c <= Inputs); // "告警关系" takes the width it needs instead
        captions.push_back(l);
    }
    v->addLayout(MakeColumnCaptions(StringGrid7, captions, MatrixColWidth));
    // The minimum size is the sum of all column widths plus 8, by the three row heights plus 8
    // (20+18+18+8 = 64), so the whole matrix shows without scrolling.
    int width = 0;
    for (int c = 0; c <= OrColumn; ++c)
        width += StringGrid7->ColWidth(c);
    StringGrid7->setMinimumSize(width + 8, 20 + 18 + 18 + 8);
    // Routes the viewport's Paint events to eventFilter, which redraws the lamps from the board.
    StringGrid7->Table()->viewport()->installEventFilter(this);
    connect(StringGrid7, &TStringGrid::SelectCell, this, &WEFIOPageControl::StringGrid7SelectCell);
    v->addWidget(StringGrid7);

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    SetOn = PopupMenu1->addAction(QString("选通"));
    SetOn->setObjectName("SetOn");
    SetOff = PopupMenu1->addAction(QString("不选通"));
    SetOff->setObjectName("SetOff");
    connect(SetOn, &QAction::triggered, this, &WEFIOPageControl::SetOnClick);
    connect(SetOff, &QAction::triggered, this, &WEFIOPageControl::SetOffClick);
    // EditSelectedRelations finds this grid again through the popup's PopupComponent.
    StringGrid7->SetPopupMenu(PopupMenu1);

    v->addWidget(new QLabel(QString("说明：告警关系中选通为或的关系，不选通为与的关系"), TabSheet29));
    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QString("读取状态"), TabSheet29);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(QString("设置状态"), TabSheet29);
    Button2->setObjectName("Button2");
    connect(Button1, &QPushButton::clicked, this, &WEFIOPageControl::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &WEFIOPageControl::Button2Click);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    v->addLayout(buttons);
    v->addStretch(1);
    addTab(TabSheet29, QString("自动控制"));
}

void WEFIOPageControl::buildAirConSheet() {
    IOControlTab = new QWidget(this);
    IOControlTab->setObjectName("IOControlTab");
    auto* v = new QVBoxLayout(IOControlTab);
    auto* tools = new QHBoxLayout;
    // Makes a text-only tool button on the air conditioner tab, connected to the given member
    // handler.
    auto speed = [this](const char* name, const char* caption, void (WEFIOPageControl::*handler)()) {
        auto* b = new QToolButton(IOControlTab);
        b->setObjectName(name);
        b->setText(QString(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    IOAirConRead = speed("IOAirConRead", "切换状态读取", &WEFIOPageControl::IOAirConReadClick);
    IOAirConWrite = speed("IOAirConWrite", "切换功能设置", &WEFIOPageControl::IOAirConWriteClick);
    tools->addWidget(IOAirConRead);
    tools->addWidget(IOAirConWrite);
    tools->addStretch(1);
    v->addLayout(tools);

    PageControl8 = new QTabWidget(IOControlTab);
    PageControl8->setObjectName("PageControl8");
    PageControl8->setTabPosition(QTabWidget::South);

    // "切换功能"
    auto* shift = new QWidget(PageControl8);
    auto* sg = new QGridLayout(shift);
    // The item index is the mode byte itself: the read sets it from config.mode and the write
    // sends it as config.mode, so the items must stay in the board's mode order.
    AirShifState = new TRadioGroup(QString("切换功能"), shift);
    AirShifState->setObjectName("AirShifState");
    AirShifState->SetItems({QString("无空调管理功能"), QString("自动切换模式"), QString("全开模式"),
                            QString("全闭模式"), QString("按时间切换模式(只适用于电平方式)")});
    AirShifState->SetItemIndex(0);
    sg->addWidget(AirShifState, 0, 0, 2, 1);

    auto* start = new QGroupBox(QString("空调启动方式"), shift);
    auto* stl = new QGridLayout(start);
    // Both start buttons begin unchecked. The write sends pulse time 0 only when the level button
    // is checked; with neither checked, it sends the pulse time.
    RadioButton1 = new QRadioButton(QString("以电平方式启动"), start);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton(QString("以脉冲方式启动"), start);
    RadioButton2->setObjectName("RadioButton2");
    // Counted in 10 ms units: 5 means 50 ms. The minimum of 1 keeps a pulse start from going out
    // as 0, which the read would take for a level start.
    AirPaulsTime = spin(start, "AirPaulsTime", 1, 255);
    stl->addWidget(RadioButton1, 0, 0, 1, 3);
    stl->addWidget(RadioButton2, 1, 0, 1, 3);
    stl->addWidget(new QLabel(QString("脉冲时间："), start), 2, 0);
    stl->addWidget(AirPaulsTime, 2, 1);
    stl->addWidget(new QLabel(QString("×10ms"), start), 2, 2);
    sg->addWidget(start, 0, 1);

    auto* timeBox = new QGroupBox(QString("自动切换时间"), shift);
    auto* tl = new QHBoxLayout(timeBox);
    // Counted in 10-minute units, with 0 for 24 hours: 3 means 30 minutes.
    AirShiftTime = spin(timeBox, "AirShiftTime", 0, 255);
    AirShiftTime->setToolTip(QString("空调自动切换时间"));
    tl->addWidget(AirShiftTime);
    tl->addWidget(new QLabel(QString("×10分钟(0表示24小时)"), timeBox));
    sg->addWidget(timeBox, 1, 1);
    PageControl8->addTab(shift, QString("切换功能"));

    // "配置数据"
    auto* data = new QWidget(PageControl8);
    auto* dg = new QGridLayout(data);
    TemperatureLimit = edit(data, "TemperatureLimit", "30");
    TemperatureLimit->setToolTip(QString("温度上限"));
    TemperatureLimit->setStatusTip(QString("温度上限，超过此限两空调全部工作"));
    // The channel spin boxes span 0..255, so the uint8 casts in the write keep every value whole.
    TempratureChannel = spin(data, "TempratureChannel", 0, 255);
    Air1Current = edit(data, "Air1Current", "0.000");
    Air2Current = edit(data, "Air2Current", "0.000");
    Air1CurrentChannel = spin(data, "Air1CurrentChannel", 0, 255);
    Air2CurrentChannel = spin(data, "Air2CurrentChannel", 0, 255);
    dg->addWidget(new QLabel(QString("温 度 上 限："), data), 0, 0);
    dg->addWidget(TemperatureLimit, 0, 1);
    dg->addWidget(new QLabel(QString("当温度超过此值时，两台空调同时工作"), data), 0, 2);
    dg->addWidget(new QLabel(QString("测量温度的通道号"), data), 1, 0);
    dg->addWidget(TempratureChannel, 1, 1);
    dg->addWidget(new QLabel(QString("通道号"), data), 2, 1);
    dg->addWidget(new QLabel(QString("工作状态阀值"), data), 2, 2);
    dg->addWidget(new QLabel(QString("空调1"), data), 3, 0);
    dg->addWidget(Air1CurrentChannel, 3, 1);
    dg->addWidget(Air1Current, 3, 2);
    dg->addWidget(new QLabel(QString("空调2"), data), 4, 0);
    dg->addWidget(Air2CurrentChannel, 4, 1);
    dg->addWidget(Air2Current, 4, 2);
    dg->addWidget(new QLabel(QString("根据此阀值可判断此空调是否正常工作。"), data), 5, 0, 1, 3);
    PageControl8->addTab(data, QString("配置数据"));

    v->addWidget(PageControl8, 1);
    addTab(IOControlTab, QString("空调管理"));
}

void WEFIOPageControl::buildModeSheet() {
    TabSheet26 = new QWidget(this);
    TabSheet26->setObjectName("TabSheet26");
    auto* v = new QVBoxLayout(TabSheet26);
    // Index 0 (自控) and 1 (遥控) are passed unchanged to SetControlMode; a read writes the board's
    // answer back into the index.
    RadioGroup5 = new TRadioGroup(QString("自控/遥控"), TabSheet26);
    RadioGroup5->setObjectName("RadioGroup5");
    RadioGroup5->SetItems({QString("自控"), QString("遥控")});
    RadioGroup5->SetItemIndex(0);
    v->addWidget(RadioGroup5);
    auto* buttons = new QHBoxLayout;
    ControlButton1 = new QPushButton(QString("读取状态"), TabSheet26);
    ControlButton1->setObjectName("ControlButton1");
    ControlButton2 = new QPushButton(QString("设置状态"), TabSheet26);
    ControlButton2->setObjectName("ControlButton2");
    connect(ControlButton1, &QPushButton::clicked, this, &WEFIOPageControl::ControlButton1Click);
    connect(ControlButton2, &QPushButton::clicked, this, &WEFIOPageControl::ControlButton2Click);
    buttons->addWidget(ControlButton1);
    buttons->addWidget(ControlButton2);
    buttons->addStretch(1);
    v->addLayout(buttons);
    v->addStretch(1);
    addTab(TabSheet26, QString("控制方式"));
}

// ---- showing --------------------------------------------------------------------

void WEFIOPageControl::WEFControlClick() {
    // wefControl is a toggle. Pressed with no WEF-1 device, it is released again and nothing is
    // shown.
    if (host_.wefControl->Down() && !DevicePresent(form_, WEF1Device)) {
        host_.wefControl->SetDown(false);
        return;
    }
    // Released: the panel gives its place back to the analog grid only; the switch grid is not
    // shown again here.
    if (!host_.wefControl->Down()) {
        hide();
        if (host_.analogGrid) host_.analogGrid->show();
        return;
    }
    WEF_CPUABoard* board = currentBoard();
    // Only an I/O board has this panel. The toggle is released so that its state matches the
    // hidden panel.
    if (!board || board->GetKind() != wefkind::IO) {
        form_.ShowStatus(QString("只能对I/O板进行管理!"), StatusKind::Failure);
        host_.wefControl->SetDown(false);
        return;
    }
    // The panel takes the place of both value grids.
    show();
    if (host_.analogGrid) host_.analogGrid->hide();
    if (host_.switchGrid) host_.switchGrid->hide();
}

// Sets the caption column's width and the "CHnn" captions again.
void WEFIOPageControl::IOPageControlEnter() {
    StringGrid7->SetColWidth(0, RowCaptionWidth);
    for (int r = 0; r < Outputs; ++r)
        StringGrid7->SetCell(0, r, QString("CH%1").arg(r + 14));
}

void WEFIOPageControl::TabSheet29Show() {
    IOPageControlEnter();
}

// Showing the panel with the matrix tab already current does not raise currentChanged, so the
// captions are set here as well.
void WEFIOPageControl::showEvent(QShowEvent* event) {
    QTabWidget::showEvent(event);
    if (currentWidget() == TabSheet29) TabSheet29Show();
}

// The lamps follow the board's state on every repaint, whoever changed it (a read, the popup,
// another board made current).
bool WEFIOPageControl::eventFilter(QObject* watched, QEvent* event) {
    // The lamps follow the board's state on every repaint, whoever changed
    // it (a read, the popup, another board made current).
    if (event->type() == QEvent::Paint && watched == StringGrid7->Table()->viewport()) RepaintMatrix();
    return QTabWidget::eventFilter(watched, event);
}

// ---- the matrix ----------------------------------------------------------------------

void WEFIOPageControl::StringGrid7DrawCell(int ACol, int ARow) {
    // The row captions draw themselves.
    if (ACol < 1 || ACol > OrColumn || ARow < 0 || ARow >= Outputs) return; // row captions draw themselves
    WEF_CPUABoard* board = currentBoard();
    int lamp = -1;
    // An input column lights the row whose output number equals the input's relation byte: a byte
    // of 2 lights row 1 ("CH15"), and 0 lights no row.
    if (board && ACol <= Inputs) {
        if (board->AlarmRelation()[static_cast<std::size_t>(ACol - 1)] == ARow + 1)
            lamp = TLampList::LampNormal;
    } else if (board) {
        // The OR column lights row r when bit r of OrMask is set: a mask of 5 (binary 101) lights
        // rows 0 and 2.
        if (board->OrMask() & (1u << ARow)) lamp = TLampList::LampOrOutput;
    }
    // The lamp is -1 when neither rule lights the cell, so each draw sets the cell's lamp whether
    // lit or not.
    StringGrid7->SetLamp(ACol, ARow, lamp);
}

// Selecting a cell redraws it, and selection is always allowed.
void WEFIOPageControl::StringGrid7SelectCell(int ACol, int ARow, bool& CanSelect) {
    StringGrid7DrawCell(ACol, ARow);
    CanSelect = true;
}

// Redraws every output row of one column.
void WEFIOPageControl::StringGrid7DrawColumn(int ACol) {
    for (int r = 0; r < Outputs; ++r)
        StringGrid7DrawCell(ACol, r);
}

// Called on each viewport paint; redraws every lamp cell of the matrix.
void WEFIOPageControl::RepaintMatrix() {
    for (int r = 0; r < Outputs; ++r)
        for (int c = 1; c <= OrColumn; ++c)
            StringGrid7DrawCell(c, r);
}

void WEFIOPageControl::SetOnClick() {
    EditSelectedRelations(true);
}

void WEFIOPageControl::SetOffClick() {
    EditSelectedRelations(false);
}

// Opens no DeviceCommand. The change is made on the current board's relations and OR mask, which
// 设置状态 sends. Example: 选通 over column 2, rows 0..2 sets input 1's output to 3.
void WEFIOPageControl::EditSelectedRelations(bool on) {
    if (!DevicePresent(form_, WEF1Device)) return;
    // Null when the popup was not opened from a grid; then nothing changes.
    auto* grid = qobject_cast<TStringGrid*>(PopupMenu1->PopupComponent());
    WEF_CPUABoard* board = currentBoard();
    if (!grid || !board) return;
    const TGridRect s = grid->Selection();
    for (int c = s.Left; c <= s.Right; ++c)
        for (int r = s.Top; r <= s.Bottom; ++r) {
            // Rows outside the outputs are skipped. Column 0 matches neither branch, so a
            // selection that includes the captions changes nothing there.
            if (r < 0 || r >= Outputs) continue;
            if (c >= 1 && c <= Inputs) {
                // An input drives one output: of several rows chosen in one
                // column the bottom one wins; "不选通" clears only the output
                // the input drives.
                if (on)
                    board->SetRelationOutput(c - 1, static_cast<std::uint8_t>(r + 1));
                else if (board->AlarmRelation()[static_cast<std::size_t>(c - 1)] == r + 1)
                    board->SetRelationOutput(c - 1, 0);
            } else if (c == OrColumn) {
                // Bit r is output r+1's OR flag: 选通 sets it and 不选通 clears it.
                const unsigned bit = 1u << r;
                board->SetOrMask(
                    static_cast<std::uint8_t>(on ? board->OrMask() | bit : board->OrMask() & ~bit));
            }
        }
    // A new output puts out the lamp of the one the input drove before,
    // anywhere in its column: the whole matrix is drawn again.
    RepaintMatrix();
    // The repaint this asks for passes through eventFilter, which draws the new lamps.
    grid->update();
}

// ---- board operations ----------------------------------------------------------------

WEF_CPUABoard* WEFIOPageControl::beginOnBoard(DeviceCommand& cmd) {
    // A null result means the bracket has already ended, or never began, and the caller must not
    // end it. A board returned here has its port set, and the caller must detach it, as onBoard's
    // loan does.
    if (!cmd.Begin()) return nullptr;
    const int address = form_.UnitNoBox->value();
    if (!WEF1Device->ScanBoard(address, DVEquipment::DefaultIdleTicks, ScanCid1, false)) {
        cmd.FailAs(QString("当前地址下未找到板卡。"));
        cmd.End();
        return nullptr;
    }
    // The scan leaves the board it found as the device's current board.
    WEF_CPUABoard* board = WEF1Device->GetCurrentBoard();
    if (!board) {
        cmd.End();
        return nullptr;
    }
    // The board's own kind: another board's scan never sets its CID1.
    board->ApplyCid1Rule(WEF1Device->GetVer(), board->GetKind());
    // A refused port ends the bracket without a failure text of its own.
    if (!board->SetPort(form_.CommHandle, address)) {
        cmd.End();
        return nullptr;
    }
    return board;
}

// Runs op on the scanned board inside the command bracket. The loan is declared after cmd, so it
// is destroyed first and the port is detached before cmd goes away.
void WEFIOPageControl::onBoard(QObject* sender,
                               const std::function<void(WEF_CPUABoard&, DeviceCommand&)>& op) {
    DeviceCommand cmd(form_, sender, WEF1Device);
    WEF_CPUABoard* board = beginOnBoard(cmd);
    if (!board) return;
    BoardPortLoan loan(board);
    // The failures are the board's.
    cmd.Part(board);
    op(*board, cmd);
}

void WEFIOPageControl::Button1Click() {
    // Each input is drawn as the board answers it, with the OR column each time. The pause comes
    // between inputs, not after the last. The callback returns cmd.Held(), which tells the read
    // whether to go on.
    onBoard(Button1, [this](WEF_CPUABoard& board, DeviceCommand& cmd) {
        // Each input is shown as the board answers it; a read that stops
        // keeps the inputs already done (the OR bits start afresh only once
        // input 0 has answered).
        cmd.Step(StepText("已读取", 0, Inputs, "通道"));
        int failed = -1;
        const bool read = board.ReadAlarmRelations(
            [&](int i) {
                StringGrid7DrawColumn(i + 1);
                StringGrid7DrawColumn(OrColumn);
                StringGrid7->update();
                cmd.Step(StepText("已读取", i + 1, Inputs, "通道"));
                if (i + 1 < Inputs) DelayWithMessages(RelationPauseMs);
                return cmd.Held();
            },
            failed);
        // failed is zero-based: a failure on input 0 reads "第1通道". A read that stops with no
        // failed input reports nothing here.
        if (!read && failed >= 0) cmd.Fail(QString("读取第%1通道配置时出错:\r").arg(failed + 1));
        // Drawn once more, whole, after the read ends or stops.
        RepaintMatrix();
        StringGrid7->update();
    });
}

void WEFIOPageControl::Button2Click() {
    // Writes each input's output number together with that output's OR flag. Example: output 2
    // with an OR mask of 2 (binary 010) sends flag 1; output 0 sends flag 0.
    onBoard(Button2, [](WEF_CPUABoard& board, DeviceCommand& cmd) {
        cmd.Step(StepText("已写入", 0, Inputs, "通道"));
        for (int i = 0; i < Inputs; ++i) {
            if (!cmd.Held()) break; // the reset item: its end says where it stopped
            const std::uint8_t out = board.AlarmRelation()[static_cast<std::size_t>(i)];
            // A map byte above 3 (as a board may report it) names no output.
            if (out <= Outputs) {
                // Shifts by out-1, so output 1 takes bit 0, the same bit the matrix draws in row
                // 0.
                const std::uint8_t orFlag = out == 0 ? 0 : (board.OrMask() >> (out - 1)) & 1u;
                if (!board.SetAlarmRelation(i, out, orFlag)) {
                    cmd.Fail(QString("刷新自控继电器信息第%1通道时出错:\r").arg(i + 1));
                    break;
                }
            }
            // Named before the pause, where the reset item can be chosen.
            cmd.Step(StepText("已写入", i + 1, Inputs, "通道"));
            // The pause follows every input, the last one included, and inputs that were skipped
            // as well.
            DelayWithMessages(RelationWritePauseMs);
        }
    });
}

void WEFIOPageControl::ControlButton1Click() {
    onBoard(ControlButton1, [this](WEF_CPUABoard& board, DeviceCommand& cmd) {
        // -1 is the failure answer. The group's index is set from m in every case.
        const int m = board.ReadControlMode();
        if (m == -1) cmd.Fail(QString("读取采集器工作方式出错\r"));
        RadioGroup5->SetItemIndex(m);
    });
}

void WEFIOPageControl::ControlButton2Click() {
    onBoard(ControlButton2, [this](WEF_CPUABoard& board, DeviceCommand& cmd) {
        // Index -1 when neither item is chosen, which leads to the else branch.
        const int mode = RadioGroup5->ItemIndex();
        int result = -1;
        if (mode == 0 || mode == 1) {
            result = board.SetControlMode(mode);
        } else {
            // No mode chosen: nothing is sent, and the board is given its answer
            // time all the same, so the report is the silent board's. Silence
            // is what this listen expects: it leaves the line as it was.
            const CommExpectSilence listen;
            // Success is only whether the answer check passes on what arrives, giving 1 or -1, the
            // same codes that SetControlMode's result is tested against.
            result = board.CheckAnswer(
                         board.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks), true)
                         ? 1
                         : -1;
        }
        if (result == -1) cmd.Fail(QString("设置采集器工作方式出错\r"));
    });
}

// Checks the given start button and unchecks the other.
void WEFIOPageControl::setChoice(QRadioButton* button) {
    // Neither start button chosen is a state of its own: lift the
    // exclusiveness for the moment it takes to clear the other.
    for (QRadioButton* b : {RadioButton1, RadioButton2}) {
        b->setAutoExclusive(false);
        b->setChecked(b == button);
        b->setAutoExclusive(true);
    }
}

void WEFIOPageControl::IOAirConReadClick() {
    onBoard(IOAirConRead, [this](WEF_CPUABoard& board, DeviceCommand& cmd) {
        ShiftConfig config;
        // A failed read leaves every field as it was.
        if (!board.ReadShiftConfig(config)) return cmd.Fail(QString("读取IO板空调自动切换配置时出错\r"));
        // A mode byte without an item leaves the group without a selection.
        AirShifState->SetItemIndex(config.mode);
        AirShiftTime->setValue(config.shiftTime);
        AirPaulsTime->setValue(config.pulseTime);
        TempratureChannel->setValue(config.temperatureChannel);
        Air1CurrentChannel->setValue(config.air1CurrentChannel);
        Air2CurrentChannel->setValue(config.air2CurrentChannel);
        // A nonzero pulse time means a pulse start: 20 checks RadioButton2 and shows 20 (200 ms).
        // A level start's 0 shows in the spin box as its minimum, 1.
        setChoice(config.pulseTime != 0 ? RadioButton2 : RadioButton1);
        const float floats[] = {config.temperatureLimit, config.air1Current, config.air2Current};
        QLineEdit* boxes[] = {TemperatureLimit, Air1Current, Air2Current};
        // If any of the three values is not finite, all three boxes show "ERROR".
        const bool shown = std::isfinite(floats[0]) && std::isfinite(floats[1]) && std::isfinite(floats[2]);
        for (int i = 0; i < 3; ++i)
            boxes[i]->setText(shown ? QString::fromStdString(FormatFixed3(floats[i])) : QString("ERROR"));
    });
}

// The bracket is on VOT13Device, the object that carries the write, while WEF1Device is needed
// only for its VER.
void WEFIOPageControl::IOAirConWriteClick() {
    // The write goes through the SIJ-1's object with the unit's VER.
    DeviceCommand cmd(form_, IOAirConWrite, VOT13Device);
    if (!cmd.Ready()) return;
    if (!WEF1Device) {
        form_.ShowStatus(NoDeviceText, StatusKind::Failure);
        return;
    }
    // A mode the group cannot show (an unknown byte read back) would go out
    // as a byte the board never had.
    if (AirShifState->ItemIndex() < 0) {
        form_.ShowStatus(QString(NoShiftModeText), StatusKind::Failure);
        return;
    }
    // A number beyond the single would go out as the largest single, a value
    // nobody typed: refused before anything is sent, naming the field.
    for (auto [edit, name] :
         {std::pair{TemperatureLimit, "温度上限"}, std::pair{Air1Current, "空调1最小电流值"},
          std::pair{Air2Current, "空调2最小电流值"}}) {
        // Only inRange is tested here; found is not used.
        bool found = false, inRange = false;
        LeadingFloat(edit->text().toStdString(), found, inRange);
        if (!inRange) {
            form_.ShowStatus(QString::fromUtf8(name) + QString::fromUtf8("：“") + edit->text() +
                                 QString::fromUtf8("”超出设备数值范围，请改正后再操作"),
                             StatusKind::Failure);
            return;
        }
    }
    ShiftConfig config;
    config.mode = static_cast<std::uint8_t>(AirShifState->ItemIndex());
    config.shiftTime = static_cast<std::uint8_t>(AirShiftTime->value());
    // The level button sends 0; anything else sends the spin box's pulse time.
    config.pulseTime = RadioButton1->isChecked() ? 0 : static_cast<std::uint8_t>(AirPaulsTime->value());
    config.temperatureChannel = static_cast<std::uint8_t>(TempratureChannel->value());
    config.air1CurrentChannel = static_cast<std::uint8_t>(Air1CurrentChannel->value());
    config.air2CurrentChannel = static_cast<std::uint8_t>(Air2CurrentChannel->value());
    // The texts are converted only after the range check above has passed for all three.
    config.temperatureLimit = LenientFloat(TemperatureLimit->text().toStdString());
    config.air1Current = LenientFloat(Air1Current->text().toStdString());
    config.air2Current = LenientFloat(Air2Current->text().toStdString());
    // A port the object refuses is named by the bracket's init error.
    if (!cmd.Begin()) return;
    // Its CID1 stays what it was last given. The unit's VER is for this write
    // only: the same object is the SIJ-1 collector, whose own VER comes back
    // afterwards, as after its modem commands.
    struct OwnVerBack {
        DVVOT13& device;
        std::uint8_t ver;
        ~OwnVerBack() { device.SetVer(ver); }
    } ownVer{*VOT13Device, VOT13Device->GetVer()};
    VOT13Device->SetVer(WEF1Device->GetVer());
    // On failure, Outcome reports the error text and no success box is shown.
    if (!cmd.Outcome(VOT13Device->WriteShiftConfig(config), {}, QString("设置空调自动切换配置时出错\r")))
        return;
    ui::dialogs().messageBox("设置成功", "设置成功", ui::MB_OK | ui::MB_ICONINFORMATION);
}
