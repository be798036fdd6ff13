/*
 * Builds the KEJ-1 page and drives the device through KEJ1Device: a tool bar, a row of sampling
 * options, a row of lamps, a hidden bar chart beside them, a settings row for clock, boost-charge
 * threshold and sampling mode, and the channel grid below. Device reads fill the device's records,
 * and the page copies them into the grid, the edits, the fuse label and the bar chart. The
 * sampling loop calls samplePass once per pass, and each pass runs the ticked reads in a fixed
 * order. The single commands use DeviceCommand: Ready checks before any input is parsed or
 * confirmed, Begin takes the channel, and Outcome reports the result. The clock is held as 12
 * digits, seconds first, on the device side and as "YY-MM-DD hh:mm:ss" on the page;
 * FormatDeviceTime and DeviceClockText convert between the two.
 */
#include "pages/KEJ1Page.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "devices/Codecs.h"
#include "devices/KEJ1.h"
#include "devices/NumberText.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Ten grid columns; PageShow writes these titles into row 0.
constexpr int GridColumns = 10;
const char* const ColumnTitles[GridColumns] = {"通道号",   "状态", "量化数据", "原始数据", "告警上限",
                                               "告警下限", "X1",   "Y1",       "X2",       "Y2"};
// Titles of the seven rows after the battery rows, rows 31 to 37, which fill out the 38 rows of
// GridRows.
const char* const TailTitles[] = {"总电压",   "表面温度", "表面温度", "表面温度",
                                  "表面温度", "总电流",   "总电流"};
// Battery rows 1 to 30, titled "0#电池" to "29#电池" by PageShow.
constexpr int Cells = 30;

// The page's clock text: "YY-MM-DD hh:mm:ss".
constexpr std::size_t ClockChars = 17;
// Six two-digit fields, so 12 device digits and 6*2 + 5 separators = 17 page characters.
constexpr std::size_t ClockPairs = 6;
// Offsets of the separators that DeviceClockText checks in "YY-MM-DD hh:mm:ss".
constexpr int DashAt[] = {2, 5};
constexpr int ColonAt[] = {11, 14};
// The first digit of each field, seconds first (the device's order).
constexpr int FieldAt[ClockPairs] = {15, 12, 9, 6, 3, 0};

// The bar colour, the form library's standard green.
const QColor BarGreen(0, 128, 0);

// Accepts ASCII '0' to '9' only, so full-width or other digits are refused.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// ---- clock and threshold texts ----------------------------------------------------------

std::string FormatDeviceTime(std::string_view deviceText) {
    // b5 (the year) first; the separators of "YY-MM-DD hh:mm:ss" between.
    static const char Separators[ClockPairs] = {'-', '-', ' ', ':', ':', '\0'};
    std::string out;
    out.reserve(ClockChars);
    // k runs from the year down to the seconds: at = 2*(5-k), so k=0 reads offset 10 (the year)
    // and k=5 reads offset 0. For example, "302010280199" gives "99-01-28 10:20:30".
    for (std::size_t k = 0; k < ClockPairs; ++k) {
        const std::size_t at = 2 * (ClockPairs - 1 - k);
        const std::string_view pair = at < deviceText.size() ? deviceText.substr(at, 2) : std::string_view();
        if (pair.size() == 2 && IsHexText(pair)) {
            char text[3];
            // The pair is printed back as a byte in upper-case hex, so "0a" shows as "0A", while
            // decimal pairs keep their digits.
            std::snprintf(text, sizeof text, "%02X", unsigned{HexToByte(pair[0], pair[1])});
            out += text;
        } else {
            out += "??";
        }
        // The sixth separator is '\0', so nothing follows the seconds.
        if (Separators[k]) out += Separators[k];
    }
    return out;
}

