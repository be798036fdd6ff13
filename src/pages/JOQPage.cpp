/*
 * Builds and runs the JOQ page: a toolbar of device commands, an equipment list with its signal
 * list, a communication-parameter sheet, and a sheet for the product number, control strings,
 * sample options and protocol version. Row i of the equipment list mirrors entry i of JOQDevice's
 * table, and each row carries a serial so the edit window and the signal list find it after rows
 * are removed or reused. Code that edits rows raises changing_, so itemChanged does not feed those
 * edits back into the device table. Device commands follow one order through DeviceCommand: Ready,
 * any confirmation, Begin, the device call, then Outcome or Fail.
 */
#include "pages/JOQPage.h"

#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/Startup.h"
#include "app/TextCodec.h"
#include "app/ToolButtons.h"
#include "comm/Commovl.h"
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"
#include "devices/TextBytes.h"
#include "pages/JOQEquipForm.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"
#include "platform/win.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

// Columns of the equipment list: the caption, then sub-items 0..3.
constexpr int ColAddress = 0;
constexpr int ColCount = 1;
constexpr int ColName = 2;
constexpr int ColPeriod = 3;
constexpr int ColNote = 4;
// The signal list's value column; its column 0 holds the signal ordinal as text.
constexpr int ColValue = 1; // the signal list's sub-item 0

// What a list row carries besides its texts.
constexpr int ImageRole = Qt::UserRole;
// Holds 0 or 1 for whether the signal is kept, mirrored as the row's check mark.
constexpr int StateImageRole = Qt::UserRole + 1;
// The row's serial; RowBySerial treats 0 as no row, and a row reused for another device gets a
// fresh serial.
constexpr int SerialRole = Qt::UserRole + 2;

// Every download sends exactly this many blocks; the progress bar's range matches it.
constexpr int DriverBlocks = 510;
constexpr int DriverAttempts = 3;
constexpr int ResultBytes = 32;
constexpr int StateBytes = 50;

// Fastest first: the address search probes in this order, and the JOQ rate box accepts only these
// texts.
const char* const Rates[] = {"57600", "38400", "19200", "9600", "4800", "2400", "1200"};
// Index 0 turns parity off; index k ≥ 1 stands for parity code k − 1 in bits 4–5 of the line
// control byte.
const char* const Parities[] = {"无校验", "奇校验", "偶校验", "校验位恒为1", "校验位恒为0"};
const char* const OkText = "操作成功";
const char* const FailText = "操作不成功:\r错误信息:";
// Shown when ParseJOQCfg rejects a file.
const char* const FormatText = "文件格式不对！";

QString num(long long v) {
    return QString::number(v);
}

bool ask(const QString& text, const char* caption) {
    // True only when the box returns IDYES.
    return ui::dialogs().messageBox(text.toStdString(), caption, ui::MB_YESNO | ui::MB_ICONQUESTION) ==
           ui::IDYES;
}

} // namespace

TJOQPage::TJOQPage(TMainForm& main) : TPage(main, "TabSheetJOQ", "JOQ") {
    buildControls();
}

void RegisterJOQPage() {
    // Place 8 in the page order, hidden at start; the equipment window is created and destroyed
    // with the start-up forms.
    RegisterPage("TabSheetJOQ", {.place = 8, .shown = false}, [](TMainForm& m) { return new TJOQPage(m); });
    RegisterStartupForm(CreateJOQEquipInfoForm, DestroyJOQEquipInfoForm);
}

// ---- layout ----------------------------------------------------------------

void TJOQPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    JOQToolBar = new QToolBar(this);
    JOQToolBar->setObjectName("JOQToolBar");
    // Each toolbar button shows text only, with its hint set through SetButtonHint; the button is
    // returned so the page can keep it.
    auto tool = [](QToolBar* bar, QToolButton* b, const char* name, const char* caption, const char* hint) {
        b->setObjectName(name);
        b->setText(QString(caption));
        SetButtonHint(b, QString(hint));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    // A check button: its down state is what the search loop polls, so a second click or StopLoops
    // ends a running search.
    JOQSearchAddrBtn = new CheckToolButton(JOQToolBar);
    tool(JOQToolBar, JOQSearchAddrBtn, "JOQSearchAddrBtn", "查地址",
         "查找JOQ的地址|查找JOQ的地址和通讯波特率(点对点通讯)");
    connect(JOQSearchAddrBtn, &CheckToolButton::Click, this, &TJOQPage::JOQSearchAddrBtnClick);
    JOQChanngeAddrBtn = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQChanngeAddrBtn", "改地址",
                             "更改JOQ与上位机通讯的网络地址");
    connect(JOQChanngeAddrBtn, &QToolButton::clicked, this, &TJOQPage::JOQChanngeAddrBtnClick);
    JOQReset = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQReset", "复位JOQ", "复位JOQ");
    // JOQResetClick reads this Tag as the command byte; MulTiStart and MulTiStop reuse the handler
    // with their own tags.
    JOQReset->setProperty("Tag", DVJOQ::ResetCommand);
    connect(JOQReset, &QToolButton::clicked, this, [this] { JOQResetClick(JOQReset); });
    JOQDownLoadFileBtn = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQDownLoadFileBtn", "装载DRV",
                              "将设备驱动程序装载到JOQ");
    connect(JOQDownLoadFileBtn, &QToolButton::clicked, this, &TJOQPage::JOQDownLoadFileBtnClick);
    JOQClearDRVBtn = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQClearDRVBtn", "删除DRV",
                          "清除驱动程序|清除JOQ上设备驱动程序DRV");
    connect(JOQClearDRVBtn, &QToolButton::clicked, this, &TJOQPage::JOQClearDRVBtnClick);
    JOQSample = new CheckToolButton(JOQToolBar);
    tool(JOQToolBar, JOQSample, "JOQSample", "采集", "采集数据");
    connect(JOQSample, &CheckToolButton::Click, this, &TJOQPage::JOQSampleClick);
    JOQReadJOQCfgBtn =
        tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQReadJOQCfgBtn", "读配置", "读取过滤配置表");
    connect(JOQReadJOQCfgBtn, &QToolButton::clicked, this, &TJOQPage::JOQReadJOQCfgBtnClick);
    JOQRefreshJOQ = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQRefreshJOQ", "写配置",
                         "将当前设备列表及信号配置刷新到JOQ");
    connect(JOQRefreshJOQ, &QToolButton::clicked, this, &TJOQPage::JOQRefreshJOQClick);
    JOQGetDRVInfoBtn =
        tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQGetDRVInfoBtn", "DRV信息", "获取JOQ的DRV信息");
    connect(JOQGetDRVInfoBtn, &QToolButton::clicked, this, &TJOQPage::JOQGetDRVInfoBtnClick);
    layout->addWidget(JOQToolBar);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);

    PageControl6 = new QTabWidget(this);
    PageControl6->setObjectName("PageControl6");
    body->addWidget(PageControl6, 3);

    // "设备表"
    TabSheet23 = new QWidget;
    TabSheet23->setObjectName("TabSheet23");
    auto* equipLayout = new QVBoxLayout(TabSheet23);
    equipLayout->setContentsMargins(0, 0, 0, 0);
    ToolBar6 = new QToolBar(TabSheet23);
    ToolBar6->setObjectName("ToolBar6");
    JOQAddEquipBtn =
        tool(ToolBar6, new QToolButton(ToolBar6), "JOQAddEquipBtn", "增加设备", "增加一个设备到设备列表");
    connect(JOQAddEquipBtn, &QToolButton::clicked, this, &TJOQPage::JOQAddEquipBtnClick);
    JOQDeleteEquipBtn = tool(ToolBar6, new QToolButton(ToolBar6), "JOQDeleteEquipBtn", "删除设备",
                             "从设备列表中删除一个设备");
    connect(JOQDeleteEquipBtn, &QToolButton::clicked, this, &TJOQPage::JOQDeleteEquipBtnClick);
    JOQEquipStateBtn =
        tool(ToolBar6, new QToolButton(ToolBar6), "JOQEquipStateBtn", "运行状态", "取JOQ下挂设备通讯状态");
    connect(JOQEquipStateBtn, &QToolButton::clicked, this, &TJOQPage::JOQEquipStateBtnClick);
    equipLayout->addWidget(ToolBar6);

    JOQEquipList = new QTreeWidget(TabSheet23);
    JOQEquipList->setObjectName("JOQEquipList");
    JOQEquipList->setRootIsDecorated(false);
    JOQEquipList->setColumnCount(5);
    JOQEquipList->setHeaderLabels(
        {QString("地址"), QString("信号量"), QString("设备名称"), QString("采集周期(秒)"), QString("备注")});
    JOQEquipList->setColumnWidth(ColAddress, 40);
    JOQEquipList->setColumnWidth(ColName, 80);
    JOQEquipList->setColumnWidth(ColPeriod, 85);
    JOQEquipList->setSelectionBehavior(QAbstractItemView::SelectRows);
    JOQEquipList->setSelectionMode(QAbstractItemView::SingleSelection);
    JOQEquipList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JOQEquipList->setContextMenuPolicy(Qt::CustomContextMenu);
    equipLayout->addWidget(JOQEquipList, 1);
    // Every change the list reports on a row: its texts and its selection.
    connect(JOQEquipList, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { JOQEquipListChange(item); });
    connect(JOQEquipList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { JOQEquipListChange(item); });
    // A double click opens the edit window for the selected row.
    connect(JOQEquipList, &QTreeWidget::itemDoubleClicked, this, [this] { ItemJOQEditEquipClick(); });

    ToolBar4 = new QToolBar(TabSheet23);
    ToolBar4->setObjectName("ToolBar4");
    MulTiStart = tool(ToolBar4, new QToolButton(ToolBar4), "MulTiStart", "  开启多任务 ", "");
    MulTiStart->setProperty("Tag", DVJOQ::StartMultitask);
    connect(MulTiStart, &QToolButton::clicked, this, [this] { JOQResetClick(MulTiStart); });
    MulTiStop = tool(ToolBar4, new QToolButton(ToolBar4), "MulTiStop", " 关闭多任务 ", "");
    MulTiStop->setProperty("Tag", DVJOQ::StopMultitask);
    connect(MulTiStop, &QToolButton::clicked, this, [this] { JOQResetClick(MulTiStop); });
    equipLayout->addWidget(ToolBar4);

    PageControl6->addTab(TabSheet23, QString("设备表"));
    TabSheet24 = buildCommSheet();
    PageControl6->addTab(TabSheet24, QString("通讯参数"));
    TabSheet25 = buildOtherSheet();
    PageControl6->addTab(TabSheet25, QString("其它"));
    // The "其它" sheet is the one shown first.
    PageControl6->setCurrentWidget(TabSheet25);

    JOQSignalListView = new QTreeWidget(this);
    JOQSignalListView->setObjectName("JOQSignalListView");
    JOQSignalListView->setRootIsDecorated(false);
    JOQSignalListView->setColumnCount(2);
    JOQSignalListView->setHeaderLabels({QString("采集信号"), QString("采集值")});
    JOQSignalListView->setColumnWidth(0, 80);
    JOQSignalListView->setColumnWidth(1, 60);
    JOQSignalListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    JOQSignalListView->setSelectionMode(QAbstractItemView::SingleSelection);
    JOQSignalListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JOQSignalListView->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(JOQSignalListView, 2);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    // Matches setValue(b) in the download, where b runs 0..DriverBlocks−1.
    ProgressBar->setRange(0, DriverBlocks - 1);
    ProgressBar->hide();
    layout->addWidget(ProgressBar);

    JOQEQuipManageMenu = new QMenu(this);
    JOQEQuipManageMenu->setObjectName("JOQEQuipManageMenu");
    auto item = [](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString(caption));
        a->setObjectName(name);
        return a;
    };
    ItemJOQAddEquip = item(JOQEQuipManageMenu, "ItemJOQAddEquip", "增加设备");
    connect(ItemJOQAddEquip, &QAction::triggered, this, &TJOQPage::JOQAddEquipBtnClick);
    ItemJOQEditEquip = item(JOQEQuipManageMenu, "ItemJOQEditEquip", "编辑设备");
    connect(ItemJOQEditEquip, &QAction::triggered, this, &TJOQPage::ItemJOQEditEquipClick);
    ItemJOQDelEquip = item(JOQEQuipManageMenu, "ItemJOQDelEquip", "删除当前设备");
    connect(ItemJOQDelEquip, &QAction::triggered, this, &TJOQPage::JOQDeleteEquipBtnClick);
    JOQSaveCfg = item(JOQEQuipManageMenu, "JOQSaveCfg", "保存到磁盘文件中");
    connect(JOQSaveCfg, &QAction::triggered, this, &TJOQPage::JOQSaveCfgClick);
    ItemJOQLoadEquip = item(JOQEQuipManageMenu, "ItemJOQLoadEquip", "从文件中装入配置表");
    connect(ItemJOQLoadEquip, &QAction::triggered, this, &TJOQPage::ItemJOQLoadEquipClick);
    ItemJOQReadEquip = item(JOQEQuipManageMenu, "ItemJOQReadEquip", "从JOQ中读取配置表");
    connect(ItemJOQReadEquip, &QAction::triggered, this, &TJOQPage::JOQReadJOQCfgBtnClick);
    ItemJOQRefresh = item(JOQEQuipManageMenu, "ItemJOQRefresh", "刷新到JOQ(写配置)");
    connect(ItemJOQRefresh, &QAction::triggered, this, &TJOQPage::JOQRefreshJOQClick);
    // The position arrives in viewport coordinates and is mapped to the screen, so the menu opens
    // where the click was.
    connect(JOQEquipList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { JOQEQuipManageMenu->popup(JOQEquipList->viewport()->mapToGlobal(p)); });

    JOQSignalASMenu = new QMenu(this);
    JOQSignalASMenu->setObjectName("JOQSignalASMenu");
    ItemToSwitch = item(JOQSignalASMenu, "ItemToSwitch", "开关量");
    // Both items share one handler, which tells them apart by sender: "开关量" sets the switch bit
    // and "模拟量" clears it.
    connect(ItemToSwitch, &QAction::triggered, this, [this] { ItemToSwitchClick(ItemToSwitch); });
    ItemToAnalog = item(JOQSignalASMenu, "ItemToAnalog", "模拟量");
    connect(ItemToAnalog, &QAction::triggered, this, [this] { ItemToSwitchClick(ItemToAnalog); });
    ItemFiltrate = item(JOQSignalASMenu, "ItemFiltrate", "过滤");
    // "不过滤" sets the kept bit and "过滤" clears it.
    connect(ItemFiltrate, &QAction::triggered, this, [this] { ItemFiltrateClick(ItemFiltrate); });
    ItemInfiltrate = item(JOQSignalASMenu, "ItemInfiltrate", "不过滤");
    connect(ItemInfiltrate, &QAction::triggered, this, [this] { ItemFiltrateClick(ItemInfiltrate); });
    connect(JOQSignalListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        JOQSignalASMenu->popup(JOQSignalListView->viewport()->mapToGlobal(p));
    });
}

