/*
 * Builds a stay-on-top window for the collector held in VOT13Device, with four tabs, and keeps the
 * grids tied to the device's in-memory records: the analog channels, the switch inputs, the relay
 * masks with the relation bits, and the air-conditioner switching block. Grid handlers change
 * those records directly. The read and write buttons move them to and from the collector one
 * channel at a time inside a DeviceCommand bracket, and the save and restore buttons pass them
 * through an SIJ configuration file. Numbers refused while typing are kept in typed_ under a
 * cell's "row heading column heading" name, and any refusal still held there stops a write.
 * FormShow has to fill the grid headings before refreshAll, because those names are built from the
 * headings.
 */
#include "pages/VOT1CfgSet3.h"

#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/NumberText.h"
#include "devices/SijCfg.h"
#include "devices/TextBytes.h"
#include "devices/VOT13.h"
#include "pages/VOT1CfgForm.h"
#include "pages/VotHandlers.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TVOT1CfgSet3Form* VOT1CfgSet3Form = nullptr;

namespace {

// Row height of all three grids and the cell size that MakeRelayMap gives the relay map.
constexpr int RelayCell = 18;
// A lit mask cell and a lit cell in the relation column use different lamps, so the two kinds of
// bit can be told apart.
constexpr int MaskLamp = TLampList::LampNormal;
constexpr int RelationLamp = TLampList::LampOrOutput;
// The channel state of a channel not used, and of a used one.
constexpr std::uint8_t StateUnused = 0x20;
// Any typed state other than the two "not used" values is stored as this one; typing 5, for
// example, stores 1.
constexpr std::uint8_t StateUsed = 1;
// A typed state meaning "not used": 20 (read as the hex 20H) or 32.
constexpr int TypedUnusedHex = 20;
constexpr int TypedUnusedDecimal = 32;
// The alarm level codes of a switch input.
constexpr std::uint8_t LevelLow = 0x10;
constexpr std::uint8_t LevelHigh = 0x11;
constexpr std::uint8_t LevelUnused = 0x20;
// Index of the first float a grid column shows: column c reads float c - 2 + 1, so column 2 (X1)
// is float 1 and column 7 (下限值) is float 6.
constexpr int FirstParamFloat = 1;
// The read loop runs from 0 to this value inclusive, so the progress bar's range ends here.
constexpr int LastReadChannel = DVVOT13::FirstRelayChannel; // 0..19
// Writing goes past the channels that are read, up to and including this one.
constexpr int LastWriteChannel = DVVOT13::LastWriteChannel; // 0..37
// Upper bound of both current-channel spin boxes.
constexpr int MaxAirChannel = 18;
// Keeps every spin box within a byte, so the casts to std::uint8_t in ShiftFields never wrap.
constexpr int MaxByte = 255;
// Must equal the number of AirShifState items, since a mode read back at or above it clears the
// selection.
constexpr int ShiftModes = 5;

// Word-wrapped label used for every caption and note in the window.
QLabel* label(QWidget* parent, const char* text) {
    auto* l = new QLabel(QString(text), parent);
    l->setWordWrap(true);
    return l;
}

// The object name lets the button be found under its component name.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString(caption), parent);
    b->setObjectName(name);
    return b;
}

QSpinBox* spin(QWidget* parent, const char* name, int low, int high) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    return s;
}

// Gives the same texts the switch popup items carry, so a cell looks the same whether it was read
// or set by menu; an unknown code shows as a decimal number, so 0x12 shows "18".
QString LevelText(std::uint8_t level) {
    switch (level) {
    case LevelLow:
        return QString("低电平告警");
    case LevelHigh:
        return QString("高电平告警");
    case LevelUnused:
        return QString("未用");
    default:
        return QString::number(level);
    }
}

} // namespace

// The typed delay is clamped to 0..MaxWriteDelayMs, so a negative entry waits 0 ms and a huge one
// waits the maximum.
unsigned SijWriteDelayMs(const QString& text) {
    const std::int32_t ms = LenientInt(text.toStdString());
    return static_cast<unsigned>(std::clamp<std::int32_t>(ms, 0, TVOT1CfgSet3Form::MaxWriteDelayMs));
}

TVOT1CfgSet3Form::TVOT1CfgSet3Form() : QWidget(nullptr, Qt::Window) {
    setObjectName("VOT1CfgSet3Form");
    setWindowTitle(QString("采集器参数设置"));
    // Keeps the window above the main window while it is in use.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->addWidget(buildButtonPanel());
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(buildAnalogPage(), QString("模拟量"));
    PageControl1->addTab(buildSwitchPage(), QString("开关量"));
    PageControl1->addTab(buildRelayPage(), QString("继电器"));
    PageControl1->addTab(buildShiftPage(), QString("空调自动切换"));
    body->addWidget(PageControl1, 1);
    layout->addLayout(body, 1);
    // The bar follows the channel loops of reading and writing, and each loop sets its own range
    // and resets it to 0 at the end.
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, LastReadChannel);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);

    // At least 720×420, larger if the layout needs it, centered on the screen the window is on
    // when that screen is known.
    resize(QSize(720, 420).expandedTo(minimumSizeHint()));
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

