/*
 * Builds the SIJ-1 page and drives the collector through VOT13Device, with WEF1Device for the
 * address search and the modem addressing. Grid fills, switch and analog reads and the relay menu
 * come from the shared TVotHandlers of the main form, bound in the constructor to SijMode and the
 * page's three grids. TabSheet28Show puts VOT1Device on protocol version 3 and sets Main().VotMode
 * to SijMode; the quick read and the alarm status need that mode. Polling and quick-read loops go
 * through RunPollingLoop, the one-shot reads and writes run inside a DeviceCommand, and some read
 * results are also copied into same-named controls of the WEF page when it exists.
 */
#include "pages/SIJ1Page.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "devices/ErrorTexts.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/CollectorPages.h"
#include "pages/VotHandlers.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The version DVVOT1 takes while the SIJ-1 page is shown.
constexpr int SijProtocolVersion = 3;
// The Main().VotMode value of this page, and the mode the shared handlers are bound and sampled
// with.
constexpr int SijMode = 2;
// The maker information: sampler name, software version, company name.
constexpr std::size_t MakerInfoBytes = 32;
// Layout of the 32 bytes: 0 to 9 the name, 10 and 11 the version, 12 to 31 the company, so 12 + 20
// ends exactly at 32.
constexpr std::size_t SamplerNameBytes = 10;
constexpr std::size_t SoftMajorByte = 10;
constexpr std::size_t SoftMinorByte = 11;
constexpr std::size_t CompanyNameFirst = 12;
constexpr std::size_t CompanyNameBytes = 20;
// The modem settings: a flag byte, then the telephone number; "禁止上报" is
// flag 0.
constexpr std::size_t ModemBufferSize = 120;
// The flag written by MdmWriteBtnClick: a ticked 禁止上报 box sends 0, an unticked one sends 1.
constexpr std::uint8_t ModemReportOff = 0;
constexpr std::uint8_t ModemReportOn = 1;
// Item count of SijAirState; a status at or above it clears the selection.
constexpr int AirStates = 4;

} // namespace

TSIJ1Page::TSIJ1Page(TMainForm& main)
    : TPage(main, "TabSheet28", "SIJ-1"), handlers_(TVotHandlers::Of(main)) {
    buildControls();
    // Bind needs the grids, so it comes after buildControls.
    handlers_.Bind(SijMode, {StringGrid9, StringGrid8, StringGrid1});
}

void RegisterSIJ1Page() {
    RegisterPage("TabSheet28", {.place = 9, .shown = false}, [](TMainForm& m) { return new TSIJ1Page(m); });
}