QWidget* TJOQPage::buildCommSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName("TabSheet24");
    auto* grid = new QGridLayout(sheet);
    // The picture: computer, concentrator, devices, and the two links.
    auto* picture = new QLabel(QString("上位机 ── JOQ ── 智能设备"), sheet);
    picture->setAlignment(Qt::AlignCenter);
    grid->addWidget(picture, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QString("上报口"), sheet), 1, 0, 1, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QString("采集口"), sheet), 1, 2, 1, 2, Qt::AlignCenter);
    auto label = [&](const char* text, int row, int col) {
        grid->addWidget(new QLabel(QString(text), sheet), row, col);
    };
    // Editable with NoInsert: a typed rate is read through currentText but never added to the
    // list.
    auto rates = [sheet](const char* name) {
        auto* box = new QComboBox(sheet);
        box->setObjectName(name);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        for (const char* r : Rates)
            box->addItem(QString(r));
        box->setCurrentText("19200");
        return box;
    };
    label("JOQ地址", 2, 0);
    JOQAddr = new QSpinBox(sheet);
    JOQAddr->setObjectName("JOQAddr");
    // Matches the 0..254 that changeAddress accepts; showCommParameters clamps a larger address
    // read from the device to 254.
    JOQAddr->setRange(0, 254);
    grid->addWidget(JOQAddr, 2, 1);
    label("JOQ通讯速率", 3, 0);
    JOQBaud = rates("JOQBaud");
    grid->addWidget(JOQBaud, 3, 1);
    label("智能设备通讯速率", 2, 2);
    JOQEquipBaud = rates("JOQEquipBaud");
    grid->addWidget(JOQEquipBaud, 2, 3);
    label("数据位", 3, 2);
    JOQEquipCDataBits = new QSpinBox(sheet);
    JOQEquipCDataBits->setObjectName("JOQEquipCDataBits");
    // The 5..8 data bits are sent as codes 0..3.
    JOQEquipCDataBits->setRange(5, 8);
    JOQEquipCDataBits->setValue(8);
    grid->addWidget(JOQEquipCDataBits, 3, 3);
    label("停止位", 4, 2);
    JOQEquipStopBits = new QSpinBox(sheet);
    JOQEquipStopBits->setObjectName("JOQEquipStopBits");
    // The 1..2 stop bits are sent as codes 0..1.
    JOQEquipStopBits->setRange(1, 2);
    JOQEquipStopBits->setValue(1);
    grid->addWidget(JOQEquipStopBits, 4, 3);
    label("校验位", 5, 2);
    // A list to choose from: a typed text would count as "no parity".
    JOQEquipChkBit = new QComboBox(sheet);
    JOQEquipChkBit->setObjectName("JOQEquipChkBit");
    for (const char* p : Parities)
        JOQEquipChkBit->addItem(QString(p));
    JOQEquipChkBit->setCurrentIndex(0);
    grid->addWidget(JOQEquipChkBit, 5, 3);

    auto button = [&](const char* name, const char* caption, const char* hint, int row, int col) {
        auto* b = new QToolButton(sheet);
        b->setObjectName(name);
        b->setText(QString(caption));
        SetButtonHint(b, QString(hint));
        grid->addWidget(b, row, col);
        return b;
    };
    JOQGetCommParaBtn = button("JOQGetCommParaBtn", "读取通讯参数", "读取JOQ上报口和采集口的通讯参数", 6, 0);
    connect(JOQGetCommParaBtn, &QToolButton::clicked, this, &TJOQPage::JOQGetCommParaBtnClick);
    JOQSetEquipCommBtn = button("JOQSetEquipCommBtn", "设置通讯参数", "设置JOQ对智能设备的通讯参数", 6, 3);
    connect(JOQSetEquipCommBtn, &QToolButton::clicked, this, &TJOQPage::JOQSetEquipCommBtnClick);
    JOQSetJOQBaudBtn = button("JOQSetJOQBaudBtn", "通讯速率", "设置JOQ对上位的通讯速率", 7, 0);
    connect(JOQSetJOQBaudBtn, &QToolButton::clicked, this, &TJOQPage::JOQSetJOQBaudBtnClick);
    JOQChangeJOQAddrBtn = button("JOQChangeJOQAddrBtn", "设置地址", "设置JOQ的网络地址", 7, 1);
    connect(JOQChangeJOQAddrBtn, &QToolButton::clicked, this, &TJOQPage::JOQChangeJOQAddrBtnClick);
    grid->setRowStretch(8, 1);
    return sheet;
}

QWidget* TJOQPage::buildOtherSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName("TabSheet25");
    auto* layout = new QVBoxLayout(sheet);
    auto button = [](QWidget* parent, const char* name, const char* caption) {
        auto* b = new QToolButton(parent);
        b->setObjectName(name);
        b->setText(QString(caption));
        return b;
    };

    auto* product = new QGroupBox(QString("JOQ生产流水号"), sheet);
    auto* productLayout = new QHBoxLayout(product);
    JOQProductNoBox = new QLineEdit(product);
    JOQProductNoBox->setObjectName("JOQProductNoBox");
    productLayout->addWidget(JOQProductNoBox, 1);
    GetJOQProductNo = button(product, "GetJOQProductNo", "读取");
    connect(GetJOQProductNo, &QToolButton::clicked, this, &TJOQPage::GetJOQProductNoClick);
    productLayout->addWidget(GetJOQProductNo);
    SetJOQProductNo = button(product, "SetJOQProductNo", "下发");
    connect(SetJOQProductNo, &QToolButton::clicked, this, &TJOQPage::SetJOQProductNoClick);
    productLayout->addWidget(SetJOQProductNo);
    layout->addWidget(product);

    auto* control = new QGroupBox(QString("控制命令"), sheet);
    auto* controlLayout = new QGridLayout(control);
    JoqControlStrBox = new QLineEdit(control);
    JoqControlStrBox->setObjectName("JoqControlStrBox");
    controlLayout->addWidget(JoqControlStrBox, 0, 0);
    JOQSendControlStrBtn = button(control, "JOQSendControlStrBtn", "发送");
    connect(JOQSendControlStrBtn, &QToolButton::clicked, this, &TJOQPage::JOQSendControlStrBtnClick);
    controlLayout->addWidget(JOQSendControlStrBtn, 0, 1);
    JOQControlRTNBtn = button(control, "JOQControlRTNBtn", "控制结果");
    connect(JOQControlRTNBtn, &QToolButton::clicked, this, &TJOQPage::JOQControlRTNBtnClick);
    controlLayout->addWidget(JOQControlRTNBtn, 0, 2);
    controlLayout->addWidget(new QLabel(QString("控制命令格式取决于智能设备驱动程序"), control), 1, 0, 1, 3);
    layout->addWidget(control);

    JOQSampleRadioGroup = new TRadioGroup(QString("采集选项"), sheet);
    JOQSampleRadioGroup->setObjectName("JOQSampleRadioGroup");
    JOQSampleRadioGroup->SetItems({QString("过滤前所有数据"), QString("过滤后所有模拟量"),
                                   QString("过滤后所有开关量"), QString("过滤后所有数据")});
    // Index 3, all data after filtering, is the default.
    JOQSampleRadioGroup->SetItemIndex(3);
    layout->addWidget(JOQSampleRadioGroup);

    JoqVersionSelect = new TRadioGroup(QString("JOQ协议版本"), sheet);
    JoqVersionSelect->setObjectName("JoqVersionSelect");
    JoqVersionSelect->SetItems({QString("1.0版本"), QString("2.0版本")});
    // Index 0, protocol 1, is the default; each click hands the choice to the device object.
    JoqVersionSelect->SetItemIndex(0);
    connect(JoqVersionSelect, &TRadioGroup::Click, this, &TJOQPage::JoqVersionSelectClick);
    layout->addWidget(JoqVersionSelect);
    layout->addStretch(1);
    return sheet;
}

