/*
 * Builds the version-2 parameter window. Tabs hold the shared notes, shunts and a nine-row limit
 * grid, then a relay grid and the air-conditioner switching settings. Each relay column edits one
 * byte of VOT1Device->configBytes, and each row is one bit of it. The popup's SetOn and SetOff set
 * or clear those bits over the selection, and each lamp is repainted from its bit. The switching
 * settings do not live in configFloats or configBytes. They are a separate block, read and written
 * through the device's shift-block calls and parsed into, or built from, VOT1ShiftFields.
 */
#include "pages/VOT1CfgSet2.h"

#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/VOT1.h"
#include "devices/VOT1Shift.h"
#include "pages/VotHandlers.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

TVOT1CfgSet2Form* VOT1CfgSet2Form = nullptr;

namespace {

const int Widths[3] = {89, 56, 56};
// This cell size is passed both to the relay grid and to its column captions so the two line up.
constexpr int RelayCell = 18;
// The lamp of a relay that follows its channel.
constexpr int MaskLamp = TLampList::LampNormal;
// The fixed lamp channels a current channel above 5 stands for, and the spin
// step that leads back to 5 from them.
constexpr int LastCurrentChannel = 5;
// Channels 14 and 15 are the fixed lamp channels for air conditioners 1 and 2.
constexpr int Air1LampChannel = 14;
constexpr int Air2LampChannel = 15;

QStringList captions() {
    QStringList rows;
    // Analogue channels 0 to 5, then three rows for voltage and currents, make nine rows. These
    // fill indices 2 to 19 under valueIndex.
    for (int i = 0; i <= 5; ++i)
        rows << QString::fromUtf8("模拟通道") + QString::number(i);
    rows << QString::fromUtf8("输入工作电压(V)") << QString::fromUtf8("直流电流1(A)")
         << QString::fromUtf8("直流电流2(A)");
    return rows;
}

// There is one title per configuration byte, which is one per relay column, in the order of
// configBytes.
const char* const ChannelTitles[DVVOT1::ConfigByteCount] = {
    "模拟量00", "模拟量01", "模拟量02", "模拟量03", "模拟量04", "模拟量05", "输入电压",
    "电流01",   "电流02",   "烟感",     "水浸",     "门磁",     "窗感",     "停电告警",
    "空调状态", "红外",     "备用01",   "备用02",   "备用03"};

QLabel* label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    // A null name leaves the label's object name unset.
    if (name) l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// The channel spin's rule: above 5 it jumps to the lamp channel, from which
// one step down returns to 5.
void channelStep(QSpinBox* spin, int lampChannel) {
    // For air conditioner 1, a step up from 5 gives 6. That is above 5 and not 14, so the value is
    // set to 14. setValue emits valueChanged, so the rule runs again at 14 and sets the step to 14
    // - 5 = 9. One step down then lands on 5, where the step goes back to 1.
    const int v = spin->value();
    if (v > LastCurrentChannel && v != lampChannel) {
        spin->setValue(lampChannel); // runs the rule again, at the lamp channel
        return;
    }
    spin->setSingleStep(v == lampChannel ? lampChannel - LastCurrentChannel : 1);
}

} // namespace