QWidget* TVOT1CfgSet3Form::buildButtonPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    auto* v = new QVBoxLayout(panel);
    Image1 = new QLabel(panel);
    Image1->setObjectName("Image1");
    v->addWidget(Image1);
    VOTReadConfig = button(panel, "VOTReadConfig", "读配置");
    VOTWriteConfig = button(panel, "VOTWriteConfig", "写配置");
    ReturnBtn = button(panel, "ReturnBtn", "返回");
    CfgSaveBtn = button(panel, "CfgSaveBtn", "配置保存");
    CfgResBtn = button(panel, "CfgResBtn", "配置恢复");
    connect(VOTReadConfig, &QPushButton::clicked, this, &TVOT1CfgSet3Form::VOTReadConfigClick);
    connect(VOTWriteConfig, &QPushButton::clicked, this, &TVOT1CfgSet3Form::VOTWriteConfigClick);
    connect(ReturnBtn, &QPushButton::clicked, this, &TVOT1CfgSet3Form::ReturnBtnClick);
    connect(CfgSaveBtn, &QPushButton::clicked, this, &TVOT1CfgSet3Form::CfgSaveBtnClick);
    connect(CfgResBtn, &QPushButton::clicked, this, &TVOT1CfgSet3Form::CfgResBtnClick);
    for (QPushButton* b : {VOTReadConfig, VOTWriteConfig, ReturnBtn, CfgSaveBtn, CfgResBtn})
        v->addWidget(b);
    v->addWidget(label(panel, "写配置延时(ms):"));
    // Read again for every channel during a write, so an edit made mid-write takes effect from the
    // next channel.
    DelayBox = new QLineEdit("500", panel);
    DelayBox->setObjectName("DelayBox");
    v->addWidget(DelayBox);
    v->addStretch(1);
    return panel;
}

QWidget* TVOT1CfgSet3Form::buildAnalogPage() {
    auto* w = new QWidget(PageControl1);
    w->setObjectName("TabSheet1");
    auto* v = new QVBoxLayout(w);
    // Row 0 and column 0 hold the headings that FormShow fills; row r holds channel r - 1.
    StringGrid1 = new TStringGrid(AnalogColumns, AnalogRows, w);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->SetDefaultRowHeight(RelayCell);
    StringGrid1->SetColWidth(0, 90);
    for (int c = 1; c < AnalogColumns; ++c)
        StringGrid1->SetColWidth(c, 70);
    // Editing sends typed text to StringGrid1SetEditText, which changes the channel record right
    // away.
    StringGrid1->SetEditing(true);
    StringGrid1->SetShowAllCells(true); // every channel and parameter in sight
    PopupMenu3 = new TPopupMenu(w);
    PopupMenu3->setObjectName("PopupMenu3");
    AUseItem = PopupMenu3->addAction(QString("使用"));
    AUseItem->setObjectName("AUseItem");
    ANotUseItem = PopupMenu3->addAction(QString("未用"));
    ANotUseItem->setObjectName("ANotUseItem");
    // Both actions share one handler, which tells them apart by the action it is given.
    connect(AUseItem, &QAction::triggered, this, [this] { AUseItemClick(AUseItem); });
    connect(ANotUseItem, &QAction::triggered, this, [this] { AUseItemClick(ANotUseItem); });
    StringGrid1->SetPopupMenu(PopupMenu3);
    connect(StringGrid1, &TStringGrid::SelectCell, this, &TVOT1CfgSet3Form::StringGrid1SelectCell);
    connect(StringGrid1, &TStringGrid::SetEditText, this, &TVOT1CfgSet3Form::StringGrid1SetEditText);
    // A right click selects the status cell of the clicked row, so the popup acts on that channel.
    connect(StringGrid1, &TStringGrid::MouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, int, int y) {
                StringGrid3MouseDown(StringGrid1, b, y);
            });
    v->addWidget(StringGrid1, 1);
    auto* note = label(w, "设置通道状态=20H(或32)表示此通道未用,设置其它值为使用");
    note->setFrameShape(QFrame::Panel);
    v->addWidget(note);
    return w;
}

QWidget* TVOT1CfgSet3Form::buildSwitchPage() {
    auto* w = new QWidget(PageControl1);
    w->setObjectName("TabSheet2");
    auto* h = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    left->addWidget(label(w, "开关量通道状态:(按鼠标右键设置)"));
    // Column 0 holds the channel name and column 1 its alarm level; row r holds switch record r -
    // 1.
    StringGrid3 = new TStringGrid(2, SwitchRows, w);
    StringGrid3->setObjectName("StringGrid3");
    StringGrid3->SetDefaultRowHeight(RelayCell);
    StringGrid3->SetColWidth(0, 90);
    StringGrid3->SetColWidth(1, 90);
    StringGrid3->SetShowAllCells(true);
    PopupMenu2 = new TPopupMenu(w);
    PopupMenu2->setObjectName("PopupMenu2");
    LoAlarmItem = PopupMenu2->addAction(QString("低电平告警"));
    LoAlarmItem->setObjectName("LoAlarmItem");
    HiAlarmItem = PopupMenu2->addAction(QString("高电平告警"));
    HiAlarmItem->setObjectName("HiAlarmItem");
    NotUseItem = PopupMenu2->addAction(QString("未用"));
    NotUseItem->setObjectName("NotUseItem");
    // Each lambda captures its own action, so LoAlarmItemClick can pick the level code from it.
    for (QAction* a : {LoAlarmItem, HiAlarmItem, NotUseItem})
        connect(a, &QAction::triggered, this, [this, a] { LoAlarmItemClick(a); });
    StringGrid3->SetPopupMenu(PopupMenu2);
    connect(StringGrid3, &TStringGrid::SelectCell, this, &TVOT1CfgSet3Form::StringGrid3SelectCell);
    connect(StringGrid3, &TStringGrid::MouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, int, int y) {
                StringGrid3MouseDown(StringGrid3, b, y);
            });
    left->addWidget(StringGrid3, 1);
    h->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    // Item 0 and item 1 are the two modes Button1Click reads and Button2Click sets, and index -1
    // means no known mode.
    RelayAction = new TRadioGroup(QString("继电器动作方式"), w);
    RelayAction->setObjectName("RelayAction");
    RelayAction->SetItems({QString("上位机遥控"), QString("SIJ自控")});
    RelayAction->SetItemIndex(0);
    right->addWidget(RelayAction);
    auto* buttons = new QHBoxLayout;
    Button1 = button(w, "Button1", "读取");
    Button2 = button(w, "Button2", "设置");
    connect(Button1, &QPushButton::clicked, this, &TVOT1CfgSet3Form::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TVOT1CfgSet3Form::Button2Click);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    right->addLayout(buttons);
    auto* about = new QGroupBox(QString("关于继电器动作方式"), w);
    auto* a = new QVBoxLayout(about);
    a->addWidget(label(about, "上位机遥控也称为智能通信模式"));
    a->addWidget(label(about, "VOT自控即为干接点模式"));
    right->addWidget(about);
    right->addStretch(1);
    h->addLayout(right);
    return w;
}