void TJOQPage::TabSheetJOQShow() {
    // The frame builds the operation menu from JOQToolBar.
}

void TJOQPage::StopLoops() {
    // Releases both check buttons; the address search notices at its next rate through Down().
    SetButtonDown(JOQSearchAddrBtn, false);
    SetButtonDown(JOQSample, false);
}

// ---- list helpers -------------------------------------------------------------

long long TJOQPage::LenientInt(const QString& text) {
    // Skips leading ASCII blanks, reads an optional sign and the leading decimal digits, and
    // ignores whatever follows. " 12ab" gives 12 and "-7" gives −7; empty or digitless text gives
    // 0.
    const std::string s = text.toStdString();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1'000'000'000'000LL);
    return negative ? -v : v;
}

QString TJOQPage::ValueText(std::uint32_t valueKind, float value) {
    // A nonzero kind shows the float's raw bits in hex, e.g. 1.0f as "3f800000".
    if (valueKind != 0) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return QString::asprintf("%x", bits);
    }
    // Magnitudes of 1e9 and up use exponent form, e.g. 1.5e9 as "1.50000000E+09"; smaller ones get
    // three decimals, e.g. 2.5 as "2.500".
    if (std::fabs(value) >= 1e9f) return QString::asprintf("%.8E", static_cast<double>(value));
    return QString::asprintf("%.3f", static_cast<double>(value));
}

int TJOQPage::RowImage(const QTreeWidgetItem* row) {
    // −1 for no row; a row without the role reads 0.
    return row ? row->data(0, ImageRole).toInt() : -1;
}

int TJOQPage::RowStateImage(const QTreeWidgetItem* row) {
    return row ? row->data(0, StateImageRole).toInt() : -1;
}

unsigned TJOQPage::RowSerial(const QTreeWidgetItem* row) const {
    // 0 for no row, the value RowBySerial treats as none.
    return row ? row->data(0, SerialRole).toUInt() : 0;
}

QTreeWidgetItem* TJOQPage::RowBySerial(unsigned serial) const {
    if (serial == 0) return nullptr;
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i)
        if (RowSerial(JOQEquipList->topLevelItem(i)) == serial) return JOQEquipList->topLevelItem(i);
    return nullptr;
}

void TJOQPage::setRowImage(QTreeWidgetItem* row, int image) {
    // setData and setIcon emit itemChanged, which would otherwise run JOQEquipListChange and
    // rewrite the device entry from the row's texts.
    ++changing_;
    row->setData(0, ImageRole, image);
    row->setIcon(0, Main().ImageList2.Icon(image));
    --changing_;
}

void TJOQPage::setSignalImages(QTreeWidgetItem* row, int image, int stateImage) {
    // The signal list has no itemChanged handler, so changing_ is not raised here; the check mark
    // mirrors stateImage.
    row->setData(0, ImageRole, image);
    row->setIcon(0, Main().ImageList2.Icon(image));
    row->setData(0, StateImageRole, stateImage);
    row->setCheckState(0, stateImage ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem* TJOQPage::appendRow(const QString& caption, const QString& count, const QString& name,
                                     const QString& period, const QString& note, int image) {
    ++changing_;
    auto* row = new QTreeWidgetItem({caption, count, name, period, note});
    // Each new row takes the next serial; the shown code only ever counts it up.
    row->setData(0, SerialRole, nextSerial_++);
    JOQEquipList->addTopLevelItem(row);
    --changing_;
    // setRowImage raises changing_ itself.
    setRowImage(row, image);
    return row;
}

void TJOQPage::removeRow(int index) {
    ++changing_;
    // The row and the device entry go at the same index, so row i keeps matching entry i.
    delete JOQEquipList->takeTopLevelItem(index);
    JOQDevice->DeleteEquip(index);
    --changing_;
}

void TJOQPage::clearSignalList() {
    JOQSignalListView->clear();
    // Resetting shownSerial_ makes the next selection rebuild the list instead of only updating
    // the values.
    shownSerial_ = 0;
}

int TJOQPage::shownRowIndex() const {
    QTreeWidgetItem* row = RowBySerial(shownSerial_);
    // −1 once the shown row is gone.
    return row ? JOQEquipList->indexOfTopLevelItem(row) : -1;
}

// ---- the table ----------------------------------------------------------------

void TJOQPage::JOQAddEquipBtnClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    const int n = JOQEquipList->topLevelItemCount();
    // The device entry is added first, so if AddEquip refuses no row appears. The default name
    // counts the rows: a third device is "设备3".
    if (!JOQDevice->AddEquip(0, 0)) return;
    appendRow("0", "0", QString("设备") + num(n + 1), "0", QString("无"));
}

void TJOQPage::JOQDeleteEquipBtnClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    const int n = JOQEquipList->topLevelItemCount();
    // An empty list only clears the signal list.
    if (n == 0) return clearSignalList();
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        if (!row->isSelected()) continue;
        // The first selected row the user confirms is removed; declining moves on to the next
        // selected row.
        if (!ask(QString("确实要删除[") + row->text(ColName) + QString("]吗?"), "操作确认")) continue;
        const bool shown = RowSerial(row) == shownSerial_;
        removeRow(i);
        // The signal list is cleared when it showed the removed row or when that row was the only
        // one.
        if (n == 1 || shown) clearSignalList();
        // The row now current (if any) shows its signals.
        if (QTreeWidgetItem* current = JOQEquipList->currentItem()) JOQEquipListChange(current);
        return;
    }
}

void TJOQPage::ItemJOQEditEquipClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    if (!JOQEquipInfoForm) return;
    // With single selection this opens the window for at most one row.
    for (QTreeWidgetItem* row : JOQEquipList->selectedItems())
        JOQEquipInfoForm->Edit(this, row);
}

