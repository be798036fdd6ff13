/*
 * Builds the WEF page and carries its board-level operations. The page has a toolbar, a left panel
 * and a right column. The left panel holds the board-kind radio group and the list of found
 * boards. The right column holds the tab sheets above a client area. The client area stacks the
 * analog grid, the switch grid, the NYB panel and the IO page control, and the chosen kind decides
 * which of them is visible. The WEF1 device keeps the board list and the current board. The kind
 * radio group, the list selection and the main window's address box are brought in line with it,
 * mostly through WEFBoardTypeClick. Scans fill the list through ScanBoard, and runs read or write
 * every channel of the board found at the boxed address. Grid edits go straight into the current
 * board's channel records. Type and subtype cells are chosen from a drop-down whose cell and board
 * are remembered until the choice comes back.
 */
#include "pages/WEFPage.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/CollectorPages.h"
#include "pages/WEFIOPanel.h"
#include "pages/WEFNybPanel.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int AnalogColumns = 10;
// Holds the title row plus 30 channel rows, matching the labels TabSheetWEFShow writes: 25
// batteries, analog 26 to 29, and the total voltage in row 30.
constexpr int AnalogStoredRows = 31;
constexpr int SwitchColumns = 4;
// The stored switch rows. WEFBoardTypeClick later sets the row count to the board's channels plus
// one.
constexpr int SwitchStoredRows = 38;
// Idle steps of the scans: the information read, the bus scan, the runs
// over every channel.
constexpr int InfoReadIdleTicks = 20;
constexpr int BusScanIdleTicks = 5;
constexpr int BoardIdleTicks = 50;
// The two cid1 values a scan tries in turn. 0x46 is also the BAT board's cid1 outside WEFVer0.
constexpr std::uint8_t ScanCid1 = 0x90;
constexpr std::uint8_t ScanCid1BAT = 0x46;
constexpr unsigned WritePauseMs = 1000; // between two channels of "全部刷新"
// The highest address a bus scan may end on. An end above it scans nothing.
constexpr int LastAddress = 255;

// Column 3, the subtype column, has an empty title because it is kept nearly hidden.
const char* const AnalogTitles[AnalogColumns] = {"通道号", "状态", "量化数据", "",         "X1",
                                                 "Y1",     "X2",   "Y2",       "告警上限", "告警下限"};
const char* const SwitchTitles[SwitchColumns] = {"通道号", "通道状态", "采集数据", "通道属性"};
const char* const BoardListColumns[] = {"板卡类型", "地址",   "WatchDog", "EPROM",
                                        "时钟状态", "0V基准", "正基准",   "负基准"};
// The widths the columns are given; a title that needs more gets more.
const std::vector<int> BoardListWidths = {60, 38, 60, 60, 60, 60, 60, 60};

// The kinds shown in the analog grid. CPUA, VOT and NYB belong to neither group and get no channel
// grid.
bool IsAnalogKind(int kind) {
    return kind == wefkind::AI || kind == wefkind::BAT || kind == wefkind::IO;
}

bool IsSwitchKind(int kind) {
    return kind == wefkind::DI || kind == wefkind::DO;
}

// The main window's animation may be absent. It is shown only while a channel run reads or writes.
void ShowAnimation(TMainForm& main, bool on) {
    if (main.AnimateCopy) main.AnimateCopy->setVisible(on);
}

} // namespace

// ---------------------------------------------------------------------------
// The page and its controls

TWEFPage::TWEFPage(TMainForm& main) : TPage(main, "TabSheetWEF", "WEF") {
    // The controls are built first, and only then is the address question hooked into the main
    // window's bracket.
    buildControls();
    // The main window's bracket asks this before it opens the channel; the
    // question needs only the window and the unit, so it outlives no page.
    main.SetBracketBeforeOpen([&main](SampleBase* device) { return ConfirmBoardAddress(main, device); });
}

bool TWEFPage::ConfirmBoardAddress(TMainForm& main, SampleBase* device) {
    // Only the WEF unit's current board: its address came from a scan, so
    // an address box that differs is either a new address for the board or a
    // slip of the user's.
    if (!WEF1Device || device != WEF1Device->GetCurrentBoard()) return true;
    const int boardAddress = device->GetAddress();
    // A board with a negative address, or one whose address equals the box, goes ahead without a
    // question.
    if (boardAddress < 0 || boardAddress == main.UnitNoBox->value()) return true;
    const int answer = MessageBox("您选择的地址与当前板卡地址不同，\r是否修改当前板卡地址？", "操作提示",
                                  ui::MB_YESNO | ui::MB_ICONQUESTION);
    // Yes keeps the box's address and lets the operation go on. No puts the board's address back
    // and refuses it. For example, with the board at 5 and the box at 7, No sets the box to 5 and
    // returns false.
    if (answer == ui::IDYES) return true;
    main.UnitNoBox->setValue(boardAddress);
    return false;
}

// The check button that the main window's polling loop holds down while it runs.
QAbstractButton* TWEFPage::LoopButton() const {
    return WEFSample;
}

void TWEFPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WEFToolBar = new QToolBar(this);
    WEFToolBar->setObjectName("WEFToolBar");
    WEFToolBar->setIconSize(QSize(55, 51));
    layout->addWidget(WEFToolBar);
    WEFReadCfgBtn = AddToolButton(WEFToolBar, "WEFReadCfgBtn", "读取配置", "读取所有通道配置数据");
    GetAddrBtn = AddToolButton(WEFToolBar, "GetAddrBtn", "本机地址", "查所连设备地址(点对点通讯)");
    // The sample button is a check button, and its Click signal starts and stops the polling loop.
    WEFSample = static_cast<CheckToolButton*>(
        AddToolButton(WEFToolBar, "WEFSample", "采集数据", "采集当前板卡的数据", true));
    WEFHisData = AddToolButton(WEFToolBar, "WEFHisData", "历史数据", "显示某通道的历史数据");
    WEFRefurbishAll = AddToolButton(WEFToolBar, "WEFRefurbishAll", "全部刷新", "所有通道配置全部刷新");
    WEFSaveConfig = AddToolButton(WEFToolBar, "WEFSaveConfig", "配置存盘", "将配置数据保存到磁盘文件中");
    WEFLoadConfig = AddToolButton(WEFToolBar, "WEFLoadConfig", "恢复配置", "恢复磁盘文件中的配置数据");
    // WEFControl is connected in buildClient, once the IO page control it drives exists.
    WEFControl = static_cast<CheckToolButton*>(
        AddToolButton(WEFToolBar, "WEFControl", "输出功能", "对IO板继电器和空调进行管理", true));
    connect(WEFReadCfgBtn, &QToolButton::clicked, this, &TWEFPage::WEFReadCfgBtnClick);
    connect(GetAddrBtn, &QToolButton::clicked, this, &TWEFPage::GetAddrBtnClick);
    connect(WEFSample, &CheckToolButton::Click, this, &TWEFPage::WEFSampleClick);
    connect(WEFHisData, &QToolButton::clicked, this, &TWEFPage::WEFHisDataClick);
    connect(WEFRefurbishAll, &QToolButton::clicked, this, &TWEFPage::WEFRefurbishAllClick);
    connect(WEFSaveConfig, &QToolButton::clicked, this, &TWEFPage::WEFSaveConfigClick);
    connect(WEFLoadConfig, &QToolButton::clicked, this, &TWEFPage::WEFLoadConfigClick);

    // The left panel is fixed at 200 pixels. The right column gives its stretch to the client area
    // under the tab sheets.
    auto* body = new QHBoxLayout;
    body->addWidget(buildLeftPanel());
    auto* right = new QVBoxLayout;
    right->addWidget(buildSheets());
    buildClient();
    right->addWidget(WEFClient, 1);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);
}