QWidget* TVOT1CfgSet3Form::buildRelayPage() {
    auto* w = new QWidget(PageControl1);
    w->setObjectName("TabSheet3");
    auto* v = new QVBoxLayout(w);
    v->addWidget(label(w, "干接点方式时各通道与继电器1～8的对应关系：（绿灯为选通）"));
    // MakeRelayMap creates the grid together with its on/off popup, and the window keeps them
    // under the component names.
    const RelayMap map = MakeRelayMap(w, RelayColumns, RelayRows, RelayCell);
    StringGrid2 = map.grid;
    PopupMenu1 = map.menu;
    SetOn = map.on;
    SetOff = map.off;
    std::vector<QLabel*> captions;
    // One caption per mask column, showing the two-digit channel number with the full name as
    // tooltip; the relation column's caption comes last.
    for (int c = 0; c < DVVOT13::MaskCount; ++c) {
        const QString caption = QString("通道") + QString::asprintf("%02d", c);
        auto* l = new QLabel(caption.right(2), w);
        l->setToolTip(caption);
        captions.push_back(l);
    }
    captions.push_back(new QLabel(QString("动作关系"), w));
    QHBoxLayout* titles = MakeColumnCaptions(map.grid, captions, RelayCell);

    // The two group titles span their channels' columns exactly.
    auto span = [this](int first, int count) {
        int width = 0;
        for (int c = first; c < first + count; ++c)
            width += StringGrid2->ColWidth(c);
        return width;
    };
    auto* groups = new QHBoxLayout;
    groups->setSpacing(0);
    // The indent lines the group titles up with column 1, past the relay-name column.
    groups->addSpacing(ColumnCaptionIndent(map.grid));
    auto* analog = new QLabel(QString("模 拟 量"), w);
    // Column 0 holds the relay names, so the analog title spans columns 1 through AnalogChannels
    // and the switch title starts at the next column.
    analog->setFixedWidth(span(1, DVVOT13::AnalogChannels));
    analog->setAlignment(Qt::AlignCenter);
    auto* switches = new QLabel(QString("开 关 量"), w);
    switches->setFixedWidth(span(1 + DVVOT13::AnalogChannels, DVVOT13::SwitchInputs));
    switches->setAlignment(Qt::AlignCenter);
    groups->addWidget(analog);
    groups->addWidget(switches);
    groups->addStretch(1);
    v->addLayout(groups);
    v->addLayout(titles);

    connect(SetOn, &QAction::triggered, this, [this] { SetOnClick(SetOn); });
    connect(SetOff, &QAction::triggered, this, [this] { SetOnClick(SetOff); });
    connect(StringGrid2, &TStringGrid::SelectCell, this, &TVOT1CfgSet3Form::StringGrid2SelectCell);
    connect(
        StringGrid2, &TStringGrid::MouseDown, this,
        [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { StringGrid2MouseDown(b, x, y); });
    // Every repaint shows the lamps of the masks as they are now, whoever
    // changed them.
    StringGrid2->Table()->viewport()->installEventFilter(this);
    v->addWidget(StringGrid2, 1);
    return w;
}

QWidget* TVOT1CfgSet3Form::buildShiftPage() {
    auto* w = new QWidget(PageControl1);
    w->setObjectName("TabSheet4");
    auto* v = new QVBoxLayout(w);
    auto* buttons = new QHBoxLayout;
    VOTShiftRead = button(w, "VOTShiftRead", "切换状态读取");
    VOTShiftSet = button(w, "VOTShiftSet", "切换功能设置");
    connect(VOTShiftRead, &QPushButton::clicked, this, &TVOT1CfgSet3Form::VOTShiftRead1Click);
    connect(VOTShiftSet, &QPushButton::clicked, this, &TVOT1CfgSet3Form::VOTShiftSet1Click);
    buttons->addWidget(VOTShiftRead);
    buttons->addWidget(VOTShiftSet);
    buttons->addStretch(1);
    v->addLayout(buttons);

    PageControl2 = new QTabWidget(w);
    PageControl2->setObjectName("PageControl2");
    auto* function = new QWidget(PageControl2);
    auto* f = new QGridLayout(function);
    AirShifState = new TRadioGroup(QString("切换功能"), function);
    AirShifState->setObjectName("AirShifState");
    // The item index is the mode byte sent to the collector, so the order of these five items
    // matters.
    AirShifState->SetItems({QString("无此功能"), QString("J1，J2继电器按自动切换时间进行切换"),
                            QString("J1,J2继电器均失电(电平方式)或先上电后失电(脉冲方式)"),
                            QString("J1,J2继电器均上电(电平方式)或先上电后失电(脉冲方式)"),
                            QString("有此功能，只按时间进行切换(适用于电平方式)")});
    AirShifState->SetItemIndex(0);
    f->addWidget(AirShifState, 0, 0, 2, 1);
    auto* start = new QGroupBox(QString("空调启动方式"), function);
    auto* s = new QGridLayout(start);
    // Level start is sent as a pulse time of 0, and pulse start sends the spin value.
    RadioButton1 = new QRadioButton(QString("以电平方式启动"), start);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QString("以脉冲方式启动"), start);
    RadioButton2->setObjectName("RadioButton2");
    // Starting at 1 keeps a pulse start from being sent as 0, which would read back as level
    // start.
    AirPaulsTime = spin(start, "AirPaulsTime", 1, MaxByte);
    s->addWidget(RadioButton1, 0, 0, 1, 3);
    s->addWidget(RadioButton2, 1, 0, 1, 3);
    s->addWidget(label(start, "脉冲时间："), 2, 0);
    s->addWidget(AirPaulsTime, 2, 1);
    s->addWidget(label(start, "×10 ms"), 2, 2);
    f->addWidget(start, 0, 1);
    auto* time = new QGroupBox(QString("自动切换时间"), function);
    auto* t = new QHBoxLayout(time);
    // In units of 10 minutes, where 0 means 24 hours, as the label says.
    AirShiftTime = spin(time, "AirShiftTime", 0, MaxByte);
    t->addWidget(AirShiftTime);
    t->addWidget(label(time, "×10分钟(0表示24小时)"));
    f->addWidget(time, 1, 1);
    PageControl2->addTab(function, QString("切换功能"));

    auto* data = new QWidget(PageControl2);
    auto* d = new QGridLayout(data);
    d->addWidget(label(data, "测量温度的通道号"), 0, 0);
    TempratureChannel = spin(data, "TempratureChannel", 0, MaxByte);
    d->addWidget(TempratureChannel, 0, 1);
    d->addWidget(label(data, "温 度 上 限："), 1, 0);
    // Text rather than a number box: it is checked with VotFloatToSend before sending.
    TemperatureLimit = new QLineEdit("30", data);
    TemperatureLimit->setObjectName("TemperatureLimit");
    d->addWidget(TemperatureLimit, 1, 1);
    d->addWidget(label(data, "当温度超过此值时，两台空调同时工作"), 1, 2);
    d->addWidget(label(data, "通道号"), 2, 1);
    d->addWidget(label(data, "最小电流值"), 2, 2);
    d->addWidget(label(data, "空调1"), 3, 0);
    d->addWidget(label(data, "空调2"), 4, 0);
    Air1CurrentChannel = spin(data, "Air1CurrentChannel", 0, MaxAirChannel);
    Air2CurrentChannel = spin(data, "Air2CurrentChannel", 0, MaxAirChannel);
    Air1Current = new QLineEdit("0.0", data);
    Air1Current->setObjectName("Air1Current");
    Air2Current = new QLineEdit("0.0", data);
    Air2Current->setObjectName("Air2Current");
    d->addWidget(Air1CurrentChannel, 3, 1);
    d->addWidget(Air1Current, 3, 2);
    d->addWidget(Air2CurrentChannel, 4, 1);
    d->addWidget(Air2Current, 4, 2);
    d->addWidget(
        label(data, "根据此电流可判断此空调是否正常工作，如果选择为LED灯的通道号时，可不配置此电流值"), 5, 0,
        1, 3);
    PageControl2->addTab(data, QString("配置数据"));
    v->addWidget(PageControl2, 1);
    return w;
}