std::optional<std::string> DeviceClockText(std::string_view pageText) {
    // Characters past the 17th are ignored; a shorter text is refused before any index is read.
    if (pageText.size() < ClockChars) return std::nullopt;
    for (int at : DashAt)
        if (pageText[at] != '-') return std::nullopt;
    for (int at : ColonAt)
        if (pageText[at] != ':') return std::nullopt;
    std::string device;
    // FieldAt lists the seconds first, so "99-01-28 10:20:30" becomes "302010280199", which
    // FormatDeviceTime turns back into the same page text.
    for (int at : FieldAt) {
        // A field that is no number would make a text the device refuses
        // only after the channel is taken.
        if (!IsDigit(pageText[at]) || !IsDigit(pageText[at + 1])) return std::nullopt;
        device += pageText[at];
        device += pageText[at + 1];
    }
    return device;
}

// The float is widened to double before printing, so its binary error shows: 2.35f prints as
// 2.34999990463257. 'g' drops trailing zeros, so 2.5f prints as "2.5".
QString BoostThresholdText(float value) {
    return QString::number(static_cast<double>(value), 'g', 15);
}

// ---- the draw grid ---------------------------------------------------------------------------

TDrawGrid::TDrawGrid(int cols, int rows, int colWidth, int rowHeight, QWidget* parent)
    : QWidget(parent), cols_(cols), rows_(rows), colWidth_(colWidth), rowHeight_(rowHeight) {
    // The minimum size is exactly the cells; the bar chart is 30*7 by 108 pixels.
    setMinimumSize(cols * colWidth, rows * rowHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

// Cells sit edge to edge from the origin, with no lines or offset between them.
QRect TDrawGrid::CellRect(int ACol, int ARow) const {
    return QRect(ACol * colWidth_, ARow * rowHeight_, colWidth_, rowHeight_);
}

// No range check: a selection outside the grid is stored as given, and paintEvent then matches no
// cell.
void TDrawGrid::SetSelection(int ACol, int ARow) {
    col_ = ACol;
    row_ = ARow;
    update();
}

// Paints every cell on each update; OnDrawCell is called after the background fill, so it draws on
// top of it.
void TDrawGrid::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) {
            const QRect cell = CellRect(c, r);
            const bool selected = c == col_ && r == row_;
            canvas.fillRect(cell, palette().color(selected ? QPalette::Highlight : QPalette::Base));
            if (OnDrawCell) {
                // save/restore keeps any pen, brush or clip the handler sets from leaking into the
                // next cell.
                canvas.save();
                OnDrawCell(canvas, c, r, cell, selected ? gdSelected : 0);
                canvas.restore();
            }
        }
}

// ---- the page ----------------------------------------------------------------------------------

namespace {

// An edit never narrower than the text it is there to show.
void KeepTextWidth(QLineEdit* edit, const QString& widest) {
    // The minimum width is the widest text's advance plus the text margins, a frame on each side
    // and 8 pixels of slack.
    const QMargins m = edit->textMargins();
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(widest) + m.left() + m.right() + 2 * frame +
                          8);
}

} // namespace

// The page registers under "TabSheet3" with the caption "KEJ-1"; the panel layout must exist
// before buildToolBar and buildPanel fill it.
TKEJ1Page::TKEJ1Page(TMainForm& main) : TPage(main, "TabSheet3", "KEJ-1") {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    // The tool bar, the sampling options and the lamps in a column with the
    // chart beside them; the row of clock, threshold and mode settings, the
    // widest of all, below across the whole panel. So the chart takes the
    // room beside the tool bar that the settings row leaves anyway, and
    // showing it never widens the window.
    auto* top = new QGridLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setVerticalSpacing(2);
    KEJToolBar = new QToolBar(TopPanel);
    KEJToolBar->setObjectName("KEJToolBar");
    top->addWidget(KEJToolBar, 0, 0);
    // The tool bar sits at grid cell (0,0); buildPanel puts options in row 1, lamps in row 2 and
    // the settings in row 3.
    buildToolBar();
    buildPanel(top);
    // One row of BarCells cells, one bar per battery channel 0 to 29.
    DrawGrid1 = new TDrawGrid(BarCells, 1, BarWidth, BarHeight, TopPanel);
    DrawGrid1->setObjectName("DrawGrid1");
    DrawGrid1->OnDrawCell = [this](QPainter& canvas, int c, int r, const QRect& rect, int state) {
        DrawGrid1DrawCell(canvas, c, r, rect, state);
    };
    // Stays hidden until KEJ1BAR is pressed; it spans rows 0 to 2 of column 1.
    DrawGrid1->hide();
    top->addWidget(DrawGrid1, 0, 1, 3, 1, Qt::AlignLeft | Qt::AlignTop);
    // Column 1 takes all spare width, so the chart column grows, not the tool bar column.
    top->setColumnStretch(1, 1);
    layout->addWidget(TopPanel);

    StringGrid3 = new TStringGrid(GridColumns, GridRows, this);
    StringGrid3->setObjectName("StringGrid3");
    // Edits reach StringGrid3SetEditText through the SetEditText signal.
    StringGrid3->SetEditing(true);
    layout->addWidget(StringGrid3, 1);
    connect(StringGrid3, &TStringGrid::SetEditText, this, &TKEJ1Page::StringGrid3SetEditText);
    connect(StringGrid3, &TStringGrid::SelectCell, this,
            [this](int c, int r, bool&) { StringGrid3SelectCell(c, r); });
    Main().ChannelGrids().JoinGrid(StringGrid3, true);
}