TVOT1CfgSet2Form::TVOT1CfgSet2Form()
    : TVOT1CfgForm(2, captions(), {QString::fromUtf8("下限值"), QString::fromUtf8("上限值")}) {
    setObjectName("VOT1CfgSet2Form");
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    // Image1 is made before buildNotes so that the notes leave it alone and it can go into Panel1
    // beside the progress bar.
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(VOT1WindowPicture());

    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    auto sheet = [this](QWidget* w, const char* name, const char* title) {
        w->setObjectName(name);
        PageControl1->addTab(w, QString::fromUtf8(title));
    };
    sheet(buildNotes(PageControl1), "TabSheet1", "注意事项");
    auto* shunts = new QWidget(PageControl1);
    auto* shuntLayout = new QVBoxLayout(shunts);
    shuntLayout->addWidget(buildShunts(shunts));
    shuntLayout->addStretch(1);
    sheet(shunts, "TabSheet2", "分流器分流系数");
    auto* limits = new QWidget(PageControl1);
    auto* limitLayout = new QVBoxLayout(limits);
    limitLayout->addWidget(buildLimits(limits, Widths));
    sheet(limits, "TabSheet3", "模拟量上下限");
    sheet(buildRelayPage(), "TabSheet4", "继电器");
    sheet(buildShiftPage(), "TabSheet5", "空调管理");
    layout->addWidget(PageControl1, 1);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    auto* panelLayout = new QHBoxLayout(panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Image1);
    ProgressBar1 = new QProgressBar(panel1);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    panelLayout->addWidget(ProgressBar1, 1);
    panelLayout->addWidget(buildButtons(panel1));
    layout->addWidget(panel1);

    // The stored client size, or what the controls need where the fonts
    // ask for more.
    resize(QSize(552, 306).expandedTo(minimumSizeHint()));
    // The window is centred on the available area of its screen.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

QWidget* TVOT1CfgSet2Form::buildRelayPage() {
    auto* w = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(label(w, "Label10", "干接点方式时各通道与继电器1～8的对应关系：（绿灯为选通）"));
    // The map supplies the grid, its popup menu and the menu's set and clear actions.
    const RelayMap map = MakeRelayMap(w, RelayColumns, RelayRows, RelayCell);
    StringGrid2 = map.grid;
    PopupMenu1 = map.menu;
    SetOn = map.on;
    SetOff = map.off;
    std::vector<QLabel*> captions;
    for (int c = 0; c < DVVOT1::ConfigByteCount; ++c) {
        auto* l = new QLabel(QString::fromUtf8(ChannelTitles[c]), w);
        // The caption labels are named Label11 onward, one per channel title. The tooltip shows
        // the full title when it is wrapped or cut short.
        l->setObjectName(QString("Label%1").arg(11 + c));
        l->setToolTip(l->text());
        l->setWordWrap(true);
        captions.push_back(l);
    }
    layout->addLayout(MakeColumnCaptions(map.grid, captions, RelayCell));
    // Both actions go to one handler, which tells them apart by the action passed.
    connect(SetOn, &QAction::triggered, this, [this] { SetOnClick(SetOn); });
    connect(SetOff, &QAction::triggered, this, [this] { SetOnClick(SetOff); });
    connect(StringGrid2, &TStringGrid::SelectCell, this, &TVOT1CfgSet2Form::StringGrid2SelectCell);
    connect(StringGrid2, &TStringGrid::MouseDown, this, [this] { StringGrid2MouseDown(); });
    layout->addWidget(StringGrid2, 1);
    return w;
}

QWidget* TVOT1CfgSet2Form::buildShiftPage() {
    auto* w = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(w);
    auto* buttons = new QHBoxLayout;
    VOTShiftRead = new QPushButton(QString::fromUtf8("切换状态读取"), w);
    VOTShiftRead->setObjectName("VOTShiftRead");
    connect(VOTShiftRead, &QPushButton::clicked, this, &TVOT1CfgSet2Form::VOTShiftRead1Click);
    VOTShiftSet = new QPushButton(QString::fromUtf8("切换功能设置"), w);
    VOTShiftSet->setObjectName("VOTShiftSet");
    connect(VOTShiftSet, &QPushButton::clicked, this, &TVOT1CfgSet2Form::VOTShiftSet1Click);
    buttons->addWidget(VOTShiftRead);
    buttons->addWidget(VOTShiftSet);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    PageControl2 = new QTabWidget(w);
    PageControl2->setObjectName("PageControl2");
    PageControl2->setTabPosition(QTabWidget::South);

    auto* sheet6 = new QWidget(PageControl2);
    sheet6->setObjectName("TabSheet6");
    auto* s6 = new QGridLayout(sheet6);
    AirShifState = new TRadioGroup(QString::fromUtf8("切换功能"), sheet6);
    AirShifState->setObjectName("AirShifState");
    AirShifState->SetItems({QString::fromUtf8("无此功能"),
                            QString::fromUtf8("判断空调状态,J1,J2继电器按自动切换时间进行切换(电平方式)"),
                            QString::fromUtf8("判断空调状态,J1,J2继电器按自动切换时间进行切换(脉冲方式,1S)"),
                            QString::fromUtf8("不判断空调状态,按自动切换时间进行切换(电平方式)"),
                            QString::fromUtf8("不判断空调状态,按自动切换时间进行切换(脉冲方式)--注:↓")});
    // Item 0 is the no-switching mode; BuildVOT1ShiftBlock returns an empty block for it.
    AirShifState->SetItemIndex(0);
    connect(AirShifState, &TRadioGroup::Click, this, &TVOT1CfgSet2Form::ShowText);
    s6->addWidget(AirShifState, 0, 0, 1, 2);
    auto* box4 = new QGroupBox(QString::fromUtf8("自动切换时间"), sheet6);
    box4->setObjectName("GroupBox4");
    auto* b4 = new QHBoxLayout(box4);
    AirShiftTime = new QSpinBox(box4);
    AirShiftTime->setObjectName("AirShiftTime");
    // The switching time is counted in tens of minutes, as Label30 says, with 0 meaning 24 hours.
    AirShiftTime->setRange(0, VOT1ShiftFields::MaxByte);
    AirShiftTime->setToolTip(QString::fromUtf8("空调自动切换时间"));
    b4->addWidget(AirShiftTime);
    b4->addWidget(label(box4, "Label30", "×10分钟(0表示24小时)"));
    s6->addWidget(box4, 1, 0);
    Label34 = label(sheet6, "Label34", "注:此方式下,VOT上电前必须保证两空调都是开的或者都是关的！");
    Label34->setStyleSheet("color: red");
    // The red note stays hidden until ShowText sees item 4, the last pulse mode.
    Label34->setVisible(false);
    s6->addWidget(Label34, 1, 1);
    PageControl2->addTab(sheet6, QString::fromUtf8("切换功能"));

    auto* sheet7 = new QWidget(PageControl2);
    sheet7->setObjectName("TabSheet7");
    auto* s7 = new QGridLayout(sheet7);
    s7->addWidget(label(sheet7, nullptr, "通道号"), 0, 1);
    s7->addWidget(label(sheet7, nullptr, "最小电流值"), 0, 2);
    s7->addWidget(label(sheet7, nullptr, "空调1"), 1, 0);
    s7->addWidget(label(sheet7, nullptr, "空调2"), 2, 0);
    Air1CurrentChannel = new QSpinBox(sheet7);
    Air1CurrentChannel->setObjectName("Air1CurrentChannel");
    Air1CurrentChannel->setRange(0, VOT1ShiftFields::MaxAir1Channel);
    // Each channel spin runs channelStep on every change, including changes made by
    // ShowShiftFields.
    connect(Air1CurrentChannel, &QSpinBox::valueChanged, this, &TVOT1CfgSet2Form::Air1CurrentChannelChange);
    Air2CurrentChannel = new QSpinBox(sheet7);
    Air2CurrentChannel->setObjectName("Air2CurrentChannel");
    Air2CurrentChannel->setRange(0, VOT1ShiftFields::MaxAir2Channel);
    connect(Air2CurrentChannel, &QSpinBox::valueChanged, this, &TVOT1CfgSet2Form::Air2CurrentChannelChange);
    Air1Current = new QLineEdit("0.0", sheet7);
    Air1Current->setObjectName("Air1Current");
    Air2Current = new QLineEdit("0.0", sheet7);
    Air2Current->setObjectName("Air2Current");
    s7->addWidget(Air1CurrentChannel, 1, 1);
    s7->addWidget(Air1Current, 1, 2);
    s7->addWidget(Air2CurrentChannel, 2, 1);
    s7->addWidget(Air2Current, 2, 2);
    s7->addWidget(label(sheet7, "Label39",
                        "根据此电流可判断此空调是否正常工作，如果选择为LED灯的通道号(固定为通道14、15)"
                        "时，可不配置此电流值！"),
                  3, 0, 1, 3);
    auto* panel3 = new QWidget(sheet7);
    panel3->setObjectName("Panel3");
    auto* p3 = new QGridLayout(panel3);
    p3->addWidget(label(panel3, "Label33", "测量温度的通道号"), 0, 0);
    TempratureChannel = new QSpinBox(panel3);
    TempratureChannel->setObjectName("TempratureChannel");
    // Two hex digits on the wire.
    TempratureChannel->setRange(0, VOT1ShiftFields::MaxByte);
    p3->addWidget(TempratureChannel, 0, 1);
    p3->addWidget(
        label(panel3, "Label40",
              "对应通道的温度上限需在“模拟量上下限”按钮中进行配置；方法是先按“读配置”按钮，更改对应通道的上"
              "限配置后，再按“写配置”按钮。温度超过此上限配置值后，将开双空调。"),
        1, 0, 1, 2);
    s7->addWidget(panel3, 0, 3, 4, 1);
    PageControl2->addTab(sheet7, QString::fromUtf8("配置数据"));
    layout->addWidget(PageControl2, 1);
    return w;
}

void TVOT1CfgSet2Form::FormShow() {
    TVOT1CfgForm::FormShow();
    // Relay row r is captioned J(r+1) in column 0; the lamps are then repainted from the masks
    // held.
    for (int r = 0; r < RelayRows; ++r)
        StringGrid2->SetCell(0, r, "J" + QString::number(r + 1));
    repaintRelays();
}

QString TVOT1CfgSet2Form::ConfirmText() const {
    const float* v = VOT1Device ? VOT1Device->configFloats : nullptr;
    auto f = [v](int k) { return v ? static_cast<double>(v[k]) : 0.0; };
    QString text =
        QString::asprintf("请确认下列数据是否正确：\r\r电流1,2分流器系数: %9.3f    %9.3f\r", f(0), f(1));
    for (int r = 1; r <= rowCaptions_.size(); ++r)
        text += StringGrid1->Cell(0, r) + QString::asprintf(":    %9.3f    %9.3f\r", f(2 * r), f(2 * r + 1));
    return text;
}

// ---- relay masks ------------------------------------------------------------

void TVOT1CfgSet2Form::StringGrid2DrawCell(int ACol, int ARow) {
    // Column 0 holds the J captions, so column c reads configBytes[c-1] and row r reads bit r. For
    // example, with configBytes[0] at 5, the lamps in column 1 are lit in rows 0 and 2 (J1 and
    // J3). A clear bit sets the lamp to -1.
    if (ACol < 1 || ACol >= RelayColumns || ARow < 0 || ARow >= RelayRows || !VOT1Device) return;
    const bool on = (VOT1Device->configBytes[ACol - 1] >> ARow) & 1;
    StringGrid2->SetLamp(ACol, ARow, on ? MaskLamp : -1);
}

void TVOT1CfgSet2Form::StringGrid2SelectCell(int ACol, int ARow, bool&) {
    // Selecting a cell only repaints its lamp from the mask; it does not change the bit.
    StringGrid2DrawCell(ACol, ARow);
}

void TVOT1CfgSet2Form::StringGrid2MouseDown() {}

void TVOT1CfgSet2Form::repaintRelays() {
    for (int r = 0; r < RelayRows; ++r)
        for (int c = 1; c < RelayColumns; ++c)
            StringGrid2DrawCell(c, r);
}

void TVOT1CfgSet2Form::SetOnClick(QAction* Sender) {
    // The grid that opened the menu is the one whose selection is edited.
    auto* grid = qobject_cast<TStringGrid*>(PopupMenu1->PopupComponent());
    if (!grid || !VOT1Device) return;
    const TGridRect sel = grid->Selection();
    // The selection is clipped to the relay cells. For example, columns 1 and 2 with rows 0 and 1
    // under SetOn set bits 0 and 1 of configBytes[0] and configBytes[1].
    for (int c = std::max(sel.Left, 1); c <= sel.Right && c < RelayColumns; ++c)
        for (int r = std::max(sel.Top, 0); r <= sel.Bottom && r < RelayRows; ++r) {
            std::uint8_t& mask = VOT1Device->configBytes[c - 1];
            if (Sender == SetOn)
                mask = static_cast<std::uint8_t>(mask | (1u << r));
            else
                mask = static_cast<std::uint8_t>(mask & ~(1u << r));
            StringGrid2DrawCell(c, r);
        }
}

void TVOT1CfgSet2Form::configRead() {
    // Every relay cell painted again from the masks read.
    for (int r = 0; r < RelayRows; ++r)
        for (int c = 1; c < RelayColumns; ++c)
            StringGrid2->SetCell(c, r, " ");
    repaintRelays();
}

// ---- switching block ------------------------------------------------------------

VOT1ShiftFields TVOT1CfgSet2Form::ShiftFields() const {
    // These fields are read from the controls exactly as they stand. The mode is the radio index,
    // with 0 meaning no switching.
    VOT1ShiftFields f;
    f.mode = AirShifState->ItemIndex();
    f.time = AirShiftTime->value();
    f.temperatureChannel = TempratureChannel->value();
    f.air1Channel = Air1CurrentChannel->value();
    f.air2Channel = Air2CurrentChannel->value();
    // Checked before the block is built (VOTShiftSet1Click): never cast out of range.
    f.air1Current = VotTypedFloat(Air1Current->text(), VotFloatFormat::ExpMantissa).value_or(0.0f);
    f.air2Current = VotTypedFloat(Air2Current->text(), VotFloatFormat::ExpMantissa).value_or(0.0f);
    return f;
}

void TVOT1CfgSet2Form::ShowShiftFields(const VOT1ShiftFields& f) {
    AirShifState->SetItemIndex(f.mode);
    // ShowText is called directly so that the red note follows the mode just read.
    ShowText();
    AirShiftTime->setValue(f.time);
    TempratureChannel->setValue(f.temperatureChannel);
    // Setting a channel value runs channelStep, so a read lamp channel leaves the spin's step at
    // the size that leads back to 5.
    Air1CurrentChannel->setValue(f.air1Channel);
    Air2CurrentChannel->setValue(f.air2Channel);
    Air1Current->setText(VotFixedText(f.air1Current));
    Air2Current->setText(VotFixedText(f.air2Current));
}

void TVOT1CfgSet2Form::VOTShiftRead1Click() {
    RunOnDevice([this](DVVOT1& d, DeviceCommand& cmd) {
        std::string block;
        VOT1ShiftFields fields;
        // A failed read and a block that does not parse both give the same failure text, and then
        // the controls are left unchanged.
        if (!d.ReadShiftBlock(block) || !ParseVOT1ShiftBlock(block, fields)) {
            cmd.Fail("读取空调自动切换配置时出错\r");
            return false;
        }
        ShowShiftFields(fields);
        return true;
    });
}

void TVOT1CfgSet2Form::VOTShiftSet1Click() {
    if (!CanRun()) return;
    // Both currents are checked before the block is built. A value VotFloatToSend refuses is named
    // and stops the click.
    if (!VotFloatToSend("空调1最小电流值", Air1Current->text(), VotFloatFormat::ExpMantissa) ||
        !VotFloatToSend("空调2最小电流值", Air2Current->text(), VotFloatFormat::ExpMantissa))
        return;
    const std::string block = BuildVOT1ShiftBlock(ShiftFields());
    if (block.empty()) {
        // No switching mode chosen: nothing goes to the collector.
        MainForm->ShowStatus("请选择切换功能", StatusKind::Failure);
        return;
    }
    // block is taken by reference; RunOnDevice calls op before returning, while block is still in
    // scope.
    RunOnDevice([&block](DVVOT1& d, DeviceCommand& cmd) {
        if (!d.WriteShiftBlock(block)) {
            cmd.Fail("设置空调自动切换配置时出错\r");
            return false;
        }
        ui::dialogs().messageBox("设置成功", "设置成功", ui::MB_OK | ui::MB_ICONINFORMATION);
        return true;
    });
}

void TVOT1CfgSet2Form::ShowText() {
    // Only item 4, the last pulse mode, shows the note about powering both air conditioners the
    // same way.
    Label34->setVisible(AirShifState->ItemIndex() == 4);
}

void TVOT1CfgSet2Form::Air1CurrentChannelChange() {
    // Channel 14 is air conditioner 1's lamp channel.
    channelStep(Air1CurrentChannel, Air1LampChannel);
}

void TVOT1CfgSet2Form::Air2CurrentChannelChange() {
    // Channel 15 is air conditioner 2's lamp channel.
    channelStep(Air2CurrentChannel, Air2LampChannel);
}
