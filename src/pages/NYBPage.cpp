/*
 * Runs the NYB2000 page: a tool bar with read, write and flash buttons, a protocol choice, one tab
 * of port controls per port, and a 16-row grid whose first two columns are alarm lamps beside the
 * alarm texts. A read sends the command of the chosen protocol, takes a record of exactly
 * NYBRecordSize bytes, keeps its alarms in AlarmStatus for the lamp drawing and fills the port
 * controls from it. A write gathers the 16 configuration bytes from the controls and wants one
 * acknowledge byte of the same protocol. The flash button is shown and enabled only while the 98
 * protocol is chosen, and the module sends no answer to it. Each command returns at once while
 * CommBusy is set.
 */
#include "pages/NYBPage.h"

#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/RawPortSession.h"
#include "app/StringGrid.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Row r of the grid's text column shows entry r, so the count must match GridRows; the texts also
// set the width of that column.
const char* const TNYBPage::AlarmTexts[16] = {"Loss of Signal",
                                              "CRC Failure",
                                              "AIS Signal Detect",
                                              "HDB3 Signature Detect",
                                              "In Frame",
                                              "FAS Error",
                                              "Line Code Violation",
                                              "In CRC Frame",
                                              "Bit Flip",
                                              "Frame Search Active Long",
                                              "Uncontrolled Slip",
                                              "Loss of Frame Alignment",
                                              "Change of Frame Alignment",
                                              "PCM Controlled Frame Slip",
                                              "2ms Transmit Clock",
                                              "2ms Receive Clock"};
const char* const TNYBPage::NoAnswerText = "设备未应答";
const char* const TNYBPage::WriteFailedText = "写配置不成功!";
const char* const TNYBPage::SendFailedText = "发送命令失败!";
const char* const TNYBPage::FlashDoneText =
    "操作完成!\r\r注:因NYB2000没有回答，因此\r无法确认是否已操作成功。请人工确认。";
// %1 takes the 1-based port number and %2 the title of the first control found without a
// selection.
const char* const TNYBPage::UnselectedText = "Port %1的%2未选择,不能写配置!";

// The count is put in as it is: an answer of 7 bytes reads as 7字节 against the 20 expected.
QString TNYBPage::WrongLengthText(long count) {
    return QString::fromUtf8("返回字节数不正确:%1字节(应为20Byte)").arg(count);
}

namespace {

// Columns 0 and 1 hold the slave and master lamps; TextCol is the only text column.
constexpr int GridRows = 16;
constexpr int GridCols = 3;
constexpr int TextCol = 2;

} // namespace

// All controls exist once the constructor returns, so every handler may use the fields without
// null checks.
TNYBPage::TNYBPage(TMainForm& main) : TPage(main, "TabSheetNYB", "NYB2000") {
    buildControls();
}

void RegisterNYBPage() {
    // The factory runs under the page name TabSheetNYB, placed at 10 and not shown at start.
    RegisterPage("TabSheetNYB", {.place = 10, .shown = false}, [](TMainForm& m) { return new TNYBPage(m); });
}

void TNYBPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    NYBToolBar = new QToolBar(this);
    NYBToolBar->setObjectName("NYBToolBar");
    NYBToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The action returned by addWidget is kept when asked for, because a widget on a tool bar is
    // hidden through its action, not through the widget.
    auto add = [this](const char* name, const char* caption, void (TNYBPage::*handler)(), QAction** action) {
        auto* b = new QToolButton(NYBToolBar);
        b->setObjectName(name);
        b->setText(QString(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, handler);
        QAction* a = NYBToolBar->addWidget(b);
        if (action) *action = a;
        return b;
    };
    NYBCfgRead = add("NYBCfgRead", "读取配置", &TNYBPage::NYBCfgReadClick, nullptr);
    NYBCfgWrite = add("NYBCfgWrite", "刷新配置", &TNYBPage::NYBCfgWriteClick, nullptr);
    NYBFlashWrite = add("NYBFlashWrite", "写入FlashRAM", &TNYBPage::NYBFlashWriteClick, &NYBFlashWriteAction);
    // The protocol group starts at index 0 (95), so the flash button starts hidden and disabled;
    // NYBProGroupClick changes both together.
    NYBFlashWriteAction->setVisible(false);
    NYBFlashWrite->setEnabled(false);
    layout->addWidget(NYBToolBar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;

    NYBProGroup = new TRadioGroup(QString("盒式NYB2000"), this);
    NYBProGroup->setObjectName("NYBProGroup");
    NYBProGroup->SetItems({QString("95年协议"), QString("98年协议")});
    NYBProGroup->SetColumns(2);
    NYBProGroup->SetItemIndex(0);
    connect(NYBProGroup, &TRadioGroup::Click, this, &TNYBPage::NYBProGroupClick);
    left->addWidget(NYBProGroup);

    NYBPortTabs = new QTabWidget(this);
    NYBPortTabs->setObjectName("NYBPortTabs");
    // Each port's controls go at index p, with object names such as Port1State built from the
    // 1-based number.
    for (std::size_t p = 0; p < NYBPortCount; ++p) {
        const QString n = QString::number(p + 1);
        auto* sheet = new QWidget(NYBPortTabs);
        auto* grid = new QGridLayout(sheet);
        auto group = [&](const char* caption, const char* name, QStringList items, int index) {
            auto* g = new TRadioGroup(QString(caption), sheet);
            g->setObjectName(QString("Port%1%2").arg(n, name));
            g->SetItems(items);
            g->SetItemIndex(index);
            return g;
        };
        PortProgramID[p] =
            group("ProgramID", "ProgramID",
                  {QString("同步 56K"), QString("同步 64K"), QString("同步 128K"), QString("异步 57.6K")}, 1);
        PortState[p] = group("端口状态", "State", {QString("禁用"), QString("使用")}, 1);
        PortDirection[p] = group("Direction", "Direction", {QString("主E1口"), QString("从E1口")}, 1);
        PortSlot[p] = new QSpinBox(sheet);
        PortSlot[p]->setObjectName(QString("Port%1Slot").arg(n));
        PortSlot[p]->setRange(NYBSlotMin, NYBSlotMax);
        PortSlot[p]->setValue(2);
        grid->addWidget(PortProgramID[p], 0, 0, 3, 1);
        grid->addWidget(PortState[p], 0, 1);
        grid->addWidget(PortDirection[p], 1, 1);
        auto* slotRow = new QHBoxLayout;
        slotRow->addWidget(new QLabel(QString("时隙:"), sheet));
        slotRow->addWidget(PortSlot[p]);
        slotRow->addWidget(new QLabel(QString("TS0禁用 TS16最好不用"), sheet));
        slotRow->addStretch(1);
        grid->addLayout(slotRow, 2, 1);
        NYBPortTabs->addTab(sheet, QString("Port %1").arg(n));
    }
    left->addWidget(NYBPortTabs);
    auto* warning = new QLabel(QString("强行设置将造成不可预测的后果"), this);
    left->addWidget(warning);
    auto* about =
        new QLabel(QString("NYB-2000数字通信转换设备是在2M E1线路上强插复用时隙进行数据通信的设备。"), this);
    about->setWordWrap(true);
    left->addWidget(about);
    left->addStretch(1);
    body->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QString("从口 主口            告警信息           "), this));
    NYBGrid = new TStringGrid(GridCols, GridRows, this, 0, 0);
    NYBGrid->setObjectName("NYBGrid");
    NYBGrid->SetColWidth(0, 19);
    NYBGrid->SetColWidth(1, 19);
    // 174 pixels, or what the longest alarm text needs at the tool's font.
    int textWidth = 174;
    // The width starts at 174 and grows to the widest alarm text plus 8 pixels of padding.
    for (const char* text : AlarmTexts)
        textWidth = std::max(textWidth, NYBGrid->fontMetrics().horizontalAdvance(QString(text)) + 8);
    NYBGrid->SetColWidth(2, textWidth);
    NYBGrid->SetDefaultRowHeight(18);
    NYBGrid->setEnabled(false);
    // Disabled keeps the lamps out of the user's reach; the alarm texts, the
    // only key to the lamps, still read in the normal text colour.
    QPalette readable = NYBGrid->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::Window})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    NYBGrid->setPalette(readable);
    // 19 + 19 + textWidth + 8 wide, and 16 × 18 + 4 = 292 pixels high, so all rows fit without
    // scrolling.
    NYBGrid->setMinimumSize(19 + 19 + textWidth + 8, GridRows * 18 + 4);
    right->addWidget(NYBGrid);
    right->addWidget(new QLabel(QString("绿灯表示无告警"), this));
    right->addWidget(new QLabel(QString("红灯表示有告警"), this));
    right->addStretch(1);
    body->addLayout(right);
    layout->addLayout(body, 1);
    // Lamps are drawn from the zeroed AlarmStatus before any read.
    redrawLamps();
}