void TKEJ1Page::buildToolBar() {
    KEJ1ReadConfig = AddToolButton(KEJToolBar, "KEJ1ReadConfig", "读取配置", "从KEJ-1读取所有通道的配置");
    KEJ1Refurbish = AddToolButton(KEJToolBar, "KEJ1Refurbish", "刷新配置", "刷新某一通道配置到KEJ-1");
    KEJ1SampleBtn = static_cast<CheckToolButton*>(
        AddToolButton(KEJToolBar, "KEJ1SampleBtn", "采集数据", "采集/轮询数据", true));
    KEJ1HisData = AddToolButton(KEJToolBar, "KEJ1HisData", "历史数据", "查看历史数据");
    // Read immediately after the history button is added, so the last action is that button's;
    // moving this line below a later AddToolButton would pick up another button's action.
    KEJ1HisDataAction = KEJToolBar->actions().constLast();
    KEJ1RefurbishAll =
        AddToolButton(KEJToolBar, "KEJ1RefurbishAll", "全部刷新", "将所有的通道配置全部刷新到KEJ");
    KEJ1SaveCfg = AddToolButton(KEJToolBar, "KEJ1SaveCfg", "配置存盘", "保存当前配置");
    KEJ1LoadCfg = AddToolButton(KEJToolBar, "KEJ1LoadCfg", "恢复配置", "恢复已保存的配置");
    KEJ1BAR = static_cast<CheckToolButton*>(
        AddToolButton(KEJToolBar, "KEJ1BAR", "均流效果", "查看电池电压均流效果", true));
    // The bar chart only shows what the sampling reads.
    ActsDuringOperation(KEJ1BAR);
    connect(KEJ1ReadConfig, &QToolButton::clicked, this, &TKEJ1Page::QDL3ReadConfigClick);
    // Refreshing one channel goes to the shared channel-grid handler, which is passed the button.
    connect(KEJ1Refurbish, &QToolButton::clicked, this,
            [this] { Main().ChannelGrids().KEJ1RefurbishClick(KEJ1Refurbish); });
    connect(KEJ1SampleBtn, &CheckToolButton::Click, this, &TKEJ1Page::KEJ1SampleBtnClick);
    connect(KEJ1HisData, &QToolButton::clicked, this, &TKEJ1Page::KEJ1HisDataClick);
    connect(KEJ1RefurbishAll, &QToolButton::clicked, this, &TKEJ1Page::QDL3RefurbishAllClick);
    connect(KEJ1SaveCfg, &QToolButton::clicked, this, &TKEJ1Page::KEJ1SaveCfgClick);
    connect(KEJ1LoadCfg, &QToolButton::clicked, this, &TKEJ1Page::KEJ1LoadCfgClick);
    connect(KEJ1BAR, &CheckToolButton::Click, this, &TKEJ1Page::KEJ1BARClick);
}