QWidget* TWEFPage::buildLeftPanel() {
    auto* panel = new QWidget(this);
    panel->setFixedWidth(200);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    WEFBoardType = new TRadioGroup(QString("板卡类型"), panel);
    WEFBoardType->setObjectName("WEFBoardType");
    WEFBoardType->SetColumns(2);
    QStringList items;
    // The items follow WEFBoardKinds in order, and each item's index is compared with the wefkind
    // values throughout this page.
    for (const WEFBoardKind& k : WEFBoardKinds)
        items << QString(k.radioItem);
    WEFBoardType->SetItems(items);
    // The BAT board is the unit's current board from the start.
    WEFBoardType->SetItemIndex(wefkind::BAT);
    connect(WEFBoardType, &TRadioGroup::Click, this, &TWEFPage::WEFBoardTypeClick);
    v->addWidget(WEFBoardType);

    auto* bar = new QToolBar(panel);
    bar->setObjectName("WEFBoardToolBar");
    WEFBoardInfoBtn = AddToolButton(bar, "WEFBoardInfoBtn", "单板信息", "读板卡信息|读当前地址下的板卡信息");
    WEFSearchBtn = static_cast<CheckToolButton*>(
        AddToolButton(bar, "WEFSearchBtn", "查找板卡", "查找板卡|查找总线上的所有板卡", true));
    connect(WEFBoardInfoBtn, &QToolButton::clicked, this, &TWEFPage::BoardInfoBtnClick);
    connect(WEFSearchBtn, &CheckToolButton::Click, this, &TWEFPage::BusCheckBtnClick);
    v->addWidget(bar);

    // One row per found board: its kind, its address, and one normal or abnormal column for each
    // information byte.
    WEFBoardList = new QTreeWidget(panel);
    WEFBoardList->setObjectName("WEFBoardList");
    WEFBoardList->setRootIsDecorated(false);
    WEFBoardList->setSelectionMode(QAbstractItemView::SingleSelection);
    WEFBoardList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const char* h : BoardListColumns)
        headers << QString(h);
    WEFBoardList->setHeaderLabels(headers);
    SetListColumnWidths(WEFBoardList, BoardListWidths);
    // A change of selection makes the selected board current through WEFBoardListChange. Code that
    // rebuilds or reselects the list blocks these signals.
    connect(WEFBoardList, &QTreeWidget::itemSelectionChanged, this, &TWEFPage::WEFBoardListChange);
    v->addWidget(WEFBoardList, 1);
    return panel;
}