void TSIJ1Page::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    ToolBar7 = new QToolBar(this);
    ToolBar7->setObjectName("ToolBar7");
    ToolBar7->setToolButtonStyle(Qt::ToolButtonTextOnly);
    DeviceSet =
        AddToolButton(ToolBar7, "DeviceSet", "设置调试", "对VOT-1参数设置|此操作需将JP1跳线跳至DEBUG位置");
    SwitchBtn = AddToolButton(ToolBar7, "SwitchBtn", "开关量", "开关量|调VOT-1开关量和继电器状态");
    AlrmStatus =
        AddToolButton(ToolBar7, "AlrmStatus", "告警状态",
                      "取设备告警状态|绿色:正常  黄色:低于下限  红色:高于上限  白色:未用  兰色:故障");
    ResetBtn = AddToolButton(ToolBar7, "ResetBtn", "复位", "复位VOT-1");
    DecAddr = AddToolButton(ToolBar7, "DecAddr", "本机地址", "查所连设备地址(点对点通讯)");
    ToolButton15 = AddToolButton(ToolBar7, "ToolButton15", "模拟量", "模拟量|调VOT-1模拟量化数据");
    // Both loop buttons are toggles (the true flag), cast to CheckToolButton for their Down state
    // and Click signal.
    SijSamplesBtn = static_cast<CheckToolButton*>(
        AddToolButton(ToolBar7, "SijSamplesBtn", "轮询数据",
                      "轮询采集数据|轮询采集VOT-1量化数据和开关量及继电器状态", true));
    FastCallBtn =
        static_cast<CheckToolButton*>(AddToolButton(ToolBar7, "FastCallBtn", "快读数据", "快读数据", true));
    // These three go straight to the shared handlers; the switch and analog reads get their own
    // button as sender.
    connect(DeviceSet, &QToolButton::clicked, this, [this] { handlers_.VOT1SetBtnClick(); });
    connect(SwitchBtn, &QToolButton::clicked, this, [this] { handlers_.VOT1SwitchBtnClick(SwitchBtn); });
    connect(ToolButton15, &QToolButton::clicked, this,
            [this] { handlers_.VOT1AnalogBtnClick(ToolButton15); });
    connect(AlrmStatus, &QToolButton::clicked, this, &TSIJ1Page::AlrmStatusClick);
    connect(ResetBtn, &QToolButton::clicked, this, &TSIJ1Page::ResetBtnClick);
    connect(DecAddr, &QToolButton::clicked, this, &TSIJ1Page::DecAddrClick);
    connect(SijSamplesBtn, &CheckToolButton::Click, this, &TSIJ1Page::SijSamplesBtnClick);
    connect(FastCallBtn, &CheckToolButton::Click, this, &TSIJ1Page::FastCallBtnClick);
    layout->addWidget(ToolBar7);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;
    SIJ_PageControl = new QTabWidget(this);
    SIJ_PageControl->setObjectName("SIJ_PageControl");
    SIJ_PageControl->addTab(buildVersionSheet(), QString("版本"));
    SIJ_PageControl->addTab(buildDeviceSheet(), QString("设备信息"));
    ListView2 = new QListWidget(SIJ_PageControl);
    ListView2->setObjectName("ListView2");
    // The legend list uses the main form's image list.
    FillVotLampLegend(ListView2, Main().ImageList2);
    SIJ_PageControl->addTab(ListView2, QString("指示灯含义"));
    SIJ_PageControl->addTab(buildQuickSheet(), QString("快读数据"));
    // The page opens on the lamp legend tab.
    SIJ_PageControl->setCurrentWidget(ListView2);
    left->addWidget(SIJ_PageControl, 1);

    // Shorthand for AddVotGrid with this page as owner.
    auto grid = [this](const char* name, const char* group, int rows, int fixedRows, QBoxLayout* into) {
        return AddVotGrid(this, name, group, rows, fixedRows, into);
    };
    // No fixed row: relay i is row i, as TabSheet28Show labels it.
    StringGrid1 = grid("StringGrid1", "继电器状态", TVotHandlers::Relays, 0, left);
    StringGrid1->Table()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->Table()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addLayout(left, 1);
    // One fixed title row above AnalogRows channel rows; StringGrid8 below is built the same way
    // for the switches.
    StringGrid9 = grid("StringGrid9", "模拟量数据", TVotHandlers::AnalogRows + 1, 1, body);
    StringGrid8 = grid("StringGrid8", "数字量数据", TVotHandlers::SwitchRows + 1, 1, body);
    layout->addLayout(body, 1);

    // The relay control menu belongs to the shared handlers and pops up on StringGrid1.
    VOTControlMenu = handlers_.VOTControlMenu;
    StringGrid1->SetPopupMenu(VOTControlMenu);
    connect(StringGrid1, &TStringGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int, int y) {
                // The shared handler gets the button and the y position; x and the modifiers are
                // dropped.
                handlers_.StringGrid4MouseDown(StringGrid1, button, y);
            });
}

QWidget* TSIJ1Page::buildVersionSheet() {
    auto* w = new QWidget(SIJ_PageControl);
    auto* v = new QVBoxLayout(w);
    auto* note = new QLabel(QString("对继电器输出控制操作请在继电器状态窗口内按鼠标右键 ↓"), w);
    note->setWordWrap(true);
    v->addWidget(note);
    auto* box = new QGroupBox(QString("协议版本"), w);
    auto* h = new QHBoxLayout(box);
    SijVersionBox = new QLineEdit(box);
    SijVersionBox->setObjectName("SijVersionBox");
    ReadVerBtn = new QPushButton(QString("读取"), box);
    ReadVerBtn->setObjectName("ReadVerBtn");
    connect(ReadVerBtn, &QPushButton::clicked, this, &TSIJ1Page::ReadVerBtnClick);
    h->addWidget(SijVersionBox, 1);
    h->addWidget(ReadVerBtn);
    v->addWidget(box);
    v->addStretch(1);
    return w;
}