void TJOQPage::ApplyEquipEdit(unsigned serial, int address, int count, const QString& name,
                              const QString& note) {
    // Found by serial: a row removed or reused while the window was open is not found, and nothing
    // changes.
    QTreeWidgetItem* row = RowBySerial(serial);
    if (!row) return;
    // The four setText calls happen under changing_; the one explicit JOQEquipListChange below
    // then pushes the address and count to the device once.
    ++changing_;
    row->setText(ColAddress, num(address));
    row->setText(ColName, name);
    row->setText(ColNote, note);
    row->setText(ColCount, num(count));
    --changing_;
    JOQEquipListChange(row);
}

void TJOQPage::JOQEquipListChange(QTreeWidgetItem* Item) {
    // Without the object the list stays empty: nothing to follow.
    if (changing_ || !Item || !JOQDevice) return;
    const int i = JOQEquipList->indexOfTopLevelItem(Item);
    // Rows beyond the device table are ignored.
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    // Only the low 8 bits are kept, so "300" becomes address 44.
    const auto address = static_cast<std::uint8_t>(LenientInt(Item->text(ColAddress)) & 0xFF);
    const long long count = LenientInt(Item->text(ColCount));
    JOQDevice->GetEquip(i)->Set(address, count);
    // The signal list then follows the changed row.
    JOQEquipListSelectItem(Item, true);
}

void TJOQPage::JOQEquipListSelectItem(QTreeWidgetItem* Item, bool) {
    if (!Item || !JOQDevice || JOQEquipList->topLevelItemCount() == 0) return;
    const int i = JOQEquipList->indexOfTopLevelItem(Item);
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    const EquipInfo* entry = JOQDevice->GetEquip(i);
    const int first = JOQDevice->FirstOrdinal(i);
    const int n = entry->GetSignalCount();
    const unsigned serial = RowSerial(Item);
    // The same row, count and first ordinal mean only the value column is rewritten, keeping the
    // selection; anything else rebuilds the list.
    if (n > 0 && JOQSignalListView->topLevelItemCount() == n && serial == shownSerial_ &&
        LenientInt(JOQSignalListView->topLevelItem(0)->text(0)) == first) {
        for (int k = 0; k < n; ++k) {
            const EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
            JOQSignalListView->topLevelItem(k)->setText(ColValue, ValueText(s.valueKind, s.value));
        }
        return;
    }
    JOQSignalListView->clear();
    shownSerial_ = serial;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(n);
    for (int k = 0; k < n; ++k) {
        const EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
        auto* row = new QTreeWidgetItem({num(first + k), ValueText(s.valueKind, s.value)});
        // Selectable but not checkable by the user; the check mark only shows the kept flag.
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Switch signals take the image after AnalogSignal.
        setSignalImages(row, TLampList::AnalogSignal + (s.IsSwitch() ? 1 : 0), s.IsKept() ? 1 : 0);
        rows.push_back(row);
    }
    JOQSignalListView->addTopLevelItems(rows);
}

void TJOQPage::setSignalFlag(std::uint8_t bit, bool set) {
    if (!DevicePresent(Main(), JOQDevice)) return;
    if (JOQSignalListView->topLevelItemCount() == 0) return;
    // The entry the list was filled for, and only while the list still shows
    // its signals.
    const int i = shownRowIndex();
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    EquipInfo* entry = JOQDevice->GetEquip(i);
    // A first caption that no longer matches the entry's first ordinal means the list no longer
    // fits the entry, and nothing is changed.
    if (LenientInt(JOQSignalListView->topLevelItem(0)->text(0)) != JOQDevice->FirstOrdinal(i)) return;
    // Bounded by both counts, so neither a shorter list nor a shorter entry is overrun.
    const int n = std::min<int>(entry->GetSignalCount(), JOQSignalListView->topLevelItemCount());
    for (int k = 0; k < n; ++k) {
        QTreeWidgetItem* row = JOQSignalListView->topLevelItem(k);
        if (!row->isSelected()) continue;
        EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
        // Changes only the one bit and leaves the other flags as they were; the row's image and
        // check mark are then redrawn from the new flags.
        s.flags = static_cast<std::uint8_t>(set ? (s.flags | bit) : (s.flags & ~bit));
        setSignalImages(row, TLampList::AnalogSignal + (s.IsSwitch() ? 1 : 0), s.IsKept() ? 1 : 0);
    }
}

void TJOQPage::ItemToSwitchClick(QAction* Sender) {
    // Passes true for "开关量" and false for "模拟量".
    setSignalFlag(EquipSignal::SwitchBit, Sender == ItemToSwitch);
}

void TJOQPage::ItemFiltrateClick(QAction* Sender) {
    // Passes true for "不过滤": the kept bit is set for signals that are not filtered.
    setSignalFlag(EquipSignal::KeptBit, Sender == ItemInfiltrate);
}

// Decodes the line control byte: bits 0–1 hold the data bits minus 5, bit 2 the stop bits minus 1,
// bit 3 parity on, and bits 4–5 the parity kind. 0x1B gives 8 data bits, 1 stop bit and "偶校验";
// with bit 3 clear the index is 0.
void TJOQPage::showCommParameters(std::uint32_t address, std::uint32_t upBaud, std::uint32_t equipBaud,
                                  std::uint8_t lineControl) {
    JOQAddr->setValue(static_cast<int>(std::min<std::uint32_t>(address, 254)));
    JOQBaud->setCurrentText(num(upBaud));
    JOQEquipBaud->setCurrentText(num(equipBaud));
    JOQEquipCDataBits->setValue((lineControl & 3) + 5);
    JOQEquipStopBits->setValue(((lineControl >> 2) & 1) + 1);
    JOQEquipChkBit->setCurrentIndex((lineControl & 8) == 0 ? 0 : ((lineControl >> 4) & 3) + 1);
}