// Only index 1 means 98; index 0 and a group with no selection (-1) both mean 95.
NYBProtocol TNYBPage::Protocol() const {
    return NYBProGroup->ItemIndex() == 1 ? NYBProtocol::P98 : NYBProtocol::P95;
}

// ---- showing -------------------------------------------------------------------

void TNYBPage::TabSheetNYBShow() {
    // The texts are written each time the page shows, not when it is built.
    for (int r = 0; r < GridRows; ++r)
        NYBGrid->SetCell(TextCol, r, QString(AlarmTexts[r]));
    // No cell shows as selected.
    NYBGrid->Table()->clearSelection();
    // Clearing the current item as well keeps the grid from marking any cell as the focus cell.
    NYBGrid->Table()->setCurrentItem(nullptr);
    redrawLamps();
    // The frame builds the operation menu from NYBToolBar after this.
}

void TNYBPage::NYBProGroupClick() {
    const bool p98 = NYBProGroup->ItemIndex() == 1;
    // Both the action and the button follow the choice, so the button is never usable while
    // hidden.
    NYBFlashWriteAction->setVisible(p98);
    NYBFlashWrite->setEnabled(p98);
    // The operation menu copies the tool bar, so it is rebuilt only while this page is current;
    // otherwise the frame rebuilds it when the page shows.
    if (Main().CurrentPage() == this) Main().BuildOperationMenu(NYBToolBar);
}

void TNYBPage::NYBGridDrawCell(int ACol, int ARow) {
    // The lamp column (0 or 1) and the row select the alarm bit in AlarmStatus.
    if (ACol < 0 || ACol > 1) return; // the text column draws itself
    NYBGrid->SetLamp(
        ACol, ARow, NYBAlarmSet(AlarmStatus, ACol, ARow) ? TLampList::LampAboveUpper : TLampList::LampNormal);
}

void TNYBPage::redrawLamps() {
    for (int r = 0; r < GridRows; ++r)
        for (int c = 0; c < 2; ++c)
            NYBGridDrawCell(c, r);
}

// ---- the commands -----------------------------------------------------------------

void TNYBPage::showRecord(const NYBConfigRecord& record) {
    // A value above max leaves the group with no selection and adds a line such as Port 1
    // ProgramID: 读到的值5超出范围, so a write refuses until the user picks a value.
    auto setGroup = [this](TRadioGroup* g, int value, int max, std::size_t port) {
        if (value <= max) {
            g->SetItemIndex(value);
            return;
        }
        g->SetItemIndex(-1);
        Main().MsgAdd(QString("Port %1 %2: 读到的值%3超出范围").arg(port + 1).arg(g->title()).arg(value));
    };
    for (std::size_t p = 0; p < NYBPortCount; ++p) {
        setGroup(PortProgramID[p], record.programId[p], NYBProgramIdMax, p);
        setGroup(PortState[p], record.state[p], NYBStateMax, p);
        const int slot = record.slot[p];
        // An out-of-range slot keeps the spin box's earlier value and only adds a message line.
        if (slot >= NYBSlotMin && slot <= NYBSlotMax)
            PortSlot[p]->setValue(slot);
        else
            Main().MsgAdd(QString("Port %1 时隙: 读到的值%2超出范围").arg(p + 1).arg(slot));
        setGroup(PortDirection[p], record.direction[p], NYBDirectionMax, p);
    }
}

