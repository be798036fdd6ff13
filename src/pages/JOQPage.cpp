// The JOQ page's construction and wiring: the tool bar, the three sheets,
// the signal list, the progress bar and the two context menus. The table
// side is in JOQTable.cpp, the device commands in JOQCommands.cpp, the
// sampling loop in JOQSample.cpp.
#include "pages/JOQPage.h"

#include "app/CheckButton.h"
#include "app/RadioGroup.h"
#include "app/Startup.h"
#include "app/ToolButtons.h"
#include "devices/JOQ.h"
#include "pages/JOQEquipForm.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

namespace {

const char* const Parities[] = {"无校验", "奇校验", "偶校验", "校验位恒为1", "校验位恒为0"};

// A text-only button of one of the page's tool bars.
QToolButton* tool(QToolBar* bar, QToolButton* b, const char* name, const char* caption, const char* hint) {
    b->setObjectName(name);
    b->setText(QString(caption));
    SetButtonHint(b, QString(hint));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

// A named item of one of the page's context menus.
QAction* item(QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString(caption));
    a->setObjectName(name);
    return a;
}

} // namespace

QString TJOQPage::num(long long v) {
    return QString::number(v);
}

bool TJOQPage::ask(const QString& text, const char* caption) {
    return ui::dialogs().messageBox(text.toStdString(), caption, ui::MB_YESNO | ui::MB_ICONQUESTION) ==
           ui::IDYES;
}

TJOQPage::TJOQPage(TMainForm& main) : TPage(main, "TabSheetJOQ", "JOQ") {
    buildControls();
}

void RegisterJOQPage() {
    RegisterPage("TabSheetJOQ", {.place = 8, .shown = false}, [](TMainForm& m) { return new TJOQPage(m); });
    RegisterStartupForm(CreateJOQEquipInfoForm, DestroyJOQEquipInfoForm);
}

// ---- layout ----------------------------------------------------------------

void TJOQPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    buildToolBar();
    layout->addWidget(JOQToolBar);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);

    PageControl6 = new QTabWidget(this);
    PageControl6->setObjectName("PageControl6");
    body->addWidget(PageControl6, 3);

    buildEquipSheet();
    PageControl6->addTab(TabSheet23, QString("设备表"));
    TabSheet24 = buildCommSheet();
    PageControl6->addTab(TabSheet24, QString("通讯参数"));
    TabSheet25 = buildOtherSheet();
    PageControl6->addTab(TabSheet25, QString("其它"));
    PageControl6->setCurrentWidget(TabSheet25);

    buildSignalList();
    body->addWidget(JOQSignalListView, 2);

    buildProgressBar();
    layout->addWidget(ProgressBar);

    buildEquipMenu();
    buildSignalMenu();
}

void TJOQPage::buildToolBar() {
    JOQToolBar = new QToolBar(this);
    JOQToolBar->setObjectName("JOQToolBar");
    JOQSearchAddrBtn = new CheckToolButton(JOQToolBar);
    tool(JOQToolBar, JOQSearchAddrBtn, "JOQSearchAddrBtn", "查地址",
         "查找JOQ的地址|查找JOQ的地址和通讯波特率(点对点通讯)");
    connect(JOQSearchAddrBtn, &CheckToolButton::Click, this, &TJOQPage::JOQSearchAddrBtnClick);
    JOQChanngeAddrBtn = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQChanngeAddrBtn", "改地址",
                             "更改JOQ与上位机通讯的网络地址");
    connect(JOQChanngeAddrBtn, &QToolButton::clicked, this, &TJOQPage::JOQChanngeAddrBtnClick);
    JOQReset = tool(JOQToolBar, new QToolButton(JOQToolBar), "JOQReset", "复位JOQ", "复位JOQ");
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
}

// The "设备表" sheet: the equipment list between its two tool bars.
void TJOQPage::buildEquipSheet() {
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
}

void TJOQPage::buildSignalList() {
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
}

void TJOQPage::buildProgressBar() {
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, DriverBlocks - 1);
    ProgressBar->hide();
}

void TJOQPage::buildEquipMenu() {
    JOQEQuipManageMenu = new QMenu(this);
    JOQEQuipManageMenu->setObjectName("JOQEQuipManageMenu");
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
    connect(JOQEquipList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { JOQEQuipManageMenu->popup(JOQEquipList->viewport()->mapToGlobal(p)); });
}

void TJOQPage::buildSignalMenu() {
    JOQSignalASMenu = new QMenu(this);
    JOQSignalASMenu->setObjectName("JOQSignalASMenu");
    ItemToSwitch = item(JOQSignalASMenu, "ItemToSwitch", "开关量");
    connect(ItemToSwitch, &QAction::triggered, this, [this] { ItemToSwitchClick(ItemToSwitch); });
    ItemToAnalog = item(JOQSignalASMenu, "ItemToAnalog", "模拟量");
    connect(ItemToAnalog, &QAction::triggered, this, [this] { ItemToSwitchClick(ItemToAnalog); });
    ItemFiltrate = item(JOQSignalASMenu, "ItemFiltrate", "过滤");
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
    JOQEquipCDataBits->setRange(5, 8);
    JOQEquipCDataBits->setValue(8);
    grid->addWidget(JOQEquipCDataBits, 3, 3);
    label("停止位", 4, 2);
    JOQEquipStopBits = new QSpinBox(sheet);
    JOQEquipStopBits->setObjectName("JOQEquipStopBits");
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
    JOQSampleRadioGroup->SetItemIndex(3);
    layout->addWidget(JOQSampleRadioGroup);

    JoqVersionSelect = new TRadioGroup(QString("JOQ协议版本"), sheet);
    JoqVersionSelect->setObjectName("JoqVersionSelect");
    JoqVersionSelect->SetItems({QString("1.0版本"), QString("2.0版本")});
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
    SetButtonDown(JOQSearchAddrBtn, false);
    SetButtonDown(JOQSample, false);
}