void TJOQPage::JOQReadJOQCfgBtnClick() {
    DeviceCommand cmd(Main(), JOQReadJOQCfgBtn, JOQDevice);
    if (!cmd.Ready()) return;
    // Ready comes before the question and Begin after it, so declining never begins the command.
    if (!ask(QString("确实要从JOQ读取信号配置吗？"), "操作确认")) return;
    if (!cmd.Begin()) return;
    JOQConfig cfg;
    if (!JOQDevice->ReadConfig(cfg)) {
        cmd.Fail(QString("读取智能设备通讯参数不成功:\r错误信息:"));
        return;
    }
    // The communication parameters are shown even if the table below is then refused.
    showCommParameters(cfg.address, cfg.upstreamBaud, cfg.deviceBaud, cfg.lineControl);
    // A device with more signals than "JOQ.CFG" holds would be saved into a
    // file that cannot be loaded: refused before the table changes.
    for (int a = 0, taken = 0; a < 256 && taken < DVJOQ::MaxEquip; ++a) {
        // Addresses are counted in ascending order up to MaxEquip, exactly as the second pass
        // takes them, so the check covers the same devices.
        if (!cfg.HasAddress(a)) continue;
        ++taken;
        if (cfg.signalCounts[a] > JOQCfgMaxSignals) {
            Main().ShowStatus(QString("地址为") + num(a) + QString("的设备有") + num(cfg.signalCounts[a]) +
                                  QString("个信号,超过配置表能保存的") + num(JOQCfgMaxSignals) +
                                  QString("个,设备表未改动"),
                              1);
            return;
        }
    }
    const int n = JOQEquipList->topLevelItemCount();
    int k = 0;
    for (int a = 0; a < 256 && k < DVJOQ::MaxEquip; ++a) {
        if (!cfg.HasAddress(a)) continue;
        ++k;
        const int count = cfg.signalCounts[a];
        // The first n devices reuse existing rows in order, keeping their names and remarks; later
        // devices get new rows named after their address, e.g. "设备5".
        if (k <= n && k - 1 < JOQDevice->GetEquipCount()) {
            QTreeWidgetItem* row = JOQEquipList->topLevelItem(k - 1);
            ++changing_;
            row->setText(ColAddress, num(a));
            row->setText(ColCount, num(count));
            // The row now stands for another device: an open window on it
            // changes nothing.
            row->setData(0, SerialRole, nextSerial_++);
            --changing_;
            JOQDevice->GetEquip(k - 1)->Set(static_cast<std::uint8_t>(a), count);
        } else if (JOQDevice->AddEquip(static_cast<std::uint8_t>(a), count)) {
            appendRow(num(a), num(count), QString("设备") + num(a), "0", QString("无"));
        }
    }
    // Rows beyond the devices read are removed together with their entries.
    while (JOQEquipList->topLevelItemCount() > k)
        removeRow(JOQEquipList->topLevelItemCount() - 1);
    clearSignalList();
    cmd.Step(QString("已读取设备地址表"));
    // The attributes are read only after the table is rebuilt; a failure here leaves the rebuilt
    // table with its old period column.
    if (!JOQDevice->ReadSignalAttributes()) {
        cmd.Fail(QString("操作不成功:\r错误信息:"));
        return;
    }
    ++changing_;
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i)
        JOQEquipList->topLevelItem(i)->setText(ColPeriod, num(JOQDevice->GetSamplePeriod()));
    --changing_;
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JOQRefreshJOQClick() {
    DeviceCommand cmd(Main(), JOQRefreshJOQ, JOQDevice);
    if (!cmd.Ready()) return;
    // The concentrator keeps one signal count per address: two devices at one
    // address would put values on the wrong signals.
    std::set<int> seen;
    // Checked on the device table's addresses, not on the list's texts.
    for (int i = 0; i < JOQDevice->GetEquipCount(); ++i) {
        const int a = JOQDevice->GetEquip(i)->address;
        if (!seen.insert(a).second) {
            Main().ShowStatus(QString("设备表中有两个地址为") + num(a) + QString("的设备，不能写配置"),
                              StatusKind::Failure);
            return;
        }
    }
    if (!ask(QString("确实要将信号配置刷新到JOQ吗？"), "操作确认")) return;
    // The attribute table is checked before the equipment table goes out: a
    // concentrator told of signals whose attributes never come would sample
    // them blind.
    if (!JOQDevice->CheckSignalAttributes()) return cmd.Fail(QString("发送信号配置表不成功:\r错误信息:"));
    // Begin comes after both the duplicate check and the question.
    if (!cmd.Begin()) return;
    if (!JOQDevice->DownloadEquipTable()) return cmd.Fail(QString("发送设备地址表不成功:\r错误信息:"));
    // The step between the two downloads records that the equipment table has already gone out.
    cmd.Step(QString("已发送设备地址表"));
    cmd.Outcome(JOQDevice->DownloadSignalAttributes(), QString(OkText),
                QString("发送信号配置表不成功:\r错误信息:"));
}

void TJOQPage::JOQSaveCfgClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    std::string path = "JOQ.CFG";
    // One overwrite question, ours.
    if (!AskCfgSavePath(path)) return;
    JOQCfgTable table;
    table.period = JOQDevice->GetSamplePeriod();
    for (int i = 0; i < JOQDevice->GetEquipCount(); ++i) {
        const EquipInfo* e = JOQDevice->GetEquip(i);
        JOQCfgEntry entry;
        entry.address = e->address;
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        // The name comes from the list row at the same index, as GB18030 bytes; a missing row
        // gives an empty name.
        entry.name = row ? TextToGb18030(row->text(ColName)).toStdString() : std::string();
        for (const auto& s : e->Signals())
            entry.flags.push_back(s.flags);
        table.entries.push_back(std::move(entry));
    }
    WriteCfgFileWhole(path, WriteJOQCfg(table));
}

void TJOQPage::ItemJOQLoadEquipClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    std::string path = "JOQ.CFG";
    if (!AskCfgOpenPath(path, "请选择配置文件", "Config Files (*.txt *.CFG *.cfg)")) return;
    const QString file = QString::fromStdString(path);
    if (!ask(QString("确实要从文件") + file + QString("中装入配置吗？"), "")) return;
    std::string bytes;
    // The file is read whole within JOQCfgMaxBytes and parsed before anything is cleared, so a bad
    // file leaves the table as it was.
    if (!ReadCfgFileBytes(path, bytes, JOQCfgMaxBytes, "打不开配置文件！")) return;
    const auto table = ParseJOQCfg(bytes);
    if (!table) return Main().ShowStatus(QString(FormatText), StatusKind::Failure);
    // Names are decoded as UTF-8 only if the whole file is valid UTF-8.
    const bool utf8 = IsWholeFileUtf8(bytes);

    ++changing_;
    while (JOQEquipList->topLevelItemCount() > 0)
        removeRow(0);
    // removeRow already deletes the matching entries; this loop clears any entries that had no
    // row.
    while (JOQDevice->GetEquipCount() > 0)
        JOQDevice->DeleteEquip(0);
    --changing_;
    clearSignalList();
    JOQDevice->SetSamplePeriod(table->period);
    for (const auto& e : table->entries) {
        // Loading stops at the first entry the device refuses; the entries added before it stay.
        if (!JOQDevice->AddEquip(e.address, static_cast<long long>(e.flags.size()))) break;
        EquipInfo* entry = JOQDevice->GetEquip(JOQDevice->GetEquipCount() - 1);
        for (std::size_t k = 0; k < e.flags.size(); ++k)
            entry->Signals()[k].flags = e.flags[k];
        // Every row's period column shows the file's period.
        appendRow(
            num(e.address), num(static_cast<long long>(e.flags.size())),
            TextFileFieldToText(QByteArrayView(e.name.data(), static_cast<qsizetype>(e.name.size())), utf8),
            num(table->period), QString("无"));
    }
}

// ---- the commands ---------------------------------------------------------------