QWidget* TSIJ1Page::buildDeviceSheet() {
    auto* w = new QWidget(SIJ_PageControl);
    auto* v = new QVBoxLayout(w);
    auto* info = new QGridLayout;
    // Sunken labels that show the values DeviceBtnClick fills in.
    auto value = [w](const char* name) {
        auto* l = new QLabel(w);
        l->setObjectName(name);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        return l;
    };
    SijSamplerName = value("SijSamplerName");
    SijSoftVersion = value("SijSoftVersion");
    SijCompanyName = value("SijCompanyName");
    info->addWidget(new QLabel(QString("采集器名称"), w), 0, 0);
    info->addWidget(SijSamplerName, 0, 1);
    info->addWidget(new QLabel(QString("软件版本"), w), 1, 0);
    info->addWidget(SijSoftVersion, 1, 1);
    info->addWidget(new QLabel(QString("厂家名称"), w), 2, 0);
    info->addWidget(SijCompanyName, 2, 1);
    DeviceBtn = new QPushButton(QString("读取"), w);
    DeviceBtn->setObjectName("DeviceBtn");
    connect(DeviceBtn, &QPushButton::clicked, this, &TSIJ1Page::DeviceBtnClick);
    info->addWidget(DeviceBtn, 0, 2);
    v->addLayout(info);

    auto* modem = new QGroupBox(QString("Modem设置"), w);
    auto* m = new QGridLayout(modem);
    m->addWidget(new QLabel(QString("电话号码"), modem), 0, 0);
    SijTelNoBox = new QLineEdit(modem);
    SijTelNoBox->setObjectName("SijTelNoBox");
    // The box takes no more characters than WEF_CPUABoard::MaxModemText.
    SijTelNoBox->setMaxLength(WEF_CPUABoard::MaxModemText);
    m->addWidget(SijTelNoBox, 0, 1, 1, 2);
    SijModemCheckFlg = new QCheckBox(QString("禁止上报"), modem);
    SijModemCheckFlg->setObjectName("SijModemCheckFlg");
    m->addWidget(SijModemCheckFlg, 1, 0);
    MdmRdBtn = new QPushButton(QString("读取"), modem);
    MdmRdBtn->setObjectName("MdmRdBtn");
    MdmWriteBtn = new QPushButton(QString("设置"), modem);
    MdmWriteBtn->setObjectName("MdmWriteBtn");
    connect(MdmRdBtn, &QPushButton::clicked, this, &TSIJ1Page::MdmRdBtnClick);
    connect(MdmWriteBtn, &QPushButton::clicked, this, &TSIJ1Page::MdmWriteBtnClick);
    m->addWidget(MdmRdBtn, 1, 1);
    m->addWidget(MdmWriteBtn, 1, 2);
    v->addWidget(modem);
    v->addStretch(1);
    return w;
}

QWidget* TSIJ1Page::buildQuickSheet() {
    // SIJTabSheet is kept so fastCallLoop can bring this tab forward during the quick read.
    SIJTabSheet = new QWidget(SIJ_PageControl);
    SIJTabSheet->setObjectName("SIJTabSheet");
    auto* v = new QVBoxLayout(SIJTabSheet);
    SijAirState = new TRadioGroup(QString("空调自动切换状况"), SIJTabSheet);
    SijAirState->setObjectName("SijAirState");
    SijAirState->SetItems({QString("两个空调都正常"), QString("空调1不正常"), QString("空调2不正常"),
                           QString("空调1,2都不正常")});
    v->addWidget(SijAirState);
    BitBtn1 = new CheckToolButton(SIJTabSheet);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setText(QString("快读数据"));
    // BitBtn1 is created hidden; a click on it runs the same quick-read loop as FastCallBtn.
    BitBtn1->setVisible(false);
    connect(BitBtn1, &CheckToolButton::Click, this, &TSIJ1Page::BitBtn1Click);
    v->addWidget(BitBtn1);
    v->addStretch(1);
    return SIJTabSheet;
}