// ---- show and refresh ---------------------------------------------------------------

void TVOT1CfgSet3Form::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, such as a restore after minimizing; only a
    // show made by the program redraws headings and values.
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// Runs before each paint of the relay grid's viewport, so its lamps follow the bits whatever
// changed them.
bool TVOT1CfgSet3Form::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && StringGrid2 && watched == StringGrid2->Table()->viewport())
        refreshRelayMap();
    return QWidget::eventFilter(watched, event);
}

void TVOT1CfgSet3Form::FormShow() {
    Image1->setPixmap(VOT1WindowPicture());
    // These seven titles fill columns 1 on, so AnalogColumns can be at most eight.
    const char* titles[] = {"状态", "X1", "Y1", "X2", "Y2", "上限值", "下限值"};
    for (int c = 1; c < AnalogColumns; ++c)
        StringGrid1->SetCell(c, 0, QString(titles[c - 1]));
    for (int r = 1; r < AnalogRows; ++r)
        StringGrid1->SetCell(0, r, QString("模拟量通道") + QString::number(r - 1));
    StringGrid3->SetCell(1, 0, QString("状态"));
    // Row 1 is channel FirstSwitchChannel, row 2 the next, and so on, following the device's
    // channel numbering.
    for (int r = 1; r < SwitchRows; ++r)
        StringGrid3->SetCell(0, r,
                             QString("开关量通道") + QString::number(r + DVVOT13::FirstSwitchChannel - 1));
    // Row r is relay J(r+1) and bit r of every mask.
    for (int r = 0; r < RelayRows; ++r)
        StringGrid2->SetCell(0, r, "J" + QString::number(r + 1));
    refreshAll();
}