void TKEJ1Page::buildPanel(QGridLayout* top) {
    QWidget* controls = TopPanel;
    auto* options = new QHBoxLayout;
    // Every option box joins the same row; only the quantized-data box starts ticked.
    auto box = [&](const char* name, const char* caption, bool ticked) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), controls);
        b->setObjectName(name);
        b->setChecked(ticked);
        options->addWidget(b);
        return b;
    };
    CheckBox11 = box("CheckBox11", "量化数据", true);
    CheckBox12 = box("CheckBox12", "原始数据", false);
    CheckBox13 = box("CheckBox13", "从机时间", false);
    CheckBox14 = box("CheckBox14", "均充门限", false);
    CheckBox15 = box("CheckBox15", "采样方式", false);
    CheckBox16 = box("CheckBox16", "熔丝状态", false);
    options->addStretch(1);
    top->addLayout(options, 1, 0);

    auto button = [&](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(QString::fromUtf8(caption), controls);
        b->setObjectName(name);
        b->setToolTip(QString::fromUtf8(hint));
        return b;
    };
    auto* settings = new QHBoxLayout;
    KEJ1TimeBtn = new QToolButton(controls);
    KEJ1TimeBtn->setObjectName("KEJ1TimeBtn");
    KEJ1TimeBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    KEJ1TimeBtn->setAutoRaise(true);
    KEJ1TimeBtn->setToolTip(QString::fromUtf8("取KEJ-1的时钟"));
    // The starting clock text, with the same shape DeviceClockText accepts.
    KEJTIME = new QLineEdit(QString::fromUtf8("99-01-28 00:00:00"), controls);
    KEJTIME->setObjectName("KEJTIME");
    KEJSetTimeBtn = button("KEJSetTimeBtn", "更改", "更改KEJ-1的时间");
    KEJ1BoostChargeValueBtn = button("KEJ1BoostChargeValueBtn", "均充门限", "取KEJ-1均充门限");
    BoostChargeValue = new QLineEdit(controls);
    BoostChargeValue->setObjectName("BoostChargeValue");
    KEJ1SetBoostChargeValueBtn = button("KEJ1SetBoostChargeValueBtn", "更改", "更改KEJ-1均充门限");
    KEJ1SampleSpeedBtn = button("KEJ1SampleSpeedBtn", "采样模式", "取KEJ-1采样速度");
    SampleMode = new QComboBox(controls);
    SampleMode->setObjectName("SampleMode");
    SampleMode->setEditable(true);
    // The third, empty item is selected at start, so the mode shows blank until it is read.
    // KEJ1SetSampleSpeedBtnClick sends nothing for a blank.
    SampleMode->addItems({QString::fromUtf8("快采"), QString::fromUtf8("慢采"), QString()});
    SampleMode->setCurrentIndex(2);
    KEJ1SetSampleSpeedBtn = button("KEJ1SetSampleSpeedBtn", "更改", "更改KEJ-1采样速度");
    // The widest texts these edits show: a whole clock, a threshold with all
    // the digits a single-precision value prints.
    KeepTextWidth(KEJTIME, QStringLiteral("99-01-28 00:00:00"));
    KeepTextWidth(BoostChargeValue, QStringLiteral("2.34999990463257"));
    for (QWidget* w : std::initializer_list<QWidget*>{
             KEJ1TimeBtn, KEJTIME, KEJSetTimeBtn, KEJ1BoostChargeValueBtn, BoostChargeValue,
             KEJ1SetBoostChargeValueBtn, KEJ1SampleSpeedBtn, SampleMode, KEJ1SetSampleSpeedBtn})
        settings->addWidget(w);
    settings->addStretch(1);
    // The settings row spans both columns, under the tool bar and the chart.
    top->addLayout(settings, 3, 0, 1, 2);
    connect(KEJ1TimeBtn, &QToolButton::clicked, this, &TKEJ1Page::KEJ1TimeBtnClick);
    connect(KEJSetTimeBtn, &QPushButton::clicked, this, &TKEJ1Page::KEJSetTimeBtnClick);
    connect(KEJ1BoostChargeValueBtn, &QPushButton::clicked, this, &TKEJ1Page::KEJ1BoostChargeValueBtnClick);
    connect(KEJ1SetBoostChargeValueBtn, &QPushButton::clicked, this,
            &TKEJ1Page::KEJ1SetBoostChargeValueBtnClick);
    connect(KEJ1SampleSpeedBtn, &QPushButton::clicked, this, &TKEJ1Page::KEJ1SampleSpeedBtnClick);
    connect(KEJ1SetSampleSpeedBtn, &QPushButton::clicked, this, &TKEJ1Page::KEJ1SetSampleSpeedBtnClick);

    // The fuse state and the boost-charge alarm lamp (which nothing changes).
    auto* lamps = new QHBoxLayout;
    auto label = [&](const char* name, const char* caption) {
        auto* l = new QLabel(QString::fromUtf8(caption), controls);
        l->setObjectName(name);
        lamps->addWidget(l);
        return l;
    };
    // Label6 shows the fuse state, set by the fuse read; it is large, bold and blue.
    Label5 = label("Label5", "熔丝状态");
    Label6 = label("Label6", "通");
    QFont large = Label6->font();
    large.setPointSize(16);
    large.setBold(true);
    Label6->setFont(large);
    QPalette blue = Label6->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label6->setPalette(blue);
    lamps->addSpacing(24);
    Label4 = label("Label4", "均充告警");
    GreenLamp = label("GreenLamp", "");
    // The green lamp shows and the red one stays hidden.
    GreenLamp->setPixmap(Main().ImageList2.Pixmap(TLampList::LampNormal));
    RedLamp = label("RedLamp", "");
    RedLamp->setPixmap(Main().ImageList2.Pixmap(TLampList::LampAboveUpper));
    RedLamp->hide();
    lamps->addStretch(1);
    top->addLayout(lamps, 2, 0);
}