// Bytes run in blocks of four: program IDs at 0–3, states at 4–7, slots at 8–11 and directions at
// 12–15, so p = 2 fills bytes 2, 6, 10 and 14.
bool TNYBPage::takeConfig(std::array<std::uint8_t, NYBConfigSize>& config, QString& missing) const {
    for (std::size_t p = 0; p < NYBPortCount; ++p) {
        const TRadioGroup* groups[] = {PortProgramID[p], PortState[p], PortDirection[p]};
        for (const TRadioGroup* g : groups)
            if (g->ItemIndex() < 0) {
                missing = QString(UnselectedText).arg(p + 1).arg(g->title());
                return false;
            }
        config[p] = static_cast<std::uint8_t>(PortProgramID[p]->ItemIndex());
        config[4 + p] = static_cast<std::uint8_t>(PortState[p]->ItemIndex());
        // The slot is not checked because the spin box keeps its value within NYBSlotMin to
        // NYBSlotMax.
        config[8 + p] = static_cast<std::uint8_t>(PortSlot[p]->value());
        config[12 + p] = static_cast<std::uint8_t>(PortDirection[p]->ItemIndex());
    }
    return true;
}

void TNYBPage::NYBCfgReadClick() {
    // A command already holding the port makes this click do nothing.
    if (CommBusy) return;
    RawPortSession session(Main());
    if (!session.Open(NYBCfgRead)) return;
    session.Send(NYBReadCommand(Protocol()));
    const std::vector<std::uint8_t> answer = session.Receive(NYBRecordSize);
    // Only an answer of exactly NYBRecordSize bytes is taken; an empty one is reported as no
    // answer and any other length by its byte count.
    if (answer.size() == NYBRecordSize) {
        const NYBConfigRecord record = NYBConfigRecord::FromBytes(answer.data());
        // A failed read leaves the alarms of the last good read on the lamps.
        AlarmStatus = record.alarms;
        NYBGrid->hide();
        redrawLamps();
        NYBGrid->show();
        // The pending events run between the steps, so the lamps repaint before the controls are
        // filled and the controls repaint before the status shows.
        ProcessMessages();
        showRecord(record);
        ProcessMessages();
        Main().ShowStatus(QString("操作成功"), StatusKind::Success);
    } else if (answer.empty()) {
        session.FailAnswer(QString(NoAnswerText));
    } else {
        session.FailAnswer(WrongLengthText(static_cast<long>(answer.size())));
    }
}

void TNYBPage::NYBCfgWriteClick() {
    if (CommBusy) return;
    // The array is zeroed; takeConfig fills all 16 bytes before any send.
    std::array<std::uint8_t, NYBConfigSize> config{};
    QString missing;
    // A write of a control without a value would give the module a byte it
    // never had.
    if (!takeConfig(config, missing)) {
        Main().ShowStatus(missing, StatusKind::Failure);
        return;
    }
    RawPortSession session(Main());
    if (!session.Open(NYBCfgWrite)) return;
    // The protocol is read once so that the command sent and the acknowledge expected belong to
    // the same protocol.
    const NYBProtocol protocol = Protocol();
    session.Send(NYBWriteCommand(protocol, config));
    const std::vector<std::uint8_t> answer = session.Receive(1);
    // No answer, more than one byte or a wrong byte all count as a failed write.
    if (answer.size() == 1 && answer[0] == NYBWriteAck(protocol))
        Main().ShowStatus(QString("操作成功"), StatusKind::Success);
    else
        session.Fail(QString(WriteFailedText));
}

// The handler does not check the protocol; only the button's visibility ties it to 98.
void TNYBPage::NYBFlashWriteClick() {
    if (CommBusy) return;
    RawPortSession session(Main());
    if (!session.Open(NYBFlashWrite)) return;
    // The module never answers this command: only the write itself can fail.
    if (!session.Send(NYBFlashCommand())) {
        session.Fail(QString(SendFailedText));
        return;
    }
    // Success here means only that the send succeeded; the text asks the user to confirm the
    // result by hand.
    Main().ShowStatus(QString(FlashDoneText), StatusKind::SuccessBox);
}