// Reuses the select handler to rewrite each value cell of the row from its record.
void TVOT1CfgSet3Form::refreshAnalogRow(int r) {
    bool can = true;
    for (int c = 1; c < AnalogColumns; ++c)
        StringGrid1SelectCell(c, r, can);
}

void TVOT1CfgSet3Form::refreshSwitchRow(int r) {
    bool can = true;
    StringGrid3SelectCell(1, r, can);
}

// Column 0 holds names only and is never drawn from bits.
void TVOT1CfgSet3Form::refreshRelayMap() {
    for (int r = 0; r < RelayRows; ++r)
        for (int c = 1; c < RelayColumns; ++c)
            StringGrid2DrawCell(c, r);
}

// For example "模拟量通道3 X1": the key of a refused number in typed_ and the name used in messages.
QString TVOT1CfgSet3Form::cellName(int c, int r) const {
    return StringGrid1->Cell(0, r) + " " + StringGrid1->Cell(c, 0);
}

// Brings every grid back to the device records and drops all held refusals.
void TVOT1CfgSet3Form::refreshAll() {
    typed_.ClearAll(); // every cell shows its value again
    for (int r = 1; r < AnalogRows; ++r)
        refreshAnalogRow(r);
    for (int r = 1; r < SwitchRows; ++r)
        refreshSwitchRow(r);
    refreshRelayMap();
}

// ---- analog and switch grids ----------------------------------------------------------

void TVOT1CfgSet3Form::StringGrid1SelectCell(int ACol, int ARow, bool&) {
    // Selecting a cell rewrites it from the record and drops its refusal, so a value refused while
    // typing stops holding up a write once its cell is selected again.
    if (!VOT13Device || ACol < 1 || ACol >= AnalogColumns) return;
    const ChannelRecord* rec =
        ARow >= 1 && ARow < AnalogRows ? VOT13Device->GetChannelRecord(ARow - 1) : nullptr;
    if (!rec) return;
    // Only a state of exactly 0x20 reads as not used; every other state shows as used.
    if (ACol == 1)
        StringGrid1->SetCell(ACol, ARow, QString(rec->type == StateUnused ? "未用" : "使用"));
    else
        StringGrid1->SetCell(ACol, ARow, VotFixedText(rec->FloatAt(ACol - 2 + FirstParamFloat)));
    typed_.Clear(cellName(ACol, ARow));
}

void TVOT1CfgSet3Form::StringGrid1SetEditText(int ACol, int ARow, const QString& Value) {
    // An empty cell, such as one cleared mid-edit, leaves the record as it was.
    if (Value.isEmpty() || !VOT13Device || ACol < 1 || ACol >= AnalogColumns) return;
    ChannelRecord* rec = ARow >= 1 && ARow < AnalogRows ? VOT13Device->GetChannelRecord(ARow - 1) : nullptr;
    if (!rec) return;
    if (ACol == 1) {
        const std::int32_t typed = LenientInt(Value.toStdString());
        // Typing 20 or 32 stores 0x20, and anything else, 0 for example, stores 1.
        rec->type = typed == TypedUnusedHex || typed == TypedUnusedDecimal ? StateUnused : StateUsed;
    } else {
        // A number beyond the single is refused here, named; the value stays
        // as it was before the edit.
        const int f = ACol - 2 + FirstParamFloat;
        // typed_.Take gives the parsed number, or the old value when the text is refused, and
        // records the refusal under this cell's name.
        rec->SetFloat(f, typed_.Take(cellName(ACol, ARow), Value, VotFloatFormat::Ieee, rec->FloatAt(f)));
    }
}

void TVOT1CfgSet3Form::StringGrid3MouseDown(TStringGrid* grid, Qt::MouseButton Button, int Y) {
    // Serves both the analog and the switch grid: a right click moves the selection to column 1 of
    // the clicked row, so the popup acts on that row.
    if (!grid || Button != Qt::RightButton) return;
    const int row = grid->MouseRow(Y);
    // A click on the heading row or below the last row leaves the selection as it was.
    if (row >= 1 && row < grid->RowCount()) grid->SetSelection({1, row, 1, row});
}

void TVOT1CfgSet3Form::StringGrid3SelectCell(int ACol, int ARow, bool&) {
    // Only the status column is filled from the record.
    if (!VOT13Device || ACol != 1 || ARow < 1 || ARow >= SwitchRows) return;
    if (const SwitchRecord* s = VOT13Device->GetSwitchRecord(ARow - 1))
        StringGrid3->SetCell(1, ARow, LevelText(s->type));
}

void TVOT1CfgSet3Form::LoAlarmItemClick(QAction* Sender) {
    if (!VOT13Device) return;
    // The action applies to the selection's top row, which the right click has just set.
    const int row = StringGrid3->Selection().Top;
    SwitchRecord* s = row >= 1 && row < SwitchRows ? VOT13Device->GetSwitchRecord(row - 1) : nullptr;
    if (!s) return;
    // The cell is then set to the action's text, which matches LevelText for the same code.
    s->type = Sender == LoAlarmItem ? LevelLow : Sender == HiAlarmItem ? LevelHigh : LevelUnused;
    StringGrid3->SetCell(1, row, Sender->text());
}