QAbstractButton* TKEJ1Page::LoopButton() const {
    return KEJ1SampleBtn;
}

// Rewrites the column titles (row 0) and the row titles (column 0) each time the page is shown.
void TKEJ1Page::PageShow() {
    for (int c = 0; c < GridColumns; ++c)
        StringGrid3->SetCell(c, 0, QString::fromUtf8(ColumnTitles[c]));
    for (int i = 0; i < Cells; ++i)
        StringGrid3->SetCell(0, i + 1, QString::number(i) + QString::fromUtf8("#电池"));
    for (int i = 0; i < static_cast<int>(std::size(TailTitles)); ++i)
        StringGrid3->SetCell(0, Cells + 1 + i, QString::fromUtf8(TailTitles[i]));
}

// Binds the grid to KEJ1Device with the collector parameter layout; refreshCell routes back
// through StringGrid3SelectCell, so a refreshed cell is redrawn the way a selection draws it.
ChannelGridTarget TKEJ1Page::GridTarget(TStringGrid* grid) {
    ChannelGridTarget t;
    t.grid = grid;
    t.device = KEJ1Device;
    t.layout = ParamLayout::Collector;
    t.refreshCell = [this](int c, int r) { StringGrid3SelectCell(c, r); };
    return t;
}

// Forwards to the shared channel-grid handler with this page's target.
void TKEJ1Page::StringGrid3SetEditText(int ACol, int ARow, const QString& Value) {
    TChannelGrids::StringGrid3SetEditText(GridTarget(StringGrid3), ACol, ARow, Value);
}

// Forwards the selection to the shared handler with this page's target.
void TKEJ1Page::StringGrid3SelectCell(int ACol, int ARow) {
    TChannelGrids::StringGrid3SelectCell(GridTarget(StringGrid3), ACol, ARow);
}

void TKEJ1Page::QDL3ReadConfigClick() {
    CollectorConfigTarget t;
    t.device = KEJ1Device;
    // With no device, both counts are zero. The read run also gets the grid target so it can fill
    // StringGrid3.
    t.analogCount = t.indices = KEJ1Device ? KEJ1Device->GetChannelCount() : 0;
    t.analog = GridTarget(StringGrid3);
    ReadAllChannelConfig(Main(), KEJ1ReadConfig, t);
}

// The write run gets no grid target, only the device and its channel count.
void TKEJ1Page::QDL3RefurbishAllClick() {
    CollectorConfigTarget t;
    t.device = KEJ1Device;
    t.analogCount = t.indices = KEJ1Device ? KEJ1Device->GetChannelCount() : 0;
    WriteAllChannelConfig(Main(), KEJ1RefurbishAll, t);
}