QWidget* TWEFPage::buildSheets() {
    WEFPageControl = new QTabWidget(this);
    WEFPageControl->setObjectName("WEFPageControl");
    auto line = [](QWidget* parent, const char* name, const char* text) {
        auto* e = new QLineEdit(QString(text), parent);
        e->setObjectName(name);
        return e;
    };
    auto button = [](QWidget* parent, const char* name, const char* caption) {
        auto* b = new QPushButton(QString(caption), parent);
        b->setObjectName(name);
        return b;
    };

    auto* range = new QWidget;
    auto* rangeRow = new QHBoxLayout(range);
    rangeRow->addWidget(new QLabel(QString("查找板卡地址范围："), range));
    rangeRow->addWidget(new QLabel(QString("从"), range));
    // The default range, 0 to 255, covers every address up to LastAddress.
    WEFStartAddr = line(range, "WEFStartAddr", "0");
    rangeRow->addWidget(WEFStartAddr);
    rangeRow->addWidget(new QLabel(QString("到"), range));
    WEFEndAddr = line(range, "WEFEndAddr", "255");
    rangeRow->addWidget(WEFEndAddr);
    rangeRow->addStretch(1);
    WEFPageControl->addTab(range, QString("地址范围"));

    auto* info = new QWidget;
    auto* infoGrid = new QGridLayout(info);
    // Four rows within the sheet's 150 pixels, each edit at its full height.
    infoGrid->setContentsMargins(6, 3, 6, 3);
    infoGrid->setVerticalSpacing(3);
    infoGrid->addWidget(new QLabel(QString("采集器名称"), info), 0, 0);
    SamplerName = line(info, "SamplerName", "");
    infoGrid->addWidget(SamplerName, 0, 1);
    infoGrid->addWidget(new QLabel(QString("软件版本"), info), 1, 0);
    SoftVersion = line(info, "SoftVersion", "");
    infoGrid->addWidget(SoftVersion, 1, 1);
    infoGrid->addWidget(new QLabel(QString("厂家名称"), info), 2, 0);
    CompanyName = line(info, "CompanyName", "");
    infoGrid->addWidget(CompanyName, 2, 1);
    CompanyInfoBtn = button(info, "CompanyInfoBtn", "读取");
    infoGrid->addWidget(CompanyInfoBtn, 3, 1);
    auto* version = new QGroupBox(QString("协议版本"), info);
    auto* versionRow = new QHBoxLayout(version);
    VersionBox = line(version, "VersionBox", "");
    ReadSoftVerBtn = button(version, "ReadSoftVerBtn", "读取");
    versionRow->addWidget(VersionBox);
    versionRow->addWidget(ReadSoftVerBtn);
    // The protocol version group spans the grid's four rows in column 2.
    infoGrid->addWidget(version, 0, 2, 4, 1);
    WEFPageControl->addTab(info, QString("设备信息"));
    connect(CompanyInfoBtn, &QPushButton::clicked, this, &TWEFPage::CompanyInfoBtnClick);
    connect(ReadSoftVerBtn, &QPushButton::clicked, this, &TWEFPage::ReadSoftVerBtnClick);

    auto* remote = new QWidget;
    auto* remoteGrid = new QGridLayout(remote);
    WEFOutType = new TRadioGroup(QString("输出类型"), remote);
    WEFOutType->setObjectName("WEFOutType");
    WEFOutType->SetColumns(2);
    WEFOutType->SetItems(
        {QString("恒低电平"), QString("恒高电平"), QString("高电平脉冲"), QString("低电平脉冲")});
    WEFOutType->SetItemIndex(0);
    connect(WEFOutType, &TRadioGroup::Click, this, &TWEFPage::WEFOutTypeClick);
    remoteGrid->addWidget(WEFOutType, 0, 0, 2, 1);
    remoteGrid->addWidget(new QLabel(QString("脉冲宽度"), remote), 0, 1);
    PulseTime = new QSpinBox(remote);
    PulseTime->setObjectName("PulseTime");
    // The spin box covers exactly the widths the pulse byte can hold, at 10 ms per count.
    PulseTime->setRange(20, 2550);
    PulseTime->setSingleStep(10);
    PulseTime->setValue(1000);
    // Disabled until a pulse type is chosen, because the constant levels take no width.
    PulseTime->setEnabled(false);
    remoteGrid->addWidget(PulseTime, 0, 2);
    remoteGrid->addWidget(new QLabel("ms", remote), 0, 3);
    WEFControlBtn = button(remote, "WEFControlBtn", "控制");
    Button3 = button(remote, "Button3", "软件复位");
    Button3->setToolTip(QString("将模块系统软件复位"));
    remoteGrid->addWidget(WEFControlBtn, 1, 1);
    remoteGrid->addWidget(Button3, 1, 2);
    remoteGrid->addWidget(
        new QLabel(QString("只能对WEF的DI板13、14通道,IO板的14、15、16通道或DO板发控制命令"), remote), 2, 0,
        1, 4);
    WEFPageControl->addTab(remote, QString("遥控"));
    connect(WEFControlBtn, &QPushButton::clicked, this, &TWEFPage::WEFControlBtnClick);
    connect(Button3, &QPushButton::clicked, this, &TWEFPage::Button3Click);

    auto* battery = new QWidget;
    auto* batteryGrid = new QGridLayout(battery);
    batteryGrid->addWidget(new QLabel(QString("只能对CPU板或BAT板设置时间日期"), battery), 0, 0, 1, 3);
    // The default text is already in the format ClockBytes requires.
    WEFDataTime = line(battery, "WEFDataTime", "1999-03-31 12:00:00");
    WEF_LoadTime = button(battery, "WEF_LoadTime", "读取时间");
    WEF_SetTime = button(battery, "WEF_SetTime", "修改时间");
    batteryGrid->addWidget(WEFDataTime, 1, 0);
    batteryGrid->addWidget(WEF_LoadTime, 1, 1);
    batteryGrid->addWidget(WEF_SetTime, 1, 2);
    WEFPageControl->addTab(battery, QString("电池板"));
    connect(WEF_LoadTime, &QPushButton::clicked, this, &TWEFPage::WEF_LoadTimeClick);
    connect(WEF_SetTime, &QPushButton::clicked, this, &TWEFPage::WEF_SetTimeClick);

    ModemSheet = new QWidget;
    auto* modemRow = new QHBoxLayout(ModemSheet);
    auto* modem = new QGroupBox(QString("Modem设置"), ModemSheet);
    auto* modemGrid = new QGridLayout(modem);
    modemGrid->addWidget(new QLabel(QString("电话号码"), modem), 0, 0);
    TelNoBox = line(modem, "TelNoBox", "");
    modemGrid->addWidget(TelNoBox, 0, 1);
    ModemCheckFlg = new QCheckBox(QString("禁止上报"), modem);
    ModemCheckFlg->setObjectName("ModemCheckFlg");
    modemGrid->addWidget(ModemCheckFlg, 1, 0);
    ModemInfoRead = button(modem, "ModemInfoRead", "读取");
    ModemInfoSet = button(modem, "ModemInfoSet", "设置");
    modemGrid->addWidget(ModemInfoRead, 1, 1);
    modemGrid->addWidget(ModemInfoSet, 1, 2);
    modemRow->addWidget(modem);
    // The modem sheet is added but its tab is hidden. Its buttons are still connected for when it
    // is shown.
    const int modemTab = WEFPageControl->addTab(ModemSheet, "Modem");
    WEFPageControl->setTabVisible(modemTab, false);
    connect(ModemInfoRead, &QPushButton::clicked, this, &TWEFPage::ModemInfoReadClick);
    connect(ModemInfoSet, &QPushButton::clicked, this, &TWEFPage::ModemInfoSetClick);

    WEFPageControl->setMaximumHeight(150);
    return WEFPageControl;
}

// The four client widgets share one layout, and WEFBoardTypeClick shows at most one of them.
void TWEFPage::buildClient() {
    WEFClient = new QWidget(this);
    WEFClient->setObjectName("WEFClient");
    auto* v = new QVBoxLayout(WEFClient);
    v->setContentsMargins(0, 0, 0, 0);

    WEF_AnalogGrid = new TStringGrid(AnalogColumns, AnalogStoredRows, WEFClient);
    WEF_AnalogGrid->setObjectName("WEF_AnalogGrid");
    WEF_AnalogGrid->SetEditing(true);
    WEF_AnalogGrid->SetKeepCells(true);
    WEF_AnalogGrid->SetColWidth(3, 3); // the subtype column, nearly hidden
    v->addWidget(WEF_AnalogGrid, 1);

    WEF_SwitchGrid = new TStringGrid(SwitchColumns, SwitchStoredRows, WEFClient);
    WEF_SwitchGrid->setObjectName("WEF_SwitchGrid");
    WEF_SwitchGrid->SetEditing(true);
    WEF_SwitchGrid->SetKeepCells(true);
    const int widths[SwitchColumns] = {77, 84, 50, 100};
    for (int c = 0; c < SwitchColumns; ++c)
        WEF_SwitchGrid->SetColWidth(c, widths[c]);
    // The switch grid starts hidden while the analog grid shows, which matches the BAT kind chosen
    // at the start.
    WEF_SwitchGrid->hide();
    v->addWidget(WEF_SwitchGrid, 1);

    NybPanel = new WEFNybPanel(Main(), WEFClient);
    NybPanel->hide();
    v->addWidget(NybPanel, 1);

    // The IO page control works on both grids and on WEFControl through this host, not through the
    // page.
    IOPageControl =
        new WEFIOPageControl(WEFIOHost{&Main(), WEF_AnalogGrid, WEF_SwitchGrid, WEFControl}, WEFClient);
    IOPageControl->hide();
    v->addWidget(IOPageControl, 1);
    connect(WEFControl, &CheckToolButton::Click, IOPageControl, &WEFIOPageControl::WEFControlClick);

    // Both grids share the select handler, the list source and the choice handler. Each lambda
    // carries its own grid.
    for (TStringGrid* g : {WEF_AnalogGrid, WEF_SwitchGrid}) {
        connect(g, &TStringGrid::SelectCell, this,
                [this, g](int c, int r, bool& can) { WEF_AnalogGridSelectCell(g, c, r, can); });
        Main().ChannelGrids().JoinGrid(g, true);
        // Each grid's own list editor is the drop-down of type and subtype
        // texts; however the user starts to edit such a cell, it comes.
        g->CellList()->setObjectName("ExtraTypeBox");
        // The drop target is recorded only when there are texts to choose from. A cell with
        // nothing to choose therefore leaves the last remembered cell as it was.
        g->SetCellListSource([this, g](int c, int r) {
            const std::optional<TCellChoices> choices = typeChoices(g, c, r);
            if (choices && !choices->texts.isEmpty()) {
                dropRow_ = r;
                dropCol_ = c;
                dropGrid_ = g;
                dropBoard_ = currentBoard();
            }
            return choices;
        });
        connect(g, &TStringGrid::CellListChosen, this, [this, g](int c, int r, int, const QString& text) {
            // A choice is applied only when it comes from the cell that was remembered. A choice
            // from any other cell is ignored.
            if (g == dropGrid_ && c == dropCol_ && r == dropRow_) ExtraTypeBoxExit(text);
        });
    }
    connect(WEF_AnalogGrid, &TStringGrid::SetEditText, this, &TWEFPage::WEF_AnalogGridSetEditText);
    connect(WEF_SwitchGrid, &TStringGrid::SetEditText, this, &TWEFPage::WEF_SwitchGridSetEditText);
}