// The three grids in the order the shared handlers take them: analog, digital, relays.
VotView TSIJ1Page::view() const {
    return {StringGrid9, StringGrid8, StringGrid1};
}

QWidget* TSIJ1Page::WEFPageControl(const char* name) const {
    // Null when the WEF page is not built or has no child of that name; callers then skip the
    // copy.
    TPage* wef = Main().Page("TabSheetWEF");
    return wef ? wef->findChild<QWidget*>(QString::fromUtf8(name)) : nullptr;
}

void TSIJ1Page::StopLoops() {
    // Releases every loop button of the page.
    SetButtonDown(SijSamplesBtn, false);
    SetButtonDown(FastCallBtn, false);
    SetButtonDown(BitBtn1, false);
}

// ---- page shown ---------------------------------------------------------------------------

void TSIJ1Page::TabSheet28Show() {
    // VOT1Device may be absent; the mode is set anyway.
    if (VOT1Device) VOT1Device->SetVersion(SijProtocolVersion);
    Main().VotMode = SijMode;
    for (int i = 0; i < TVotHandlers::AnalogRows; ++i)
        StringGrid9->SetCell(0, i + 1, QString("通道") + QString::number(i));
    StringGrid9->SetCell(1, 0, QString("量化值"));
    StringGrid9->SetCell(2, 0, QString("告警"));
    for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
        StringGrid8->SetCell(0, i + 1, QString("通道") + QString::number(i + DVVOT13::FirstSwitchChannel));
    StringGrid8->SetCell(1, 0, QString("状态"));
    StringGrid8->SetCell(2, 0, QString("告警"));
    // Relays are numbered from 1 in the label, with their channel counted from
    // DVVOT13::FirstRelayChannel; row i is relay i + 1.
    for (int i = 0; i < TVotHandlers::Relays; ++i)
        StringGrid1->SetCell(0, i,
                             QString("继电器") + QString::number(i + 1) + QString("(通道") +
                                 QString::number(i + DVVOT13::FirstRelayChannel) + ")");
}

// ---- loops --------------------------------------------------------------------------------

namespace {

// The one-shot commands' own check before a loop starts: silent while busy,
// one refusal box when the device object is missing.
bool LoopMayStart(TMainForm& form, QObject* button, DVVOT13* device) {
    // The command object serves only for its Ready check and ends with this call.
    DeviceCommand check(form, button, device);
    return check.Ready();
}

} // namespace

void TSIJ1Page::SijSamplesBtnClick() {
    // A refusal releases the toggle, so the button does not stay down without a loop.
    if (!LoopMayStart(Main(), SijSamplesBtn, VOT13Device)) {
        SijSamplesBtn->SetDown(false);
        return;
    }
    PollingLoop loop;
    loop.button = SijSamplesBtn;
    loop.begin = [this](CommBracket& b) {
        return BeginDeviceBracket(Main(), b, SijSamplesBtn, VOT13Device, BracketKind::Full, {});
    };
    // The SIJ-1's own grids, whatever page shows meanwhile.
    loop.pass = [this] { handlers_.SamplePass(SijMode, view(), SijSamplesBtn); };
    Main().RunPollingLoop(loop);
}

void TSIJ1Page::FastCallBtnClick() {
    fastCallLoop(FastCallBtn);
}

void TSIJ1Page::BitBtn1Click() {
    fastCallLoop(BitBtn1);
}

void TSIJ1Page::fastCallLoop(CheckToolButton* button) {
    if (!button->Down()) return; // this click released a running loop
    if (!LoopMayStart(Main(), button, VOT13Device)) {
        button->SetDown(false);
        return;
    }
    if (Main().VotMode != SijMode) {
        // The quick read is the SIJ-1's alone.
        VOT13Device->SetError(err::NotSupported);
        button->SetDown(false);
        return;
    }
    // The tab shown before is restored after RunPollingLoop returns.
    QWidget* earlier = SIJ_PageControl->currentWidget();
    SIJ_PageControl->setCurrentWidget(SIJTabSheet);
    PollingLoop loop;
    loop.button = button;
    loop.begin = [this, button](CommBracket& b) {
        return BeginDeviceBracket(Main(), b, button, VOT13Device, BracketKind::Full, {});
    };
    loop.pass = [this, button] { fastPass(button); };
    Main().RunPollingLoop(loop);
    SIJ_PageControl->setCurrentWidget(earlier);
}