void TKEJ1Page::KEJ1HisDataClick() {
    // History data is not offered; the button only shows this notice.
    MessageBox("此功能暂未提供。", "提示", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TKEJ1Page::KEJ1SaveCfgClick() {
    // Nothing is saved or loaded unless DevicePresent confirms the device.
    if (!DevicePresent(Main(), KEJ1Device)) return;
    SaveCollectorCfg(CollectorCfgKind::KEJ1, KEJ1Device);
}

void TKEJ1Page::KEJ1LoadCfgClick() {
    if (!DevicePresent(Main(), KEJ1Device)) return;
    LoadCollectorCfg(Main(), CollectorCfgKind::KEJ1, KEJ1Device, GridTarget(StringGrid3));
}

// ---- sampling -----------------------------------------------------------------------------------

void TKEJ1Page::KEJ1SampleBtnClick() {
    // The main form runs the loop: begin once, then pass repeatedly.
    PollingLoop loop;
    loop.button = KEJ1SampleBtn;
    loop.begin = [this](CommBracket& b) {
        if (!BeginDeviceBracket(Main(), b, KEJ1SampleBtn, KEJ1Device)) return false;
        const std::array<QCheckBox*, 6> boxes = {CheckBox11, CheckBox12, CheckBox13,
                                                 CheckBox14, CheckBox15, CheckBox16};
        // If no box is ticked, the first one is ticked, so every pass has at least one read.
        if (std::none_of(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); }))
            CheckBox11->setChecked(true);
        return true;
    };
    // Each pass of the loop runs one samplePass.
    loop.pass = [this] { samplePass(); };
    Main().RunPollingLoop(loop);
}

// k=0 (quantized) fills column 2 and k=1 (raw) fills column 3; channel i goes to row i+1. Channels
// with no record keep their old text.
void TKEJ1Page::showValues(int k) {
    const int column = 2 + k;
    for (int i = 0; i < KEJ1Device->GetChannelCount(); ++i)
        if (const ChannelRecord* r = KEJ1Device->GetChannelRecord(i))
            StringGrid3->SetCell(column, i + 1, QString::fromStdString(FormatFixed3(r->FloatAt(k))));
}

// A nonzero status means "快采"; a zero status or a missing record shows "慢采".
void TKEJ1Page::showSampleMode() {
    const SwitchRecord* mode = KEJ1Device->GetSwitchRecord(DVKEJ1::SampleModeSwitch);
    SampleMode->setCurrentText(QString::fromUtf8(mode && mode->status != 0 ? "快采" : "慢采"));
}

void TKEJ1Page::samplePass() {
    // Zero-filled and one longer than the clock text, so whatever ReadClock writes stays
    // terminated.
    char clock[DVKEJ1::ClockTextChars + 1] = {};
    struct Step {
        QCheckBox* box;
        const char* status;
        std::function<bool()> read;
        std::function<void()> show;
        std::function<void()> failed; // the display of a failed read, if any
    };
    // The steps run in this order, each guarded by its box. The clock lambdas hold clock by
    // reference, which is valid because steps lives only for this pass.
    const Step steps[] = {
        {CheckBox11, "正在采集量化数据...", [] { return KEJ1Device->ReadQuantized(); },
         [this] {
             // The bar chart reads the same quantized values, so it is repainted here.
             showValues(0);
             // Every bar shows the values just read.
             DrawGrid1->update();
         },
         nullptr},
        {CheckBox12, "正在采集原始数据...", [] { return KEJ1Device->ReadRaw(); }, [this] { showValues(1); },
         nullptr},
        {CheckBox13, "正在采集从机时间...", [&clock] { return KEJ1Device->ReadClock(clock, sizeof clock); },
         [this, &clock] { KEJTIME->setText(QString::fromStdString(FormatDeviceTime(clock))); }, nullptr},
        {CheckBox14, "正在采集均充门限...", [] { return KEJ1Device->ReadBoostThreshold(); },
         [this] {
             BoostChargeValue->setText(
                 BoostThresholdText(KEJ1Device->GetChannelRecord(DVKEJ1::BoostRecord)->FloatAt(0)));
         },
         nullptr},
        {CheckBox15, "正在取KEJ-1采样方式...", [] { return KEJ1Device->ReadSampleMode(); },
         [this] { showSampleMode(); }, [this] { SampleMode->setCurrentText(QString()); }},
        {CheckBox16, "正在取KEJ-1熔丝状态...", [] { return KEJ1Device->ReadFuseState(); },
         [this] {
             // A nonzero fuse status shows "通"; zero or no record shows "断".
             const SwitchRecord* fuse = KEJ1Device->GetSwitchRecord(DVKEJ1::FuseSwitch);
             Label6->setText(QString::fromUtf8(fuse && fuse->status != 0 ? "通" : "断"));
         },
         [this] { Label6->setText(QString()); }},
    };
    // The first ticked read always runs. Before each later one, the pass stops if the sample
    // button has been released, so the loop can end between reads.
    bool first = true;
    for (const Step& step : steps) {
        if (!step.box->isChecked()) continue;
        if (!first && !KEJ1SampleBtn->Down()) return;
        first = false;
        // PollRead is given the status text, the read, the display and the error text. Only the
        // sampling-mode and fuse steps have a failed display, which blanks the combo or the label.
        if (!Main().PollRead(QString::fromUtf8(step.status), step.read, step.show,
                             [] { return DeviceErrorText(KEJ1Device); }) &&
            step.failed)
            step.failed();
    }
}