// The list editor of the grid whose list was last opened. Before any list is opened, it is the
// analog grid's.
QComboBox* TWEFPage::ExtraTypeBox() const {
    TStringGrid* grid = dropGrid_ ? dropGrid_ : WEF_AnalogGrid;
    return grid->CellList();
}

// With no WEF unit there is no current board, and every caller then stops.
WEF_CPUABoard* TWEFPage::currentBoard() const {
    return WEF1Device ? WEF1Device->GetCurrentBoard() : nullptr;
}

ChannelGridTarget TWEFPage::GridTarget(TStringGrid* grid) {
    ChannelGridTarget t = WEFBoardGridTarget(grid, currentBoard());
    // Redraws a cell by running the select handler with CanSelect false, so no list opens.
    t.refreshCell = [this, grid](int c, int r) { WEF_AnalogGridSelectCell(grid, c, r, false); };
    // "控制输出" on the output rows of the kind chosen: every DO row, DI
    // rows 13 and 14, IO rows 14 to 16.
    const int kind = WEFBoardType->ItemIndex();
    const int top = grid->Selection().Top;
    t.controlOutput = (kind == wefkind::DO) ||
                      (kind == wefkind::DI && grid == WEF_SwitchGrid && OutputAllowed(kind, top - 1)) ||
                      (kind == wefkind::IO && grid == WEF_AnalogGrid && OutputAllowed(kind, top - 1));
    t.controlOutputClick = [this] { WEFControlBtnClick(); };
    return t;
}

TStringGrid* TWEFPage::RefurbishGrid() {
    WEF_CPUABoard* board = currentBoard();
    return board && IsSwitchKind(board->GetKind()) ? WEF_SwitchGrid : WEF_AnalogGrid;
}

// The channel c is zero-based. DO allows any non-negative c, so the title row (c = -1) is refused.
// DI allows c from 12, which is grid rows 13 and 14.
bool TWEFPage::OutputAllowed(int kind, int c) {
    switch (kind) {
    case wefkind::DO:
        return c >= 0;
    case wefkind::DI:
        return c >= 12;
    case wefkind::IO:
        // Channel 12 is the frequency input; the outputs are 13 to 15.
        return c >= WEF_IOBoard::FirstOutput;
    default:
        return false;
    }
}

// Writes the titles and the 30 row labels. WEFBoardTypeClick later relabels the rows for the
// chosen kind and trims the row count.
void TWEFPage::TabSheetWEFShow() {
    for (int c = 0; c < AnalogColumns; ++c)
        WEF_AnalogGrid->SetCell(c, 0, QString(AnalogTitles[c]));
    for (int r = 1; r <= 25; ++r)
        WEF_AnalogGrid->SetCell(0, r, QString::number(r) + QString("#电池"));
    const char* const last[] = {"模拟量26", "模拟量27", "模拟量28", "模拟量29", "电池总电压"};
    for (int i = 0; i < 5; ++i)
        WEF_AnalogGrid->SetCell(0, 26 + i, QString(last[i]));
    for (int c = 0; c < SwitchColumns; ++c)
        WEF_SwitchGrid->SetCell(c, 0, QString(SwitchTitles[c]));
}

// ---------------------------------------------------------------------------
// The found boards

void TWEFPage::addBoardItem(WEF_CPUABoard* board) {
    auto* item = new QTreeWidgetItem(WEFBoardList);
    item->setText(0, QString::fromStdString(board->GetTypeName()));
    item->setText(1, QString::number(board->GetAddress()));
    // An information byte of 0 shows as normal, and any other value shows as abnormal.
    for (int i = 0; i < WEFBoardInfo::Count; ++i)
        item->setText(2 + i, board->GetInfoByte(i) == 0 ? QString("正常") : QString("异常"));
}

void TWEFPage::rebuildBoardList() {
    // Signals are blocked so that clearing and refilling the list does not run WEFBoardListChange
    // and change the current board.
    const QSignalBlocker block(WEFBoardList);
    WEFBoardList->clear();
    const auto& list = WEF1Device->GetBoardList();
    // Null entries in the device's list get no row.
    for (int i = 0; i < WEF1Device->GetBoardCount(); ++i)
        if (list[static_cast<std::size_t>(i)]) addBoardItem(list[static_cast<std::size_t>(i)]);
}

// Brings the list selection onto the current board. Nothing happens when no row is selected, or
// when the selected row already holds the current board.
void TWEFPage::syncListSelection() {
    const QList<QTreeWidgetItem*> selected = WEFBoardList->selectedItems();
    if (selected.isEmpty()) return;
    const int index = WEFBoardList->indexOfTopLevelItem(selected.front());
    const auto& list = WEF1Device->GetBoardList();
    WEF_CPUABoard* board = currentBoard();
    if (index < 0 || index >= WEF1Device->GetBoardCount() || list[static_cast<std::size_t>(index)] == board)
        return;
    for (int j = 0; j < WEF1Device->GetBoardCount() && j < WEFBoardList->topLevelItemCount(); ++j)
        if (list[static_cast<std::size_t>(j)] == board) {
            // Blocked, so moving the selection does not run WEFBoardListChange again.
            const QSignalBlocker block(WEFBoardList);
            WEFBoardList->setCurrentItem(WEFBoardList->topLevelItem(j));
            return;
        }
}

