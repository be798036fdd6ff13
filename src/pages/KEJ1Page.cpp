#include "pages/KEJ1Page.h"

#include "app/DllTestMain.h"
#include "app/StringGrid.h"
#include "devices/KEJ1.h"
#include "platform/ui_hooks.h"

#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int GridColumns = 10;
const char* const ColumnTitles[GridColumns] = {"通道号",   "状态", "量化数据", "原始数据", "告警上限",
                                               "告警下限", "X1",   "Y1",       "X2",       "Y2"};
const char* const TailTitles[] = {"总电压",   "表面温度", "表面温度", "表面温度",
                                  "表面温度", "总电流",   "总电流"};
constexpr int Cells = 30;

} // namespace

TKEJ1Page::TKEJ1Page(TMainForm& main) : TPage(main, "TabSheet3", "KEJ-1") {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TopPanel = new QWidget(this);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    KEJToolBar = new QToolBar(TopPanel);
    KEJToolBar->setObjectName("KEJToolBar");
    top->addWidget(KEJToolBar);
    top->addStretch(1);
    layout->addWidget(TopPanel);

    KEJ1ReadConfig = AddToolButton(KEJToolBar, "KEJ1ReadConfig", "读取配置", "从KEJ-1读取所有通道的配置");
    KEJ1Refurbish = AddToolButton(KEJToolBar, "KEJ1Refurbish", "刷新配置", "刷新某一通道配置到KEJ-1");
    KEJ1HisData = AddToolButton(KEJToolBar, "KEJ1HisData", "历史数据", "查看历史数据");
    KEJ1HisDataAction = KEJToolBar->actions().constLast();
    KEJ1RefurbishAll =
        AddToolButton(KEJToolBar, "KEJ1RefurbishAll", "全部刷新", "将所有的通道配置全部刷新到KEJ");
    KEJ1SaveCfg = AddToolButton(KEJToolBar, "KEJ1SaveCfg", "配置存盘", "保存当前配置");
    KEJ1LoadCfg = AddToolButton(KEJToolBar, "KEJ1LoadCfg", "恢复配置", "恢复已保存的配置");
    connect(KEJ1ReadConfig, &QToolButton::clicked, this, &TKEJ1Page::QDL3ReadConfigClick);
    connect(KEJ1Refurbish, &QToolButton::clicked, this,
            [this] { Main().ChannelGrids().KEJ1RefurbishClick(KEJ1Refurbish); });
    connect(KEJ1HisData, &QToolButton::clicked, this, &TKEJ1Page::KEJ1HisDataClick);
    connect(KEJ1RefurbishAll, &QToolButton::clicked, this, &TKEJ1Page::QDL3RefurbishAllClick);
    connect(KEJ1SaveCfg, &QToolButton::clicked, this, &TKEJ1Page::KEJ1SaveCfgClick);
    connect(KEJ1LoadCfg, &QToolButton::clicked, this, &TKEJ1Page::KEJ1LoadCfgClick);

    StringGrid3 = new TStringGrid(GridColumns, GridRows, this);
    StringGrid3->setObjectName("StringGrid3");
    StringGrid3->SetEditing(true);
    layout->addWidget(StringGrid3, 1);
    connect(StringGrid3, &TStringGrid::SetEditText, this, &TKEJ1Page::StringGrid3SetEditText);
    connect(StringGrid3, &TStringGrid::SelectCell, this,
            [this](int c, int r, bool&) { StringGrid3SelectCell(c, r); });
    Main().ChannelGrids().JoinGrid(StringGrid3, true);
}

void TKEJ1Page::PageShow() {
    for (int c = 0; c < GridColumns; ++c)
        StringGrid3->SetCell(c, 0, QString::fromUtf8(ColumnTitles[c]));
    for (int i = 0; i < Cells; ++i)
        StringGrid3->SetCell(0, i + 1, QString::number(i) + QString::fromUtf8("#电池"));
    for (int i = 0; i < static_cast<int>(std::size(TailTitles)); ++i)
        StringGrid3->SetCell(0, Cells + 1 + i, QString::fromUtf8(TailTitles[i]));
}

ChannelGridTarget TKEJ1Page::GridTarget(TStringGrid* grid) {
    ChannelGridTarget t;
    t.grid = grid;
    t.device = KEJ1Device;
    t.layout = ParamLayout::Collector;
    t.refreshCell = [this](int c, int r) { StringGrid3SelectCell(c, r); };
    return t;
}

void TKEJ1Page::StringGrid3SetEditText(int ACol, int ARow, const QString& Value) {
    TChannelGrids::StringGrid3SetEditText(GridTarget(StringGrid3), ACol, ARow, Value);
}

void TKEJ1Page::StringGrid3SelectCell(int ACol, int ARow) {
    TChannelGrids::StringGrid3SelectCell(GridTarget(StringGrid3), ACol, ARow);
}

void TKEJ1Page::QDL3ReadConfigClick() {
    CollectorConfigTarget t;
    t.device = KEJ1Device;
    t.analogCount = t.indices = KEJ1Device ? KEJ1Device->GetChannelCount() : 0;
    t.analog = GridTarget(StringGrid3);
    ReadAllChannelConfig(Main(), KEJ1ReadConfig, t);
}

void TKEJ1Page::QDL3RefurbishAllClick() {
    CollectorConfigTarget t;
    t.device = KEJ1Device;
    t.analogCount = t.indices = KEJ1Device ? KEJ1Device->GetChannelCount() : 0;
    WriteAllChannelConfig(Main(), KEJ1RefurbishAll, t);
}

void TKEJ1Page::KEJ1HisDataClick() {
    MessageBox("此功能暂未提供。", "提示", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TKEJ1Page::KEJ1SaveCfgClick() {
    SaveCollectorCfg(CollectorCfgKind::KEJ1, KEJ1Device);
}

void TKEJ1Page::KEJ1LoadCfgClick() {
    LoadCollectorCfg(Main(), CollectorCfgKind::KEJ1, KEJ1Device, GridTarget(StringGrid3));
}

void RegisterKEJ1Page() {
    RegisterPage("TabSheet3", [](TMainForm& m) { return new TKEJ1Page(m); });
}