void TVOT1CfgSet3Form::AUseItemClick(QAction* Sender) {
    if (!VOT13Device) return;
    const int row = StringGrid1->Selection().Top;
    ChannelRecord* rec = row >= 1 && row < AnalogRows ? VOT13Device->GetChannelRecord(row - 1) : nullptr;
    if (!rec) return;
    // Any item other than AUseItem stores the "not used" state.
    rec->type = Sender == AUseItem ? StateUsed : StateUnused;
    StringGrid1->SetCell(1, row, Sender->text());
}

// ---- relay map ----------------------------------------------------------------------------

void TVOT1CfgSet3Form::StringGrid2MouseDown(Qt::MouseButton Button, int X, int Y) {
    // Scans the relay cells for the click point; a click on column 0 or outside every cell leaves
    // the selection.
    if (Button != Qt::RightButton) return;
    for (int r = 0; r < RelayRows; ++r)
        for (int c = 1; c < RelayColumns; ++c)
            if (StringGrid2->CellRect(c, r).contains(X, Y)) {
                StringGrid2->SetSelection({c, r, c, r});
                return;
            }
}

void TVOT1CfgSet3Form::StringGrid2DrawCell(int ACol, int ARow) {
    if (!VOT13Device || ACol < 1 || ACol >= RelayColumns || ARow < 0 || ARow >= RelayRows) return;
    // The relation column reads RelayRelationBits, and column c reads mask c - 1; for example, a
    // mask of 0x05 lights rows 0 and 2, J1 and J3.
    const std::uint8_t bits = ACol == RelationColumn
                                  ? VOT13Device->RelayRelationBits
                                  : VOT13Device->RelayMasks[static_cast<std::size_t>(ACol - 1)];
    const int lamp = (bits >> ARow) & 1u ? (ACol == RelationColumn ? RelationLamp : MaskLamp) : -1;
    // A cell whose lamp already matches is left untouched, so a paint that finds every lamp
    // correct changes nothing.
    if (StringGrid2->Lamp(ACol, ARow) != lamp) StringGrid2->SetLamp(ACol, ARow, lamp);
}

// Selecting a cell redraws its lamp from the bits.
void TVOT1CfgSet3Form::StringGrid2SelectCell(int ACol, int ARow, bool&) {
    StringGrid2DrawCell(ACol, ARow);
}

void TVOT1CfgSet3Form::SetOnClick(QAction* Sender) {
    if (!VOT13Device) return;
    const TGridRect sel = StringGrid2->Selection();
    const int c = sel.Left, r = sel.Top;
    // The selection's top-left cell is the one acted on; column 0 and positions outside the map do
    // nothing.
    if (c < 1 || c >= RelayColumns || r < 0 || r >= RelayRows) return;
    const auto bit = static_cast<std::uint8_t>(1u << r);
    const bool on = Sender == SetOn;
    if (c == RelationColumn) {
        std::uint8_t& bits = VOT13Device->RelayRelationBits;
        // Relation bits are independent: "on" sets the one bit and "off" clears it.
        bits = static_cast<std::uint8_t>(on ? bits | bit : bits & ~bit);
    } else {
        // A channel drives one relay: "选通" makes it that relay's alone.
        std::uint8_t& mask = VOT13Device->RelayMasks[static_cast<std::size_t>(c - 1)];
        // A mask of 0x05 switched on at row 1 becomes 0x02, while switching off row 0 of 0x05
        // gives 0x04.
        mask = static_cast<std::uint8_t>(on ? bit : mask & ~bit);
    }
    // The whole column from the bits, so every bit still set keeps its lamp.
    for (int row = 0; row < RelayRows; ++row)
        StringGrid2DrawCell(c, row);
}

// ---- reading and writing the collector -------------------------------------------------

void TVOT1CfgSet3Form::VOTReadConfigClick() {
    if (!MainForm) return;
    // The bracket owns the device for the whole read: Begin takes it, Held tells whether it still
    // does, and End releases it.
    DeviceCommand cmd(*MainForm, VOTReadConfig, VOT13Device);
    cmd.InitError({});
    // A failed start has ended nothing: no operation of another is closed.
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    ProgressBar->setRange(0, LastReadChannel);
    // Each channel read goes straight into its grid row: analog channels to row c + 1, switch
    // channels to their rows, and relay channels redraw the map.
    for (int c = 0; c <= LastReadChannel; ++c) {
        ProgressBar->setValue(c);
        cmd.Step(StepText("已读取", c, LastReadChannel + 1, "通道"));
        // Lets the window handle events, the reset item among them, before Held is checked.
        ProcessMessages();
        if (!cmd.Held()) break; // the reset item: its end says where it stopped
        if (!device.ReadChannelParams(c)) {
            cmd.Fail("读取第" + QString::number(c) + "通道配置时出错\r");
            break;
        }
        if (c < DVVOT13::FirstSwitchChannel)
            refreshAnalogRow(c + 1);
        else if (c < DVVOT13::FirstRelayChannel)
            refreshSwitchRow(c - DVVOT13::FirstSwitchChannel + 1);
        else
            refreshRelayMap();
    }
    // Reached after success, a failure or a reset alike, so the bracket is always closed once it
    // has begun.
    cmd.End();
    ProgressBar->setValue(0);
}