bool TWEFPage::ReadWefBoardInfo(int address, int idleTicks) {
    WEF_CPUABoard* board = currentBoard();
    const bool bat = board && board->GetKind() == wefkind::BAT;
    // The current board's cid1 is tried first. A current BAT board is tried with 0x46 and then
    // 0x90; any other board with 0x90 and then 0x46. The loop stops at the first answer.
    const std::uint8_t order[2] = {bat ? ScanCid1BAT : ScanCid1, bat ? ScanCid1 : ScanCid1BAT};
    bool found = false;
    for (std::uint8_t cid1 : order)
        if ((found = WEF1Device->ScanBoard(address, idleTicks, cid1, false))) break;
    if (!found) return false;
    const int kind = WEF1Device->GetScannedKind();
    // A scanned kind outside CPUA to IO leaves the radio group as it was.
    if (kind >= wefkind::CPUA && kind <= wefkind::IO) WEFBoardType->SetItemIndex(kind);
    rebuildBoardList();
    return true;
}

void TWEFPage::BoardInfoBtnClick() {
    bool ok = false;
    {
        DeviceCommand cmd(Main(), WEFBoardInfoBtn, WEF1Device);
        if (!cmd.Begin()) return;
        ok = ReadWefBoardInfo(Main().UnitNoBox->value(), InfoReadIdleTicks);
        if (ok) {
            const int k = WEFBoardType->ItemIndex();
            Main().ShowStatus(QString("当前地址") + QString::number(Main().UnitNoBox->value()) +
                                  QString("的板卡为") + WEFBoardType->Items().value(k) + QString("板"),
                              StatusKind::SuccessBox);
            WEFBoardType->SetItemIndex(k);
            // The fixed board for the kind read becomes current. When no fixed board exists, the
            // current board is kept.
            if (WEF_CPUABoard* fixed = WEF1Device->GetFixedBoard(k)) WEF1Device->SetCurrentBoard(fixed);
        } else {
            cmd.Fail(QString("取单板信息不成功\r错误信息:\r"));
        }
    }
    if (ok) CompanyInfoBtnClick();
}

void TWEFPage::setScanCaption(const char* caption) {
    WEFSearchBtn->setText(QString(caption));
}