// ---- the bar chart ----------------------------------------------------------------------------

void TKEJ1Page::KEJ1BARClick() {
    // Down() is the toggled state of the check button after the click.
    if (KEJ1BAR->Down()) {
        // Outside the cells: no bar is highlighted.
        DrawGrid1->SetSelection(BarCells, 1);
        DrawGrid1->show();
    } else {
        DrawGrid1->hide();
    }
}

void TKEJ1Page::DrawGrid1DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, int) {
    // Draws only row 0, channels 0 to BarCells-1, and only while a device and its record exist.
    if (ARow != 0 || ACol < 0 || ACol >= BarCells || !KEJ1Device) return;
    const ChannelRecord* record = KEJ1Device->GetChannelRecord(ACol);
    if (!record) return;
    // Slot 0 is the quantized value, the same one showValues(0) puts in column 2.
    const double v = record->FloatAt(0);
    // A negative value (or no number at all) leaves the cell empty.
    if (!(v >= 0)) return;
    QRect bar = Rect;
    // Dropping one pixel on the left leaves a gap between neighbouring bars.
    bar.setLeft(Rect.left() + 1);
    if (v < FullBar) {
        const int height = Rect.height();
        // A value from 0 to FullBar maps onto the full cell height, since 0.4 = 1/2.5. At height
        // 108, v=2.0 gives an offset of 0.5*0.4*108 = 21.6, so 21 and a bar 87 pixels tall; v=0
        // gives an offset of 108.
        bar.setTop(Rect.top() + static_cast<int>((FullBar - v) * 0.4 * height));
    }
    // An offset equal to the height, as at v=0, leaves an empty rectangle, so nothing is drawn.
    if (bar.isEmpty()) return;
    canvas.fillRect(bar, BarGreen);
}

// ---- clock ----------------------------------------------------------------------------------------