void TJOQPage::JOQSearchAddrBtnClick() {
    // The button is a check button: a click that raises it lands here and ends the running search,
    // which sees it through Down().
    if (!JOQSearchAddrBtn->Down()) return; // this click ends a running search
    if (CommBusy) return JOQSearchAddrBtn->SetDown(false);
    const int userAddress = Main().UnitNoBox->value();
    // The probes go out with unit number 255. Only a failed Begin restores the user's number; a
    // find replaces it, and a fruitless search leaves 255 in the box.
    Main().UnitNoBox->setValue(255);
    DeviceCommand cmd(Main(), JOQSearchAddrBtn, JOQDevice);
    if (!cmd.Begin()) {
        Main().UnitNoBox->setValue(userAddress);
        return JOQSearchAddrBtn->SetDown(false);
    }
    win::DCB dcb{};
    // Without the port's state, current is 0, so no rate is skipped and the port's rate is never
    // changed.
    const bool haveState = CommGetCommState(Main().CommHandle, &dcb) != 0;
    const unsigned current = haveState ? dcb.BaudRate : 0;
    JOQConfig cfg;
    bool found = false;
    // The first probe uses the port's present rate; the loop tries the others only if it finds
    // nothing.
    if (JOQDevice->ReadConfig(cfg, true)) {
        Main().UnitNoBox->setValue(cfg.address);
        Main().ShowStatus(QString("查到的地址为:") + num(cfg.address), StatusKind::SuccessBox);
        found = true;
    }
    // Counts the rates probed, starting with the present one: after it and two more the step reads
    // "已试3种波特率".
    int tried = 1;
    auto triedStep = [&] { cmd.Step(QString("已试") + num(tried) + QString("种波特率")); };
    triedStep();
    for (const char* rateText : Rates) {
        if (found) break;
        const unsigned rate = static_cast<unsigned>(std::stoul(rateText));
        // The present rate was probed before the loop.
        if (rate == current) continue;
        dcb.BaudRate = rate;
        if (haveState) CommSetCommState(Main().CommHandle, &dcb);
        Main().ShowStatus(QString("正在用") + num(rate) + QString("波特率"), StatusKind::Progress);
        // A released button or a lost command ends the search at this rate.
        if (!JOQSearchAddrBtn->Down() || !cmd.Held()) break;
        if (JOQDevice->ReadConfig(cfg, true)) {
            Main().UnitNoBox->setValue(cfg.address);
            // The PC side follows the rate that answered, e.g. "4800,N,8,1".
            Main().CurrCfg->setCurrentText(num(rate) + ",N,8,1");
            Main().ShowStatus(QString("查到的地址为:") + num(cfg.address) + QString("\r波特率为") + num(rate),
                              StatusKind::SuccessBox);
            found = true;
        }
        ++tried;
        triedStep();
    }
    // Stopped by the reset item: its end says how far the search got.
    if (!found && !cmd.Stopped())
        Main().ShowStatus(QString("未查到JOQ地址。\r请检查线路是否正确，并确认是否为点对点通讯。"),
                          StatusKind::Failure);
    // Released at the end whatever the outcome, so the next click starts a new search.
    JOQSearchAddrBtn->SetDown(false);
}

void TJOQPage::changeAddress(DeviceCommand& cmd, const QString& text) {
    // LenientInt reads the leading number: "12abc" gives 12 and text without digits gives 0, which
    // passes the range check.
    const long long address = LenientInt(text);
    if (address < 0 || address > 254)
        return Main().ShowStatus(QString("输入地址必须在0～254之间"), StatusKind::Failure);
    if (!cmd.Begin()) return;
    if (JOQDevice->SetAddress(static_cast<int>(address))) {
        Main().ShowStatus(QString(OkText), StatusKind::Success);
        // The main window's unit number follows only after the device accepted the new address.
        Main().UnitNoBox->setValue(static_cast<int>(address));
    } else {
        cmd.Fail(QString("更改JOQ地址不成功:\r错误信息:"));
    }
}

void TJOQPage::JOQChanngeAddrBtnClick() {
    DeviceCommand cmd(Main(), JOQChanngeAddrBtn, JOQDevice);
    if (!cmd.Ready()) return;
    std::string value = Main().UnitNoBox->text().toStdString();
    // Prefilled with the current unit number; cancelling leaves everything as it is.
    if (!ui::dialogs().inputQuery("JOQ地址更改", "请输入新的JOQ地址:", value)) return;
    changeAddress(cmd, QString::fromStdString(value));
}

void TJOQPage::JOQChangeJOQAddrBtnClick() {
    DeviceCommand cmd(Main(), JOQChangeJOQAddrBtn, JOQDevice);
    if (!cmd.Ready()) return;
    // Takes the address from JOQAddr instead of asking for it.
    changeAddress(cmd, JOQAddr->text());
}

void TJOQPage::JOQSetJOQBaudBtnClick() {
    DeviceCommand cmd(Main(), JOQSetJOQBaudBtn, JOQDevice);
    if (!cmd.Ready()) return;
    const QString text = JOQBaud->currentText().trimmed();
    // Only the seven texts in Rates pass after trimming, so "9601" is refused before Begin.
    if (std::none_of(std::begin(Rates), std::end(Rates), [&](const char* r) { return text == QString(r); }))
        return Main().ShowStatus(QString("JOQ通讯速率只能是57600、38400、19200、9600、4800、2400或1200"),
                                 StatusKind::Failure);
    const std::uint32_t rate = text.toUInt();
    if (!cmd.Begin()) return;
    if (JOQDevice->SetBaudRate(rate)) {
        Main().ShowStatus(QString(OkText), StatusKind::Success);
        // The PC side follows the new rate, keeping no parity, 8 data bits and 1 stop bit.
        Main().CurrCfg->setCurrentText(num(rate) + ",N,8,1");
    } else {
        cmd.Fail(QString("更改JOQ通讯速率不成功:\r错误信息:"));
    }
}

void TJOQPage::JOQSetEquipCommBtnClick() {
    DeviceCommand cmd(Main(), JOQSetEquipCommBtn, JOQDevice);
    if (!cmd.Ready()) return;
    bool ok = false;
    const std::uint32_t rate = JOQEquipBaud->currentText().trimmed().toUInt(&ok, 10);
    // Any positive decimal integer passes for the device side.
    if (!ok || rate == 0)
        return Main().ShowStatus(QString("智能设备通讯速率必须是大于0的整数"), StatusKind::Failure);
    const int dataCode = JOQEquipCDataBits->value() - 5;
    // Index 0 gives p = −1 and parity off; index k gives p = k − 1 and parity on. With 8 bits,
    // "奇校验" and 2 stop bits, rate, 3, 1, 0, 1 go out.
    const int p = JOQEquipChkBit->currentIndex() - 1;
    const int stopCode = JOQEquipStopBits->value() - 1;
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->SetEquipComm(rate, dataCode, p >= 0 ? 1 : 0, p, stopCode), QString(OkText),
                QString("更改智能设备通讯参数不成功:\r错误信息:"));
}

void TJOQPage::JOQGetCommParaBtnClick() {
    DeviceCommand cmd(Main(), JOQGetCommParaBtn, JOQDevice);
    if (!cmd.Begin()) return;
    JOQConfig cfg;
    if (!JOQDevice->ReadConfig(cfg)) return cmd.Fail(QString("读取智能设备通讯参数不成功:\r错误信息:"));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
    showCommParameters(cfg.address, cfg.upstreamBaud, cfg.deviceBaud, cfg.lineControl);
}

void TJOQPage::JOQResetClick(QToolButton* Sender) {
    if (!Sender) return;
    // Shared by the reset and multitask buttons: the command byte is the sender's "Tag" and the
    // texts come from its caption.
    DeviceCommand cmd(Main(), Sender, JOQDevice);
    if (!cmd.Ready()) return;
    if (!ask(QString("确实要") + Sender->text() + QString("吗？"), "操作确认")) return;
    // Begin comes only after a Yes.
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->Reset(static_cast<std::uint8_t>(Sender->property("Tag").toInt())), QString(OkText),
                Sender->text() + QString("不成功:\r错误信息:"));
}

