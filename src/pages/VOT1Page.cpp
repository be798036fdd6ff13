/*
 * Builds the VOT-1 tab: a tool bar of set-up, switch, analog and polling buttons, a version radio
 * beside a lamp legend, and grids for analog values, switch states and relay states. Single reads,
 * the relay popup menu and the set-up window go through the one TVotHandlers the main window
 * holds. The polling loop and the version choice stay on the page. Showing the tab applies the
 * radio's choice to the main window's VotMode and to the device's protocol version before the grid
 * titles are written.
 */
#include "pages/VOT1Page.h"

#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "app/ToolButtons.h"
#include "devices/VOT1.h"
#include "pages/VotHandlers.h"
#include "platform/ui_hooks.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TVOT1Page::TVOT1Page(TMainForm& main)
    : TPage(main, "TabSheetVOT", "VOT-1"), handlers_(TVotHandlers::Of(main)) {
    buildControls();
    // Modes 0 and 1 both map to VOT1Device in TVotHandlers::Device, so whichever version SoftVer
    // picks, reads and relay commands land in this tab's three grids.
    handlers_.Bind(0, {StringGrid5, StringGrid6, StringGrid4});
    handlers_.Bind(1, {StringGrid5, StringGrid6, StringGrid4});
}

void RegisterVOT1Page() {
    RegisterPage("TabSheetVOT", {.place = 6, .shown = false}, [](TMainForm& m) { return new TVOT1Page(m); });
}

void TVOT1Page::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    VOTToolBar = new QToolBar(this);
    VOTToolBar->setObjectName("VOTToolBar");
    VOTToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each button gets its object name, text-only style and hint, and is appended to the bar, so
    // the bar shows the buttons in the order they are created below.
    auto add = [this](QToolButton* b, const char* name, const char* caption, const char* hint) {
        b->setObjectName(name);
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        SetButtonHint(b, QString::fromUtf8(hint));
        VOTToolBar->addWidget(b);
    };
    VOT1SetBtn = new QToolButton(VOTToolBar);
    add(VOT1SetBtn, "VOT1SetBtn", "设置调试", "对VOT-1参数设置|此操作需将JP1跳线跳至DEBUG位置");
    connect(VOT1SetBtn, &QToolButton::clicked, this, [this] { handlers_.VOT1SetBtnClick(); });
    VOT1SwitchBtn = new QToolButton(VOTToolBar);
    add(VOT1SwitchBtn, "VOT1SwitchBtn", "开关量", "开关量|调VOT-1开关量和继电器状态");
    connect(VOT1SwitchBtn, &QToolButton::clicked, this,
            [this] { handlers_.VOT1SwitchBtnClick(VOT1SwitchBtn); });
    VOT1AnalogBtn = new QToolButton(VOTToolBar);
    add(VOT1AnalogBtn, "VOT1AnalogBtn", "模拟量", "模拟量|调VOT-1模拟量化数据");
    connect(VOT1AnalogBtn, &QToolButton::clicked, this,
            [this] { handlers_.VOT1AnalogBtnClick(VOT1AnalogBtn); });
    // This checkable button starts the polling loop and is the page's LoopButton; SamplePass stops
    // the loop by releasing it.
    VOTSampleBtn = new CheckToolButton(VOTToolBar);
    add(VOTSampleBtn, "VOTSampleBtn", "轮询数据", "轮询采集数据|轮询采集VOT-1量化数据和开关量及继电器状态");
    connect(VOTSampleBtn, &CheckToolButton::Click, this, &TVOT1Page::VOTSampleBtnClick);
    layout->addWidget(VOTToolBar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;

    VOT_PageControl = new QTabWidget(this);
    VOT_PageControl->setObjectName("VOT_PageControl");
    auto* versionPage = new QWidget(VOT_PageControl);
    auto* versionLayout = new QVBoxLayout(versionPage);
    SoftVer = new TRadioGroup(QString::fromUtf8("VOT软件版本"), versionPage);
    SoftVer->setObjectName("SoftVer");
    SoftVer->SetItems({"Ver 1.0", "Ver 2.0"});
    // Item 1 at start: TabSheetVOTShow turns it into VotMode 1 and device version 2.
    SoftVer->SetItemIndex(1);
    connect(SoftVer, &TRadioGroup::Click, this, &TVOT1Page::SoftVerClick);
    versionLayout->addWidget(SoftVer);
    auto* note =
        new QLabel(QString::fromUtf8("对继电器输出控制操作请在继电器状态窗口内按鼠标右键 ↓"), versionPage);
    note->setWordWrap(true);
    versionLayout->addWidget(note);
    versionLayout->addStretch(1);
    VOT_PageControl->addTab(versionPage, QString::fromUtf8("版本"));
    LampLegend = new QListWidget(VOT_PageControl);
    LampLegend->setObjectName("LampLegend");
    FillVotLampLegend(LampLegend, Main().ImageList2);
    VOT_PageControl->addTab(LampLegend, QString::fromUtf8("指示灯含义"));
    left->addWidget(VOT_PageControl, 1);

    auto grid = [this](const char* name, const char* group, int rows, int fixedRows, QBoxLayout* into) {
        return AddVotGrid(this, name, group, rows, fixedRows, into);
    };
    // The relay grid has no title row, so grid row i is relay i+1; StringGrid4MouseDown and
    // VOT1Out1Click depend on that. The analog and switch grids get one fixed title row above
    // their channels.
    StringGrid4 = grid("StringGrid4", "继电器状态", TVotHandlers::Relays, 0, left);
    body->addLayout(left, 1);
    StringGrid5 = grid("StringGrid5", "模拟量数据", TVotHandlers::AnalogRows + 1, 1, body);
    StringGrid6 = grid("StringGrid6", "数字量数据", TVotHandlers::SwitchRows + 1, 1, body);
    layout->addLayout(body, 1);

    // These are the shared handlers' menu and actions, not new ones; their triggered signals were
    // already connected to VOT1Out1Click when the handlers were built.
    VOTControlMenu = handlers_.VOTControlMenu;
    VOT1Out1 = handlers_.VOT1Out1;
    VOT1Out0 = handlers_.VOT1Out0;
    VOT1OutPulse = handlers_.VOT1OutPulse;
    StringGrid4->SetPopupMenu(VOTControlMenu);
    // A right click first selects the relay row under the mouse, so the menu command acts on that
    // relay.
    connect(StringGrid4, &TStringGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int, int y) {
                handlers_.StringGrid4MouseDown(StringGrid4, button, y);
            });
}