void TWEFPage::BusCheckBtnClick() {
    // A second click while the scan runs has released the button: the scan
    // ends before its next address.
    if (scanning_) return;
    DeviceCommand cmd(Main(), WEFSearchBtn, WEF1Device);
    // A busy line, a click that left the button up, or a unit that is not ready each end the scan
    // with the button released.
    if (CommBusy || !WEFSearchBtn->Down() || !cmd.Ready()) {
        WEFSearchBtn->SetDown(false);
        return;
    }
    // Asks for confirmation only when there are boards to lose. With none, the scan starts without
    // asking.
    if (WEF1Device->GetBoardCount() > 0 &&
        MessageBox("执行此操作将清除当前板卡列表，\r所有未保存的配置数据将会丢失，\r你确认执行此操作吗？",
                   "操作确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) {
        WEFSearchBtn->SetDown(false);
        return;
    }
    scanning_ = true;
    setScanCaption("停止");
    // Lets the new "停止" caption show before the scan takes the thread.
    ProcessMessages();
    // Clears the device's boards before the first probe, so the list holds only what this scan
    // finds.
    WEF1Device->ResetBoards();
    // A negative start is scanned from 0.
    const int start = std::max(0, LenientInt(WEFStartAddr->text().toStdString()));
    // For example, start 10 with end 5, or any end above 255, scans no address and shows no
    // message.
    const int end = LenientInt(WEFEndAddr->text().toStdString());
    {
        const QSignalBlocker block(WEFBoardList);
        WEFBoardList->clear();
    }
    CommBracket& bracket = cmd.Bracket();
    if (cmd.Begin() && end >= start && end <= LastAddress) {
        // The port this bracket opened, not the last operation's closed handle.
        CommPayAndPurge(Main().CommHandle, win::PURGE_RXCLEAR);
        // A link lost under the scan leaves no board to find.
        for (int a = start; a <= end && WEFSearchBtn->Down() && bracket.Held() && !bracket.LinkLost(); ++a) {
            Main().ShowStatus(QString("正在检测地址") + QString::number(a), StatusKind::Progress);
            ProcessMessages();
            // Checked again after events are processed, because a click there may have released
            // the button.
            if (!WEFSearchBtn->Down() || !bracket.Held()) break;
            bool answered = false;
            {
                // Most addresses are silent: their probes leave the line as it was.
                const CommExpectSilence probe;
                answered = WEF1Device->ScanBoard(a, BusScanIdleTicks, ScanCid1, true);
                // A scan stopped under its first probe sends nothing more.
                if (!answered && WEFSearchBtn->Down() && bracket.Held())
                    answered = WEF1Device->ScanBoard(a, BusScanIdleTicks, ScanCid1BAT, true);
            }
            bracket.SetStep(QString("已检测地址") + QString::number(start) + QString("～") +
                            QString::number(a));
            if (!answered) continue;
            // The board that answered is read back as the device's current board and added to the
            // list's end.
            if (WEF_CPUABoard* found = WEF1Device->GetCurrentBoard()) {
                const QSignalBlocker block(WEFBoardList);
                addBoardItem(found);
                // The address column is set from the device's address rather than from the board's
                // own.
                WEFBoardList->topLevelItem(WEFBoardList->topLevelItemCount() - 1)
                    ->setText(1, QString::number(WEF1Device->GetAddress()));
            }
            ProcessMessages();
        }
        // After the scan, the address box and the kind follow whichever board is current.
        if (WEF_CPUABoard* board = currentBoard()) {
            Main().UnitNoBox->setValue(std::max(0, board->GetAddress()));
            WEFBoardType->SetItemIndex(board->GetKind());
        }
        // A scan that found nothing says nothing, unless the link went.
        if (bracket.LinkLost()) cmd.FailSearch({});
    }
    // Every path past the guards ends here, so the button, the caption and the scanning flag are
    // always restored.
    WEFSearchBtn->SetDown(false);
    setScanCaption("查找板卡");
    scanning_ = false;
    ProcessMessages();
}

void TWEFPage::GetAddrBtnClick() {
    DeviceCommand cmd(Main(), GetAddrBtn, WEF1Device);
    if (!cmd.Ready()) return;
    if (MessageBox("请确认现在是否为点对点通讯？\r\r提示: "
                   "本功能只支持点对点通讯方式，\r即在通讯线上只连接了一块板卡或一个设备，"
                   "\r否则请按取消。\r",
                   "操作确认", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    if (!cmd.Begin()) return;
    // A negative address means nothing answered.
    const int a = WEF1Device->GetDeviceAddress();
    if (a >= 0) {
        Main().UnitNoBox->setValue(a);
        // A version of 0 shows as V1.0, and every other version shows as V2.0.
        const QString version = WEF1Device->GetVer() == 0 ? "V1.0" : "V2.0";
        Main().ShowStatus(QString("查到所连接的设备(或板卡)地址为:") + QString::number(a) +
                              QString(",\r协议版本为") + version +
                              QString(",\r注意:地址要求设定在1--254之间。"),
                          StatusKind::SuccessBox);
    } else {
        // Nothing could answer over a link that went: the loss is said,
        // not an address that was not found.
        cmd.FailSearch(QString("未查到设备(或板卡)地址!\r错误信息：\r") + cmd.ErrorText());
    }
}

// ---------------------------------------------------------------------------
// The board kind and the grids

void TWEFPage::hideExtraTypeBox() {
    // Both grids' lists are closed, since either may hold the open one.
    WEF_AnalogGrid->CloseCellList();
    WEF_SwitchGrid->CloseCellList();
}

// The board argument is not used. GridTarget reads the current board, and each row from 1 to the
// last is redrawn from its record.
void TWEFPage::refreshAnalogRows(WEF_CPUABoard*) {
    const ChannelGridTarget rows = GridTarget(WEF_AnalogGrid);
    for (int r = 1; r < WEF_AnalogGrid->RowCount(); ++r)
        rows.RefreshRow(r);
}

void TWEFPage::WEFBoardTypeClick() {
    if (!DevicePresent(Main(), WEF1Device)) return;
    const int k = WEFBoardType->ItemIndex();
    // The drop-down and the IO control are put away on every kind change, and the control button
    // is released.
    hideExtraTypeBox();
    IOPageControl->hide();
    WEFControl->SetDown(false);
    if (!currentBoard() || k < 0) return;
    // The NYB kind shows its own panel and makes the CPUA fixed board current.
    if (k == wefkind::NYB) {
        NybPanel->show();
        WEF_AnalogGrid->hide();
        WEF_SwitchGrid->hide();
        WEF1Device->SetCurrentBoard(WEF1Device->GetFixedBoard(wefkind::CPUA));
        return;
    }
    NybPanel->hide();
    // Switches to the fixed board only when the kind differs, so a board selected from the list
    // stays current.
    if (currentBoard()->GetKind() != k) {
        WEF_CPUABoard* fixed = WEF1Device->GetFixedBoard(k);
        if (!fixed) return; // the SIJ-1 collector's object could not be made
        WEF1Device->SetCurrentBoard(fixed);
    }
    WEF_CPUABoard* board = currentBoard();
    const std::uint8_t ver = WEF1Device->GetVer();
    board->SetVer(ver);
    // cid1 is 0x41 for WEFVer0 and 0x90 otherwise. A BAT board takes 0x46 below outside WEFVer0.
    board->SetCid1(ver == WEFVer0 ? 0x41 : 0x90);
    // The address box follows the board, and a negative address shows as 0.
    Main().UnitNoBox->setValue(std::max(0, board->GetAddress()));
    syncListSelection();

    // CPUA and VOT boards have no channel grid, so both grids are hidden.
    if (k == wefkind::CPUA || k == wefkind::VOT) {
        WEF_AnalogGrid->hide();
        WEF_SwitchGrid->hide();
        return;
    }
    const int channels = board->GetChannelCount();
    if (IsAnalogKind(k)) {
        WEF_SwitchGrid->hide();
        WEF_AnalogGrid->show();
        // One row per channel plus the title row.
        WEF_AnalogGrid->SetRowCount(channels + 1);
        // The BAT kind labels 16 battery rows. The other analog kinds label 12 analog rows and the
        // frequency row 13, and IO adds outputs 14 to 16.
        if (k == wefkind::BAT) {
            for (int i = 1; i <= 16; ++i)
                WEF_AnalogGrid->SetCell(0, i, QString::number(i) + QString("#电池"));
            board->SetCid1(ver == WEFVer0 ? 0x41 : 0x46);
        } else {
            for (int i = 1; i <= 12; ++i)
                WEF_AnalogGrid->SetCell(0, i, QString("模拟量") + QString::number(i));
            WEF_AnalogGrid->SetCell(0, 13, QString("频率通道"));
            if (k == wefkind::IO)
                for (int i = 14; i <= 16; ++i)
                    WEF_AnalogGrid->SetCell(0, i, QString("输出通道") + QString::number(i));
        }
        refreshAnalogRows(board);
        return;
    }
    WEF_AnalogGrid->hide();
    WEF_SwitchGrid->show();
    // DI keeps the fourth, attribute column at 100 pixels. DO shows three columns.
    if (k == wefkind::DI) {
        WEF_SwitchGrid->SetColCount(4);
        WEF_SwitchGrid->SetColWidth(3, 100);
    } else {
        WEF_SwitchGrid->SetColCount(3);
    }
    WEF_SwitchGrid->SetRowCount(channels + 1);
    for (int i = 1; i <= channels; ++i) {
        // Every DO row is an output, and DI rows from 13 are outputs. For example, DI row 13 reads
        // "输出通道13".
        const bool output = k == wefkind::DO || i >= 13;
        WEF_SwitchGrid->SetCell(0, i, QString(output ? "输出通道" : "开关量") + QString::number(i));
    }
    // The status and attribute columns are filled from the board's texts.
    for (int r = 1; r <= channels; ++r) {
        WEF_SwitchGrid->SetCell(1, r, QString::fromStdString(board->GetCellText(1, r - 1, -1)));
        WEF_SwitchGrid->SetCell(3, r, QString::fromStdString(board->GetCellText(3, r - 1, -1)));
    }
}

void TWEFPage::WEFBoardListChange() {
    const QList<QTreeWidgetItem*> selected = WEFBoardList->selectedItems();
    if (selected.isEmpty() || !WEF1Device) return;
    // The list row's index selects the device's board. When that fails, nothing changes.
    if (!WEF1Device->SelectBoard(WEFBoardList->indexOfTopLevelItem(selected.front()))) return;
    const int kind = WEF1Device->GetCurrentBoard()->GetKind();
    // A differing kind is set on the radio group. The same kind runs the kind handler directly, so
    // the grids and the address box still follow the newly selected board.
    if (kind != WEFBoardType->ItemIndex())
        WEFBoardType->SetItemIndex(kind);
    else
        WEFBoardTypeClick();
}

void TWEFPage::WEF_AnalogGridSelectCell(TStringGrid* grid, int ACol, int ARow, bool CanSelect) {
    WEF_CPUABoard* board = currentBoard();
    // The analog grid's column 3 shows nothing, so selecting it does nothing.
    if (!board || (grid == WEF_AnalogGrid && ACol == 3)) return;
    const int kind = board->GetKind();
    const ChannelGridTarget records = WEFBoardGridTarget(grid, board);
    // Columns other than 1 and 3 show the record's floats, with column c reading float c - 2. For
    // example, column 4 (X1) reads float 2, formatted with three decimals.
    if (ACol != 1 && ACol != 3) {
        if (!IsAnalogKind(kind)) return;
        if (const ChannelRecord* rec = records.Channel(ARow))
            grid->SetCell(ACol, ARow, QString::fromStdString(FormatFixed3(rec->FloatAt(ACol - 2))));
        return;
    }
    // Columns 1 and 3 are redrawn from the board's text. With CanSelect false the work ends here,
    // which is how refreshCell redraws a cell.
    grid->SetCell(ACol, ARow, QString::fromStdString(board->GetCellText(ACol, ARow - 1, -1)));
    if (!CanSelect) return;

    // The drop-down of the codes that have a text.
    dropRow_ = ARow;
    dropCol_ = ACol;
    dropGrid_ = grid;
    dropBoard_ = board;
    // Any open list is closed before the new one opens.
    hideExtraTypeBox();
    const std::optional<TCellChoices> choices = typeChoices(grid, ACol, ARow);
    if (choices) grid->EditCellWithList(ACol, ARow, *choices);
}

std::optional<TCellChoices> TWEFPage::typeChoices(TStringGrid* grid, int ACol, int ARow) {
    // The type and subtype columns are chosen from a list (an output's type
    // also takes a typed pulse width); the analog grid's column 3 shows
    // nothing and takes nothing. Column 2 shows what the board measured:
    // nothing sends or keeps a value typed there, so it takes none (a cell
    // with nothing to choose is not edited at all).
    TCellChoices none;
    if (ACol == 2) return none;
    if (ACol != 1 && ACol != 3) return std::nullopt;
    WEF_CPUABoard* board = currentBoard();
    if (!board || (grid == WEF_AnalogGrid && ACol == 3)) return none;
    const int kind = board->GetKind();
    const ChannelGridTarget records = WEFBoardGridTarget(grid, board);
    QStringList texts;
    std::vector<int> codes; // the code of each entry (a blank text has none)
    // The AI board's codes end at 3, and other boards' codes run up to 255. The loop stops at the
    // first code with no text, and a blank text is skipped without an entry.
    const int lastCode = kind == wefkind::AI ? 3 : 255;
    int code = 0;
    for (; code <= lastCode; ++code) {
        const char* t = board->GetCodeText(ACol, ARow - 1, code);
        if (!t) break;
        if (std::strcmp(t, " ") == 0) continue;
        texts << QString::fromUtf8(t);
        codes.push_back(code);
    }
    // Only code 0 has a text, or none has (an output channel's subtype):
    // nothing to choose.
    if (code == 1 || texts.isEmpty()) return none;

    int entry = -1;
    // The unused code maps to entry 0, and any other type maps to the type less the offset. For
    // example, an IO output type of 17 gives 2, and a switch type of 16 gives 1.
    auto typeEntry = [](int type, int offset) { return type == WEFUnusedCode ? 0 : type - offset; };
    if (const ChannelRecord* rec = records.Channel(ARow)) {
        if (ACol == 3)
            entry = rec->subtype;
        else if (kind == wefkind::IO && ARow >= 14)
            entry = typeEntry(rec->type, 15);
        else if (kind != wefkind::CPUA)
            entry = typeEntry(rec->type, 0);
    } else if (const SwitchRecord* sw = records.Switch(ARow)) {
        entry = ACol == 3 ? sw->subtype : typeEntry(sw->type, 15);
    }
    // A code no entry has (a record the board or a file left invalid)
    // shows no entry: the list opens on none and nothing changes until a choice.
    const auto at = std::find(codes.begin(), codes.end(), entry);
    TCellChoices choices;
    choices.texts = texts;
    // current is the position of the record's code among the entries, or -1 when no entry has it.
    choices.current = at == codes.end() ? -1 : static_cast<int>(at - codes.begin());
    // An output of the DI and DO boards also takes a pulse width typed
    // beside the list; a width shows as the number that typing it gives.
    if (ACol == 1 && (kind == wefkind::DI || kind == wefkind::DO))
        if (auto* di = dynamic_cast<WEF_DIBoard*>(board); di && di->IsOutput(ARow - 1)) {
            choices.typed = true;
            choices.shown = QString::fromStdString(board->GetCellText(1, ARow - 1, -1));
        }
    return choices;
}

void TWEFPage::ExtraTypeBoxExit(const QString& chosen) {
    // The choice goes to the board the drop-down was opened for.
    WEF_CPUABoard* board = dropBoard_;
    // Nothing happens with no remembered board or grid, or with the title row remembered.
    if (!board || !dropGrid_ || dropRow_ < 1) return;
    const QByteArray text = chosen.toUtf8();
    const std::string_view value(text.constData(), static_cast<std::size_t>(text.size()));
    bool taken = true;
    // A subtype is always taken. Only a type can be refused.
    if (dropCol_ == 3)
        board->SetSubtypeText(dropRow_ - 1, value);
    else
        taken = board->SetTypeText(dropRow_ - 1, value);
    // The cell is redrawn only while the board is still current. Otherwise the grid shows another
    // board, and only the remembered board's record changes.
    if (board == currentBoard())
        dropGrid_->SetCell(dropCol_, dropRow_,
                           QString::fromStdString(board->GetCellText(dropCol_, dropRow_ - 1, -1)));
    // Only a typed pulse width can be refused: the cell keeps its type, and
    // the engineer is told why.
    if (!taken)
        Main().ShowStatus(
            dropGrid_->Cell(0, dropRow_) + QString::fromUtf8("：“") + chosen +
                QString::fromUtf8("”不是可设置的脉冲宽度（10～2559ms，160～199ms与320～329ms除外）"),
            StatusKind::Failure);
}

void TWEFPage::WEF_AnalogGridSetEditText(int ACol, int ARow, const QString& Value) {
    // Empty text is ignored, so clearing a cell leaves its record as it was.
    if (Value.isEmpty()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) {
        MessageBox("请先指定板卡", "操作错误", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    hideExtraTypeBox();
    // Column 3 holds no value for the analog grid, so an edit there changes nothing.
    if (ACol == 3) return;
    ChannelRecord* rec = WEFBoardGridTarget(WEF_AnalogGrid, board).Channel(ARow);
    if (!rec) return;
    const std::string text = Value.toStdString();
    if (ACol == 1) {
        // The number read from the text is cut to its low byte. For example, 300 becomes 44.
        rec->type = static_cast<std::uint8_t>(LenientInt(text) & 0xFF);
    } else {
        // The boards keep IEEE singles.
        float value = 0;
        // Column c edits float c - 2. The stored value is passed in, and the value filled in is
        // then written to the record.
        TakeTypedFloat(WEF_AnalogGrid, ACol, ARow, Value, false, rec->FloatAt(ACol - 2), value);
        rec->SetFloat(ACol - 2, value);
    }
}

void TWEFPage::WEF_SwitchGridSetEditText(int ACol, int ARow, const QString& Value) {
    // Only column 1, the type, changes a switch record. Edits to the other columns are dropped.
    if (ACol != 1 || Value.isEmpty()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) {
        MessageBox("请先指定板卡", "操作错误", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (SwitchRecord* sw = WEFBoardGridTarget(WEF_SwitchGrid, board).Switch(ARow))
        sw->type = static_cast<std::uint8_t>(LenientInt(Value.toStdString()) & 0xFF);
}

// ---------------------------------------------------------------------------
// Every channel's parameters, the maker information

WEF_CPUABoard* TWEFPage::findBoardForRun(DeviceCommand& cmd) {
    WEF_CPUABoard* before = currentBoard();
    // The cid1 is chosen from the board current before the scan: 0x46 for BAT, 0x90 otherwise.
    const std::uint8_t cid1 = before && before->GetKind() == wefkind::BAT ? ScanCid1BAT : ScanCid1;
    // Every choice in the drop-down is applied when it is made: an open one
    // holds nothing pending and is only put away.
    hideExtraTypeBox();
    if (!cmd.Begin()) return nullptr;
    // The scan is made at the boxed address. When nothing answers, the failure is reported and
    // null is returned, so callers only return.
    if (!WEF1Device->ScanBoard(Main().UnitNoBox->value(), BoardIdleTicks, cid1, false)) {
        cmd.FailAs(QString("当前地址下未找到板卡。"));
        return nullptr;
    }
    WEF_CPUABoard* board = currentBoard();
    const int scanned = WEF1Device->GetScannedKind();
    board->ApplyCid1Rule(WEF1Device->GetVer(), scanned);
    // The grid is sized for the board that was found, and the grid is picked by the scanned kind.
    runGrid(scanned)->SetRowCount(board->GetChannelCount() + 1);
    return board;
}

TStringGrid* TWEFPage::runGrid(int kind) const {
    return IsSwitchKind(kind) ? WEF_SwitchGrid : WEF_AnalogGrid;
}

void TWEFPage::WEFReadCfgBtnClick() {
    DeviceCommand cmd(Main(), WEFReadCfgBtn, WEF1Device);
    if (!cmd.Ready()) return;
    if (MessageBox("确实要读取WEF指定地址板卡上的全部配置吗？", "操作确认",
                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    WEF_CPUABoard* board = findBoardForRun(cmd);
    if (!board) return;
    TStringGrid* grid = runGrid(WEF1Device->GetScannedKind());
    const int channels = board->GetChannelCount();
    // When the port cannot be set, the run ends without a message.
    if (!board->SetPort(Main().CommHandle, Main().UnitNoBox->value())) return;
    cmd.Part(board);
    ShowAnimation(Main(), true);
    // Channel by channel, each tried twice as the board's whole read does,
    // naming the channels done for the reset item and letting events
    // through between channels. Each row is drawn as soon as its channel is
    // read, so a read that stops or fails shows what it read.
    const ChannelGridTarget rows = GridTarget(grid);
    for (int i = 0; i < channels; ++i) {
        cmd.Step(StepText("已读取", i, channels, "通道"));
        ProcessMessages();
        // The second try is made only while the bracket is still held.
        const bool read = board->ReadChannelParams(i) || (cmd.Held() && board->ReadChannelParams(i));
        // The row is drawn only while the board read is still current.
        if (board == currentBoard()) rows.RefreshRow(i + 1);
        if (!read) {
            ShowAnimation(Main(), false);
            return cmd.Fail(QString("读取第") + QString::number(i + 1) + QString("通道配置时出错:\r"));
        }
    }
    // The last step shows all channels read, for example 16 of 16.
    cmd.Step(StepText("已读取", channels, channels, "通道"));
    ShowAnimation(Main(), false);
}

void TWEFPage::WEFRefurbishAllClick() {
    DeviceCommand cmd(Main(), WEFRefurbishAll, WEF1Device);
    WEF_CPUABoard* board = findBoardForRun(cmd);
    if (!board) return;
    const int channels = board->GetChannelCount();
    // The scan's bracket is ended and reopened with the board, and the confirmation comes only
    // after the board has been found.
    cmd.End();
    if (!cmd.Begin(board)) return;
    if (MessageBox("确实要刷新全部配置到" + board->GetTypeName() + "吗？", "刷新确认",
                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) {
        Main().ShowStatus(QString("刷新被取消"), StatusKind::Progress);
        ProcessMessages();
        return;
    }
    Main().ShowStatus(QString("正在刷新，请稍候..."), StatusKind::Progress);
    ShowAnimation(Main(), true);
    for (int i = 0; i < channels; ++i) {
        cmd.Step(StepText("已写入", i, channels, "通道"));
        Main().ShowStatus(QString("正在刷新第") + QString::number(i + 1) + QString("通道..."),
                          StatusKind::Progress);
        ProcessMessages();
        // A bracket no longer held stops the writes as a failure at that channel.
        if (!cmd.Held() || !board->WriteChannelParams(i)) {
            ShowAnimation(Main(), false);
            cmd.Fail(QString("刷新第") + QString::number(i + 1) + QString("通道配置时出错:\r"));
            ProcessMessages();
            return;
        }
        // Pauses between channels but not after the last. For example, 16 channels take 15 pauses
        // of 1000 ms.
        if (i + 1 < channels) DelayWithMessages(WritePauseMs);
    }
    ShowAnimation(Main(), false);
    Main().ShowStatus(QString("刷新成功！"), StatusKind::Success);
    ProcessMessages();
}

void TWEFPage::CompanyInfoBtnClick() {
    DeviceCommand cmd(Main(), CompanyInfoBtn, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    board->SetVer(WEF1Device->GetVer());
    // A BAT board is read with cid1 0x46, and other kinds keep their cid1.
    if (board->GetKind() == wefkind::BAT) board->SetCid1(0x46);
    if (!cmd.Begin(board)) return;
    // The block's bytes 0 to 9 are the sampler name, bytes 10 and 11 the software version, and
    // bytes 12 to 31 the maker's name.
    std::uint8_t block[32] = {};
    if (!board->ReadMakerInfo(block, sizeof block)) {
        cmd.Fail(QString("取厂家信息不成功:\r"));
        return;
    }
    SamplerName->setText(DeviceFieldToText(block, 10));
    // For example, bytes 2 and 5 show as "2.05", and an IO board stores 205 as its firmware
    // version.
    SoftVersion->setText(QString::asprintf("%d.%02d", block[10], block[11]));
    if (board->GetKind() == wefkind::IO)
        board->SetFirmwareVersion(static_cast<float>(block[10] * 100 + block[11]));
    CompanyName->setText(DeviceFieldToText(block + 12, 20));
    Main().ShowStatus(QString("操作成功"), StatusKind::Success);
}

void RegisterWEFPage() {
    // The page is registered at place 7 and is not shown at the start. Each main window gets its
    // own page from the factory.
    RegisterPage("TabSheetWEF", {.place = 7, .shown = false}, [](TMainForm& m) { return new TWEFPage(m); });
}