void TJOQPage::JOQClearDRVBtnClick() {
    DeviceCommand cmd(Main(), JOQClearDRVBtn, JOQDevice);
    if (!cmd.Ready()) return;
    if (!ask(QString("确实要清除JOQ上的设备驱动程序吗？"), "操作确认")) return;
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->ClearDriver(), QString(OkText), QString(FailText));
}

void TJOQPage::JOQDownLoadFileBtnClick() {
    DeviceCommand cmd(Main(), JOQDownLoadFileBtn, JOQDevice);
    if (!cmd.Ready()) return;
    std::string path = "*.BIN;*.DRV";
    if (!AskCfgOpenPath(path, "请选择要传送的驱动程序", "*.BIN;*.DRV (*.BIN *.DRV *.bin *.drv)")) return;
    const QString file = QString::fromStdString(path);
    // The image is read whole before anything is sent. The concentrator
    // takes 510 blocks: a longer driver would arrive cut.
    std::string image;
    // An unreadable file or one larger than MaxDriverBytes is refused before Begin.
    if (!ReadCfgFileBytes(path, image, static_cast<std::size_t>(MaxDriverBytes), "文件打开失败!",
                          "驱动程序文件不能大于" + std::to_string(MaxDriverBytes) + "字节"))
        return;
    if (!cmd.Begin()) return;
    // The confirmation follows Begin here; a Cancel sends nothing.
    if (ui::dialogs().messageBox(
            (QString("确实要将驱动程序文件") + file + QString("发送到JOQ吗？")).toStdString(), "操作确认",
            ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    const QString sending = QString("正在将文件") + file + QString("发送到JOQ");
    Main().ShowStatus(sending, StatusKind::Progress);
    Main().AnimateCopy->show();
    ProgressBar->setValue(0);
    ProgressBar->show();
    auto finish = [this] {
        Main().AnimateCopy->hide();
        ProgressBar->hide();
    };
    // All DriverBlocks blocks are sent whatever the image's size; block b carries the bytes from b
    // * DataBytes on, and blocks past the end get no file bytes.
    for (int b = 0; b < DriverBlocks; ++b) {
        JOQDriverBlock block;
        block.blockNo = static_cast<std::uint16_t>(b);
        const std::size_t at = static_cast<std::size_t>(b) * JOQDriverBlock::DataBytes;
        if (at < image.size())
            std::memcpy(block.data, image.data() + at,
                        std::min<std::size_t>(JOQDriverBlock::DataBytes, image.size() - at));
        Main().ShowStatus(sending + QString("(第") + num(b) + QString("帧)"), StatusKind::Progress);
        cmd.Step(StepText("已发送", b, DriverBlocks, "帧"));
        if (!cmd.Held()) return finish(); // the reset item: its end says where it stopped
        bool sent = false;
        // Each try checks that the command is still held, so a stop ends the retries.
        for (int attempt = 0; attempt < DriverAttempts && !sent && cmd.Held(); ++attempt)
            sent = JOQDevice->DownloadDriverBlock(block);
        if (!sent) {
            finish();
            return cmd.Fail(QString("文件传送失败!\r错误信息:\r"));
        }
        // The bar's range ends at DriverBlocks−1, so the last block fills it.
        ProgressBar->setValue(b);
    }
    finish();
    Main().ShowStatus(QString("文件传送成功!"), StatusKind::Success);
}

void TJOQPage::JOQGetDRVInfoBtnClick() {
    DeviceCommand cmd(Main(), JOQGetDRVInfoBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::string text;
    if (!JOQDevice->ReadDriverInfo(text)) return cmd.Fail(QString(FailText));
    Main().MsgClear();
    // The message area is cleared first and then shows the text decoded from GB18030.
    Main().MsgAdd(Gb18030ToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::GetJOQProductNoClick() {
    DeviceCommand cmd(Main(), GetJOQProductNo, JOQDevice);
    if (!cmd.Begin()) return;
    std::string text;
    if (!JOQDevice->ReadProductNo(text)) return cmd.Fail(QString(FailText));
    JOQProductNoBox->setText(Gb18030ToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::SetJOQProductNoClick() {
    DeviceCommand cmd(Main(), SetJOQProductNo, JOQDevice);
    if (!cmd.Begin()) return;
    // The box's text goes out as GB18030 bytes.
    const QByteArray bytes = TextToGb18030(JOQProductNoBox->text());
    cmd.Outcome(JOQDevice->WriteProductNo(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                QString(OkText), QString(FailText));
}

void TJOQPage::JOQSendControlStrBtnClick() {
    DeviceCommand cmd(Main(), JOQSendControlStrBtn, JOQDevice);
    if (!cmd.Begin()) return;
    // The control string is sent as GB18030 bytes; its format depends on the device driver.
    const QByteArray bytes = TextToGb18030(JoqControlStrBox->text());
    cmd.Outcome(JOQDevice->SendControlString(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                QString(OkText), QString(FailText));
}

void TJOQPage::JOQControlRTNBtnClick() {
    DeviceCommand cmd(Main(), JOQControlRTNBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::array<std::uint8_t, ResultBytes> result{};
    if (!JOQDevice->ReadControlResult(result.data(), result.size())) return cmd.Fail(QString(FailText));
    Main().MsgClear();
    // Rows and entries are matched by index; the loop stops where the device table ends.
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        // The address from the row's entry: always 0..255, inside the result.
        const EquipInfo* entry = JOQDevice->GetEquip(i);
        if (!entry) break;
        const int a = entry->address;
        // Address 10 reads byte 1 with mask 0x20; a set bit marks a failed command.
        const bool failed = (result[static_cast<std::size_t>(a / 8)] & (0x80 >> (a % 8))) != 0;
        Main().MsgAdd(row->text(ColName) + QString("(地址:") + row->text(ColAddress) + QString(")  ") +
                      QString(failed ? "失败" : "成功"));
    }
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JOQEquipStateBtnClick() {
    DeviceCommand cmd(Main(), JOQEquipStateBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::array<std::uint8_t, StateBytes> result{};
    if (!JOQDevice->ReadEquipState(result.data(), result.size())) return cmd.Fail(QString(FailText));
    // A zero in byte 0 only shows a notice; the bits are still applied.
    if (result[0] == 0)
        ui::dialogs().messageBox("设备驱动程序未运行", "DRV信息", ui::MB_OK | ui::MB_ICONINFORMATION);
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        const EquipInfo* entry = JOQDevice->GetEquip(i);
        if (!entry) break;
        const int a = entry->address;
        // Address 10 reads byte 2 with mask 0x20; a set bit gives image 0 and a clear bit image 1.
        const bool set = (result[static_cast<std::size_t>(1 + a / 8)] & (0x80 >> (a % 8))) != 0;
        setRowImage(JOQEquipList->topLevelItem(i), set ? 0 : 1);
    }
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JoqVersionSelectClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    // Index 0 selects protocol 1 and any other index 2, handed to the device object without a
    // command bracket.
    JOQDevice->SetProtocolVersion(JoqVersionSelect->ItemIndex() == 0 ? 1 : 2);
}