void TVOT1CfgSet3Form::VOTWriteConfigClick() {
    if (!MainForm) return;
    DeviceCommand cmd(*MainForm, VOTWriteConfig, VOT13Device);
    cmd.InitError({});
    // Readiness first, then held refusals, then Begin, so a write that would be refused never
    // opens the bracket.
    if (!cmd.Ready()) return;
    // A number refused as it was typed: the cell shows what would not be sent.
    if (!typed_.NoneStanding()) return;
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    ProgressBar->setRange(0, LastWriteChannel);
    bool done = true;
    // Writes more channels than are read, up to and including LastWriteChannel.
    for (int c = 0; c <= LastWriteChannel; ++c) {
        ProgressBar->setValue(c);
        cmd.Step(StepText("已写入", c, LastWriteChannel + 1, "通道"));
        ProcessMessages();
        if (!cmd.Held()) {
            // The reset item: the collector is written up to here, and the
            // command's end says so.
            done = false;
            break;
        }
        MainForm->ShowStatus("正在刷新第" + QString::number(c) + "通道", StatusKind::Progress);
        if (!device.WriteChannelParams(c)) {
            cmd.Fail("刷新第" + QString::number(c) + "通道配置时出错\r");
            done = false;
            break;
        }
        // The collector stores each channel before it takes the next; the
        // window stays live meanwhile.
        DelayWithMessages(SijWriteDelayMs(DelayBox->text()));
    }
    // Success is reported only when every channel was written and the bracket is still held.
    if (done && cmd.Held()) {
        MainForm->ShowStatus("刷新配置成功", StatusKind::SuccessBox);
        MainForm->ShowStatus("刷新成功", StatusKind::Success);
    }
    cmd.End();
    ProgressBar->setValue(0);
}

void TVOT1CfgSet3Form::ReturnBtnClick() {
    close();
}

// ---- relay action mode and switching block (own port) -------------------------------------

void TVOT1CfgSet3Form::Button1Click() {
    if (!MainForm) return;
    // A bracket of the ToolWindow kind on this window, separate from the read and write of
    // channels.
    DeviceCommand port(*MainForm, this, VOT13Device, BracketKind::ToolWindow);
    port.InitError({});
    if (!port.Begin()) return;
    std::uint16_t code = 0;
    // Fail ends the handler, and the radio group keeps its old choice.
    if (!VOT13Device->ReadRelayMode(code)) return port.Fail("读取继电器动作方式时出错\r");
    if (code == DVVOT13::ReadFormOf(wefguard::RemoteControlMode)) {
        RelayAction->SetItemIndex(0);
    } else if (code == DVVOT13::ReadFormOf(wefguard::AutomaticControlMode)) {
        RelayAction->SetItemIndex(1);
    } else {
        RelayAction->SetItemIndex(-1);
        MainForm->ShowStatus(QString("读取继电器动作方式成功，但动作方式未知:") +
                                 QString::asprintf("%04X", code),
                             StatusKind::Progress);
        return;
    }
    MainForm->ShowStatus("读取继电器动作方式成功", StatusKind::Success);
}

void TVOT1CfgSet3Form::Button2Click() {
    if (!MainForm) return;
    DeviceCommand port(*MainForm, this, VOT13Device, BracketKind::ToolWindow);
    port.InitError({});
    // Checked before the choice, so a busy device is reported ahead of a missing selection.
    if (!port.Ready()) return;
    const int item = RelayAction->ItemIndex();
    if (item < 0) {
        // Never the collector's own control unasked.
        MainForm->ShowStatus("请先选择继电器动作方式", StatusKind::Progress);
        return;
    }
    // Index 0 maps to remote control mode and index 1 to automatic control mode.
    const std::uint16_t code =
        DVVOT13::SetFormOf(item == 0 ? wefguard::RemoteControlMode : wefguard::AutomaticControlMode);
    // Begin only once the code is known, so a missing choice opens nothing.
    if (!port.Begin()) return;
    port.Outcome(VOT13Device->SetRelayMode(code), "设置继电器动作方式成功", "设置继电器动作方式时出错\r");
}

// Returns false with config untouched when no mode is chosen; otherwise it fills every field from
// the controls.
bool TVOT1CfgSet3Form::ShiftFields(ShiftConfig& config) const {
    const int mode = AirShifState->ItemIndex();
    if (mode < 0) return false;
    config.mode = static_cast<std::uint8_t>(mode);
    config.shiftTime = static_cast<std::uint8_t>(AirShiftTime->value());
    // Level start is encoded as a pulse time of 0.
    config.pulseTime = RadioButton1->isChecked() ? 0 : static_cast<std::uint8_t>(AirPaulsTime->value());
    config.temperatureChannel = static_cast<std::uint8_t>(TempratureChannel->value());
    config.air1CurrentChannel = static_cast<std::uint8_t>(Air1CurrentChannel->value());
    config.air2CurrentChannel = static_cast<std::uint8_t>(Air2CurrentChannel->value());
    // Checked before the block is sent (VOTShiftSet1Click): never cast out of range.
    config.temperatureLimit = VotTypedFloat(TemperatureLimit->text(), VotFloatFormat::Ieee).value_or(0.0f);
    config.air1Current = VotTypedFloat(Air1Current->text(), VotFloatFormat::Ieee).value_or(0.0f);
    config.air2Current = VotTypedFloat(Air2Current->text(), VotFloatFormat::Ieee).value_or(0.0f);
    return true;
}