void TSIJ1Page::fastPass(CheckToolButton* button) {
    DVVOT13* device = VOT13Device;
    // watch tells a stop by the reset item and a lost link apart from a plain device failure in
    // this pass.
    const PassWatch watch(Main());
    Main().CountRead();
    Main().ShowProgress("正在采集全部数据...");
    const bool ok = device->FastCall();
    // Such a stop is not counted as an outcome.
    if (!ok && watch.Stopped()) return; // the reset item: not the device's failure
    Main().CountOutcome(ok);
    if (ok) {
        TVotHandlers::ShowAnalog(view(), *device);
        TVotHandlers::ShowSwitches(view(), *device);
        // The air state comes from one switch record: status 2 selects 空调2不正常, status 4 or more
        // clears the selection.
        const int state = device->GetSwitchRecord(DVVOT13::AirStateRecord)->status;
        SijAirState->SetItemIndex(state < AirStates ? state : -1);
    } else if (watch.LinkLost()) {
        // Nothing will answer: the loop's end names the lost link, no box
        // asks whether to go on.
        button->SetDown(false);
        return;
    } else if (ui::dialogs().messageBox("采集全部数据不成功\r错误信息:\r" +
                                            watch.ErrorText(device).toStdString(),
                                        "错误信息", ui::MB_OKCANCEL | ui::MB_ICONERROR) != ui::IDOK) {
        button->SetDown(false);
        return;
    }
    // Lets the window handle pending events between passes.
    ProcessMessages();
}

// ---- single operations --------------------------------------------------------------------

void TSIJ1Page::ReadVerBtnClick() {
    DeviceCommand cmd(Main(), ReadVerBtn, VOT13Device);
    cmd.InitError({});
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    if (!device.ReadProtocolVersion()) {
        cmd.Fail(QString("取协议版本号不成功:\r"));
        return;
    }
    Main().ShowStatus("操作成功", StatusKind::Success);
    const unsigned v = device.GetVer();
    // The version byte splits into nibbles: 0x21 reads 2.1, 0x3A reads 3.10.
    const QString text = QString::number(v >> 4) + "." + QString::number(v & 15);
    SijVersionBox->setText(text);
    // The WEF page's version box gets the same text when that page exists.
    if (QWidget* box = WEFPageControl("VersionBox")) box->setProperty("text", text);
}

void TSIJ1Page::DeviceBtnClick() {
    DeviceCommand cmd(Main(), DeviceBtn, VOT13Device);
    cmd.InitError({});
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    std::uint8_t info[MakerInfoBytes] = {};
    if (!device.ReadMakerInfo(info, sizeof info)) {
        cmd.Fail(QString("取厂家信息不成功:\r"));
        return;
    }
    // The fields are cut at fixed offsets and turned into text by DeviceFieldToText; the software
    // version is two decimal bytes, e.g. 1 and 5 give 1.5.
    SijSamplerName->setText(DeviceFieldToText(info, SamplerNameBytes));
    SijSoftVersion->setText(QString::number(info[SoftMajorByte]) + "." +
                            QString::number(info[SoftMinorByte]));
    SijCompanyName->setText(DeviceFieldToText(info + CompanyNameFirst, CompanyNameBytes));
    Main().ShowStatus("操作成功", StatusKind::Success);
}

void TSIJ1Page::modemAddressing(std::optional<WEFUnitAddressing>& unit) {
    // The SIJ-1 is no BAT board: its CID1 is 0x41 at VER 0, else 0x90. Its own
    // VER and CID1 come back after the command.
    if (WEF1Device) unit.emplace(*VOT13Device, WEF1Device->GetVer(), wefkind::VOT);
}