void TKEJ1Page::KEJ1TimeBtnClick() {
    // Begin takes the channel; the edit changes only when Outcome reports success. The empty
    // success text shows no message.
    DeviceCommand cmd(Main(), KEJ1TimeBtn, KEJ1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在采集从机时间...", StatusKind::Progress);
    char clock[DVKEJ1::ClockTextChars + 1] = {};
    if (cmd.Outcome(KEJ1Device->ReadClock(clock, sizeof clock), {}, "采集从机时间不成功\r错误信息:\r"))
        KEJTIME->setText(QString::fromStdString(FormatDeviceTime(clock)));
}

void TKEJ1Page::KEJSetTimeBtnClick() {
    DeviceCommand cmd(Main(), KEJSetTimeBtn, KEJ1Device);
    // Ready checks the device before the text is parsed; the channel is taken only later, by
    // Begin.
    if (!cmd.Ready()) return;
    // A malformed clock is refused here with a status message, before any confirmation or device
    // traffic.
    const std::optional<std::string> device = DeviceClockText(KEJTIME->text().toStdString());
    if (!device) {
        Main().ShowStatus("时间格式不正确!", StatusKind::Failure);
        return;
    }
    // The confirmation shows the parsed digits formatted back, which is exactly what SetClock
    // sends.
    const QString shown = QString::fromStdString(FormatDeviceTime(*device));
    if (MessageBox(("确实要将下列时间刷新到KEJ-1吗？\r" + shown).toStdString(), "操作确认",
                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Begin asks busy again: taken while the question was open.
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在设置从机时间:" + shown, StatusKind::Progress);
    // The 12 digits, seconds first, as DeviceClockText built them.
    cmd.Outcome(KEJ1Device->SetClock(device->data(), device->size()), "操作成功!",
                "设置从机时间不成功\r错误信息:\r");
}

// ---- boost-charge threshold -------------------------------------------------------------------

void TKEJ1Page::KEJ1BoostChargeValueBtnClick() {
    DeviceCommand cmd(Main(), KEJ1BoostChargeValueBtn, KEJ1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在采集均充门限...", StatusKind::Progress);
    // The shown threshold comes from the BoostRecord channel record, which the read fills.
    if (cmd.Outcome(KEJ1Device->ReadBoostThreshold(), {}, "均充门限采集不成功\r错误信息:\r"))
        BoostChargeValue->setText(
            BoostThresholdText(KEJ1Device->GetChannelRecord(DVKEJ1::BoostRecord)->FloatAt(0)));
}

void TKEJ1Page::KEJ1SetBoostChargeValueBtnClick() {
    DeviceCommand cmd(Main(), KEJ1SetBoostChargeValueBtn, KEJ1Device);
    if (!cmd.Ready()) return;
    // "." is the decimal mark whatever the locale, and only a finite single
    // value reaches the device.
    float value = 0;
    if (!StrictFloat(BoostChargeValue->text().toStdString(), value)) {
        Main().ShowStatus("数值不正确!", StatusKind::Failure);
        return;
    }
    // The channel is taken only after the value has parsed, so a bad entry never occupies it.
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在设置均充门限...", StatusKind::Progress);
    cmd.Outcome(KEJ1Device->SetBoostThreshold(value), "操作成功!", "均充门限设置不成功\r错误信息:\r");
}

// ---- sampling mode ---------------------------------------------------------------------------------

void TKEJ1Page::KEJ1SampleSpeedBtnClick() {
    DeviceCommand cmd(Main(), KEJ1SampleSpeedBtn, KEJ1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在取KEJ-1采样方式...", StatusKind::Progress);
    // Failure blanks the combo and reports through Fail, not Outcome.
    if (KEJ1Device->ReadSampleMode()) {
        showSampleMode();
    } else {
        SampleMode->setCurrentText(QString());
        cmd.Fail("取KEJ-1采样方式不成功\r错误信息:\r");
    }
}

void TKEJ1Page::KEJ1SetSampleSpeedBtnClick() {
    DeviceCommand cmd(Main(), KEJ1SetSampleSpeedBtn, KEJ1Device);
    if (!cmd.Ready()) return;
    // The combo is editable, so any other typed text, or the blank item, returns without a message
    // or command.
    const QString text = SampleMode->currentText();
    std::uint8_t mode;
    if (text == QString::fromUtf8("快采"))
        mode = 1;
    else if (text == QString::fromUtf8("慢采"))
        mode = 0;
    else
        return;
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在设置KEJ-1采样为“" + text + "”方式...", StatusKind::Progress);
    // 1 for "快采" and 0 for "慢采", matching showSampleMode's reading of a nonzero status.
    cmd.Outcome(KEJ1Device->SetSampleMode(mode), "操作成功",
                "设置KEJ-1采样为" + text + "方式不成功\r错误信息:\r");
}

void RegisterKEJ1Page() {
    // The page is created through the factory at place 3 and starts not shown.
    RegisterPage("TabSheet3", {.place = 3, .shown = false}, [](TMainForm& m) { return new TKEJ1Page(m); });
}