QAbstractButton* TVOT1Page::LoopButton() const {
    return VOTSampleBtn;
}

void TVOT1Page::setTitles() {
    StringGrid5->SetCell(1, 0, QString::fromUtf8("量化值"));
    // Analog channels are titled from 0 and switch channels from 9. Relay row i reads relay i+1 on
    // channel i+19, e.g. row 0 is "继电器1(通道19)".
    for (int i = 0; i < TVotHandlers::AnalogRows; ++i)
        StringGrid5->SetCell(0, i + 1, QString::fromUtf8("通道") + QString::number(i));
    StringGrid6->SetCell(1, 0, QString::fromUtf8("状态"));
    for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
        StringGrid6->SetCell(0, i + 1, QString::fromUtf8("通道") + QString::number(i + 9));
    for (int i = 0; i < TVotHandlers::Relays; ++i)
        StringGrid4->SetCell(0, i,
                             QString::fromUtf8("继电器") + QString::number(i + 1) +
                                 QString::fromUtf8("(通道") + QString::number(i + 19) + ")");
}

void TVOT1Page::TabSheetVOTShow() {
    // The radio decides: the mode and the device's protocol version follow
    // it (item 1 at start), so they never disagree after a return to the tab.
    const int item = SoftVer->ItemIndex() == 0 ? 0 : 1;
    Main().VotMode = item;
    if (VOT1Device) VOT1Device->SetVersion(item + 1);
    setTitles();
}

void TVOT1Page::SoftVerClick() {
    const int item = SoftVer->ItemIndex();
    // Unlike showing the tab, a click with no item checked changes neither the mode nor the
    // version.
    if (item < 0) return;
    // The mode follows the radio all the same, so the two never disagree.
    DevicePresent(Main(), VOT1Device);
    if (VOT1Device) VOT1Device->SetVersion(item + 1);
    Main().VotMode = item;
}

void TVOT1Page::VOTSampleBtnClick() {
    // While another exchange holds the line, the button springs back up and no loop starts.
    if (CommBusy) {
        VOTSampleBtn->SetDown(false);
        return;
    }
    // The mode is captured once, so a version change during the loop does not switch the device or
    // the grids of passes already scheduled.
    const int mode = Main().VotMode;
    PollingLoop loop;
    loop.button = VOTSampleBtn;
    loop.begin = [this, mode](CommBracket& b) {
        return BeginDeviceBracket(Main(), b, VOTSampleBtn, TVotHandlers::Device(mode), BracketKind::Full, {});
    };
    loop.pass = [this, mode] { samplePass(mode); };
    Main().RunPollingLoop(loop);
}

void TVOT1Page::samplePass(int mode) {
    // The tab's own grids, whatever mode the loop runs in.
    handlers_.SamplePass(mode, {StringGrid5, StringGrid6, StringGrid4}, VOTSampleBtn);
}