void TSIJ1Page::MdmRdBtnClick() {
    DeviceCommand cmd(Main(), MdmRdBtn, VOT13Device);
    cmd.InitError({});
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    std::optional<WEFUnitAddressing> unit;
    modemAddressing(unit);
    // Zeroed before the read; byte 0 is the flag and bytes 1 to 119 hold the number.
    char buffer[ModemBufferSize] = {};
    if (!device.ReadModemInfo(buffer, sizeof buffer)) {
        cmd.Fail(QString("读MODEM信息不成功:\r"));
        return;
    }
    Main().ShowStatus("操作成功", StatusKind::Success);
    const QString telNo = DeviceFieldToText(buffer + 1, sizeof buffer - 1);
    // Flag 0 ticks 禁止上报; any other value leaves it unticked.
    const bool reportOff = static_cast<std::uint8_t>(buffer[0]) == ModemReportOff;
    SijTelNoBox->setText(telNo);
    SijModemCheckFlg->setChecked(reportOff);
    // The WEF page's modem controls get the same number and flag when that page exists.
    if (QWidget* box = WEFPageControl("TelNoBox")) box->setProperty("text", telNo);
    if (QWidget* flag = WEFPageControl("ModemCheckFlg")) flag->setProperty("checked", reportOff);
}

void TSIJ1Page::MdmWriteBtnClick() {
    DeviceCommand cmd(Main(), MdmWriteBtn, VOT13Device);
    cmd.InitError({});
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    std::optional<WEFUnitAddressing> unit;
    modemAddressing(unit);
    // A read followed by a write keeps flags 0 and 1 as they were; any other flag read back is
    // written as 1.
    const std::uint8_t flag = SijModemCheckFlg->isChecked() ? ModemReportOff : ModemReportOn;
    // The number is sent as GB18030 bytes with an explicit length and no terminator.
    const QByteArray text = TextToGb18030(SijTelNoBox->text());
    if (!device.WriteModemInfo(flag,
                               std::string_view(text.constData(), static_cast<std::size_t>(text.size())))) {
        cmd.Fail(QString("设置MODEM信息不成功:\r"));
        return;
    }
    Main().ShowStatus("操作成功", StatusKind::Success);
}

void TSIJ1Page::ResetBtnClick() {
    DeviceCommand cmd(Main(), ResetBtn, VOT13Device);
    cmd.InitError({});
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    cmd.Outcome(device.Reset(), "操作成功", QString("采集器复位不成功:\r"));
}

void TSIJ1Page::DecAddrClick() {
    // The address search goes through WEF1Device, not VOT13Device.
    DeviceCommand cmd(Main(), DecAddr, WEF1Device);
    cmd.InitError({});
    // Ready runs before the question, so no confirmation box appears when the command cannot run.
    if (!cmd.Ready()) return;
    if (ui::dialogs().messageBox(
            "请确认现在是否为点对点通讯？\r\r提示: 本功能只支持点对点通讯方式，\r即在通讯线上只"
            "连接了一块板卡或一个设备，\r否则请按取消。\r",
            "操作确认", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    if (!cmd.Begin()) return;
    const int a = WEF1Device->GetDeviceAddress();
    if (a < 0) {
        // Nothing could answer over a link that went: the loss is said,
        // not an address that was not found.
        cmd.FailSearch(QString("未查到设备(或板卡)地址!\r错误信息：\r") + cmd.ErrorText());
        return;
    }
    // The found address becomes the unit number in the main form.
    Main().UnitNoBox->setValue(a);
    Main().ShowStatus(QString("查到所连接的设备(或板卡)地址为:") + QString::number(a) +
                          QString("\r注意:地址要求设定在1--254之间。"),
                      StatusKind::SuccessBox);
}

void TSIJ1Page::AlrmStatusClick() {
    DeviceCommand cmd(Main(), AlrmStatus, VOT13Device);
    cmd.InitError({});
    // Outside SIJ-1 mode the click returns with no box and no device call.
    if (!cmd.Ready() || Main().VotMode != SijMode) return;
    if (!cmd.Begin()) return;
    DVVOT13& device = *VOT13Device;
    // The lamps are set on the SIJ-1's own grids; a failure ends in an error box.
    if (!TVotHandlers::AlarmLamps(view(), device, true, true))
        cmd.FailBox("取告警状态不成功\r错误信息:\r", "错误信息");
}