void TVOT1CfgSet3Form::ShowShiftConfig(const ShiftConfig& config) {
    // A mode outside the five items clears the choice instead of picking a wrong item.
    AirShifState->SetItemIndex(config.mode < ShiftModes ? config.mode : -1);
    AirShiftTime->setValue(config.shiftTime);
    // A pulse time of 0 means level start, so only a nonzero time selects pulse and fills the spin
    // box.
    if (config.pulseTime != 0) {
        RadioButton2->setChecked(true);
        AirPaulsTime->setValue(config.pulseTime);
    } else {
        RadioButton1->setChecked(true);
    }
    TempratureChannel->setValue(config.temperatureChannel);
    Air1CurrentChannel->setValue(config.air1CurrentChannel);
    Air2CurrentChannel->setValue(config.air2CurrentChannel);
    const float floats[] = {config.temperatureLimit, config.air1Current, config.air2Current};
    QLineEdit* boxes[] = {TemperatureLimit, Air1Current, Air2Current};
    // If any float is not finite, all three boxes show "ERROR", so no half-shown block looks
    // valid.
    const bool finite =
        std::all_of(std::begin(floats), std::end(floats), [](float f) { return std::isfinite(f); });
    for (int i = 0; i < 3; ++i)
        boxes[i]->setText(finite ? VotFixedText(floats[i]) : QString("ERROR"));
}

void TVOT1CfgSet3Form::VOTShiftRead1Click() {
    if (!MainForm) return;
    DeviceCommand port(*MainForm, this, VOT13Device, BracketKind::ToolWindow);
    port.InitError({});
    if (!port.Begin()) return;
    ShiftConfig config;
    // On failure the controls keep what they showed.
    if (!VOT13Device->ReadShiftConfig(config)) return port.Fail("读取空调自动切换配置时出错\r");
    ShowShiftConfig(config);
}

void TVOT1CfgSet3Form::VOTShiftSet1Click() {
    if (!MainForm) return;
    DeviceCommand port(*MainForm, this, VOT13Device, BracketKind::ToolWindow);
    port.InitError({});
    if (!port.Ready()) return;
    // Each float is checked under its own name before anything is built or sent.
    if (!VotFloatToSend("温度上限", TemperatureLimit->text(), VotFloatFormat::Ieee) ||
        !VotFloatToSend("空调1最小电流值", Air1Current->text(), VotFloatFormat::Ieee) ||
        !VotFloatToSend("空调2最小电流值", Air2Current->text(), VotFloatFormat::Ieee))
        return;
    ShiftConfig config;
    if (!ShiftFields(config)) {
        // No switching mode chosen: nothing goes to the collector.
        MainForm->ShowStatus("请选择切换功能", StatusKind::Failure);
        return;
    }
    // Begin follows every check, so a refusal leaves the device free.
    if (!port.Begin()) return;
    if (!VOT13Device->WriteShiftConfig(config)) return port.Fail("设置空调自动切换配置时出错\r");
    port.End();
    // The message box follows End, so the device is free while it is open.
    MessageBox("设置成功", "设置成功", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// ---- the SIJ configuration file ---------------------------------------------------------------

void TVOT1CfgSet3Form::CfgSaveBtnClick() {
    if (!MainForm || !DevicePresent(*MainForm, VOT13Device)) return;
    std::string path = SijCfg::DefaultName;
    if (!AskCfgSavePath(path)) return;
    // Built from the device records as they stand now, including edits not yet written.
    const SijCfg cfg = SijCfgFrom(*VOT13Device);
    // A value that is no number (a collector's answer can carry one) would
    // be written as "inf" or "nan", which no reader takes back: the file is
    // not written, and the cell is named.
    for (std::size_t i = 0; i < cfg.analog.size(); ++i)
        for (std::size_t p = 0; p < cfg.analog[i].params.size(); ++p)
            if (!std::isfinite(cfg.analog[i].params[p])) {
                // Record i is grid row i + 1 and parameter p is column p + 2; for example i = 0, p
                // = 0 names "模拟量通道0 X1".
                const int r = static_cast<int>(i) + 1, c = static_cast<int>(p) + 2;
                MainForm->ShowStatus(cellName(c, r) + QString::fromUtf8("的值不是有效数值，未保存配置文件"),
                                     StatusKind::Failure);
                return;
            }
    // The text is ASCII: the same bytes in GB18030.
    WriteCfgFileWhole(path, WriteSijCfg(cfg));
}

void TVOT1CfgSet3Form::CfgResBtnClick() {
    if (!MainForm || !DevicePresent(*MainForm, VOT13Device)) return;
    std::string path = SijCfg::DefaultName;
    if (!AskCfgOpenPath(path)) return;
    std::string bytes;
    // Files larger than SijCfg::MaxFileBytes are not read.
    if (!ReadCfgFileBytes(path, bytes, SijCfg::MaxFileBytes)) return;
    // Parsed whole before any record changes.
    const SijCfgReadResult result = ReadSijCfg(bytes);
    if (!result.ok)
        return ShowCfgRefusal(*MainForm, result.fault, IsWholeFileUtf8(bytes), "配置文件格式不正确!");
    // Applies the whole parsed configuration to the records, then refreshAll shows it and drops
    // any held refusals.
    ApplySijCfg(*VOT13Device, result.cfg);
    refreshAll();
}
