/*
 * Builds and runs the QDL-3 page: a toolbar, sampling checkboxes with a date and a time picker,
 * and two grids on tabs, all acting on QDL3Device. Grid edits and cell selection go through
 * GridTarget into the shared TChannelGrids handlers, and configTarget bundles both grids for the
 * whole-channel read, write and file commands. One-shot commands (clock read, clock set, control
 * output) run inside a DeviceCommand: Ready or Begin first, then the device call, then Outcome or
 * Fail. Sampling hands a start check and samplePass to the main form's polling loop, whose button
 * is QDL3SampleBtn.
 */
#include "pages/QDL3Page.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/ErrorTexts.h"
#include "devices/NumberText.h"
#include "devices/QDL3.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Height of both AnalogGrid and SwitchGrid; row 0 holds the titles, so channel i sits in row i +
// 1.
constexpr int AnalogRows = 40; // title row and A0..A38
constexpr int GridColumns = 10;
constexpr int SwitchColumns = 3;

// The Chinese date form of the date picker and of the clock-set question,
// whatever language the desktop runs in.
const QString DateForm = QStringLiteral("yyyy-MM-dd");

// One title per AnalogGrid column; PageShow writes them to row 0, and samplePass fills columns 2
// and 3 under the 量化数据 and 原始数据 titles.
const char* const ColumnTitles[GridColumns] = {"通道号",   "状态", "量化数据", "原始数据", "告警上限",
                                               "告警下限", "X1",   "Y1",       "X2",       "Y2"};

// A whole decimal number 0..255, nothing else.
bool OutputChannel(const QString& text, int& channel) {
    const QString t = text.trimmed();
    // At most three characters, all digits, so toInt cannot overflow and signs are refused: " 42 "
    // gives 42, "256" passes the digit check but fails the range test, "-1" and "+5" fail here.
    if (t.isEmpty() || t.size() > 3) return false;
    for (QChar c : t)
        if (c < QChar('0') || c > QChar('9')) return false;
    channel = t.toInt();
    // channel is written even when the result is false, so callers use it only on true.
    return channel <= 255;
}

} // namespace

// Every control is built at once; the grid titles are written later, each time PageShow runs.
TQDL3Page::TQDL3Page(TMainForm& main) : TPage(main, "TabSheet4", "QDL-3") {
    buildControls();
}

void TQDL3Page::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QDL3ToolBar = new QToolBar(this);
    QDL3ToolBar->setObjectName("QDL3ToolBar");
    layout->addWidget(QDL3ToolBar);
    QDL3ReadConfig = AddToolButton(QDL3ToolBar, "QDL3ReadConfig", "读取配置", "从QDL-3读取所有通道配置数据");
    QDL3Refurbish = AddToolButton(QDL3ToolBar, "QDL3Refurbish", "刷新配置", "刷新某一通道配置");
    // Passing true makes AddToolButton return a toggle; the cast to CheckToolButton relies on
    // that, and the polling loop reads its Down state.
    QDL3SampleBtn = static_cast<CheckToolButton*>(
        AddToolButton(QDL3ToolBar, "QDL3SampleBtn", "采集数据", "采集和轮询数据", true));
    QDL3HisData = AddToolButton(QDL3ToolBar, "QDL3HisData", "历史数据", "显示某通道的历史数据");
    QDL3RefurbishAll =
        AddToolButton(QDL3ToolBar, "QDL3RefurbishAll", "全部刷新", "所有通道配置全部刷新到QDL-3");
    QDL3SaveCfg = AddToolButton(QDL3ToolBar, "QDL3SaveCfg", "配置存盘", "将配置数据保存到磁盘文件中");
    QDL3LoadCfg = AddToolButton(QDL3ToolBar, "QDL3LoadCfg", "恢复配置", "恢复磁盘文件中的配置数据");
    QDL3Control = AddToolButton(QDL3ToolBar, "QDL3Control", "控制输出", "向QDL-3发控制命令");
    TChannelGrids& grids = Main().ChannelGrids();
    connect(QDL3ReadConfig, &QToolButton::clicked, this, &TQDL3Page::QDL3ReadConfigClick);
    // The single-channel refresh goes to the shared grid handler with this button as its sender.
    connect(QDL3Refurbish, &QToolButton::clicked, this,
            [this] { Main().ChannelGrids().KEJ1RefurbishClick(QDL3Refurbish); });
    connect(QDL3SampleBtn, &CheckToolButton::Click, this, &TQDL3Page::QDL3SampleBtnClick);
    connect(QDL3HisData, &QToolButton::clicked, this, &TQDL3Page::KEJ1HisDataClick);
    connect(QDL3RefurbishAll, &QToolButton::clicked, this, &TQDL3Page::QDL3RefurbishAllClick);
    connect(QDL3SaveCfg, &QToolButton::clicked, this, &TQDL3Page::QDL3SaveCfgClick);
    connect(QDL3LoadCfg, &QToolButton::clicked, this, &TQDL3Page::QDL3LoadCfgClick);
    connect(QDL3Control, &QToolButton::clicked, this, &TQDL3Page::QDL3ControlBtnClick);

    // Sampling options and the clock.
    auto* panel = new QWidget(this);
    auto* row = new QHBoxLayout(panel);
    // Adds a named checkbox to the option row; the default ticks make quantized and digital data
    // the sampled set.
    auto box = [&](const char* name, const char* caption, bool ticked) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), panel);
        b->setObjectName(name);
        b->setChecked(ticked);
        row->addWidget(b);
        return b;
    };
    CheckBox1 = box("CheckBox1", "量化数据", true);
    CheckBox2 = box("CheckBox2", "原始数据", false);
    CheckBox3 = box("CheckBox3", "从机时间", false);
    CheckBox4 = box("CheckBox4", "数字量", true);
    row->addSpacing(16);
    // Both pickers start at the one moment the page was built: "更改时间"
    // before a read of the clock sets the time of day, not midnight.
    const QDateTime now = QDateTime::currentDateTime();
    QDL3Date = new QDateTimeEdit(now, panel);
    QDL3Date->setObjectName("QDL3Date");
    QDL3Date->setDisplayFormat(DateForm);
    QDL3Date->setDateTime(now);
    QDL3Time = new QTimeEdit(now.time(), panel);
    QDL3Time->setObjectName("QDL3Time");
    QDL3Time->setDisplayFormat("HH:mm:ss");
    QDL3TimeBtn = new QPushButton(QString::fromUtf8("读取"), panel);
    QDL3TimeBtn->setObjectName("QDL3TimeBtn");
    QDL3SetTimeBtn = new QPushButton(QString::fromUtf8("更改时间"), panel);
    QDL3SetTimeBtn->setObjectName("QDL3SetTimeBtn");
    row->addWidget(QDL3Date);
    row->addWidget(QDL3Time);
    row->addWidget(QDL3TimeBtn);
    row->addWidget(QDL3SetTimeBtn);
    row->addStretch(1);
    layout->addWidget(panel);
    // Every change of the time picker is copied into QDL3Date, so QDL3Date carries both the date
    // and the time used by the clock set.
    connect(QDL3Time, &QTimeEdit::timeChanged, this, &TQDL3Page::QDL3TimeChange);
    connect(QDL3TimeBtn, &QPushButton::clicked, this, &TQDL3Page::QDL3TimeBtnClick);
    connect(QDL3SetTimeBtn, &QPushButton::clicked, this, &TQDL3Page::QDL3SetTimeBtnClick);

    // The grids, "开关量" first.
    QDL3PageControl = new QTabWidget(this);
    QDL3PageControl->setObjectName("QDL3PageControl");
    // Created without a parent; addTab takes it over.
    AnalogGrid = new TStringGrid(GridColumns, AnalogRows);
    AnalogGrid->setObjectName("AnalogGrid");
    AnalogGrid->SetEditing(true);
    QDL3PageControl->addTab(AnalogGrid, QString::fromUtf8("模拟量"));

    auto* switchSheet = new QWidget;
    auto* switchRow = new QHBoxLayout(switchSheet);
    // SwitchGrid uses the same row count, so switch i is row i + 1 like analog channel i.
    SwitchGrid = new TStringGrid(SwitchColumns, AnalogRows, switchSheet);
    SwitchGrid->setObjectName("SwitchGrid");
    SwitchGrid->SetEditing(true);
    switchRow->addWidget(SwitchGrid, 1);
    auto* options = new QGroupBox(QString::fromUtf8("控制选项"), switchSheet);
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(new QLabel(QString::fromUtf8("通道号:"), options), 0, 0);
    QDL3OutChannel = new QComboBox(options);
    QDL3OutChannel->setObjectName("QDL3OutChannel");
    QDL3OutChannel->setEditable(true);
    // The channel box offers 78 to 83 but stays editable; whatever text it holds is checked by
    // OutputChannel when the command is sent.
    for (int c = 78; c <= 83; ++c)
        QDL3OutChannel->addItem(QString::number(c));
    QDL3OutChannel->setCurrentText("78");
    optionsLayout->addWidget(QDL3OutChannel, 0, 1);
    QDL3OutType = new TRadioGroup(QString::fromUtf8("输出类型"), options);
    QDL3OutType->setObjectName("QDL3OutType");
    QDL3OutType->SetItems(
        {QString::fromUtf8("高电平"), QString::fromUtf8("低电平"), QString::fromUtf8("脉冲")});
    // Index 0 (高电平) is preselected; QDL3ControlBtnClick maps the index to its command sequence.
    QDL3OutType->SetItemIndex(0);
    optionsLayout->addWidget(QDL3OutType, 1, 0, 1, 2);
    optionsLayout->setRowStretch(2, 1);
    switchRow->addWidget(options);
    QDL3PageControl->addTab(switchSheet, QString::fromUtf8("开关量"));
    // Index 1 is the 开关量 sheet, added second, so the page opens on the switch grid.
    QDL3PageControl->setCurrentIndex(1);
    layout->addWidget(QDL3PageControl, 1);

    // Each lambda captures its grid, so one handler pair serves both grids and still knows which
    // grid raised the signal.
    for (TStringGrid* g : {AnalogGrid, SwitchGrid}) {
        connect(g, &TStringGrid::SetEditText, this,
                [this, g](int c, int r, const QString& v) { AnalogGridSetEditText(g, c, r, v); });
        connect(g, &TStringGrid::SelectCell, this,
                [this, g](int c, int r, bool&) { AnalogGridSelectCell(g, c, r); });
    }
    // Only AnalogGrid is joined to the shared channel grids here.
    grids.JoinGrid(AnalogGrid, true);
}

QAbstractButton* TQDL3Page::LoopButton() const {
    return QDL3SampleBtn;
}

void TQDL3Page::PageShow() {
    // Only the titles and the channel column are written on each show; the values in the other
    // cells stay as they are.
    for (int c = 0; c < GridColumns; ++c)
        AnalogGrid->SetCell(c, 0, QString::fromUtf8(ColumnTitles[c]));
    for (int i = 0; i < DVQDL3::AnalogChannels; ++i) {
        AnalogGrid->SetCell(0, i + 1, "A" + QString::number(i));
        // Switch labels carry the index and i + 39 in brackets, e.g. row 1 reads S0[39] and row 2
        // S1[40].
        SwitchGrid->SetCell(0, i + 1, "S" + QString::number(i) + "[" + QString::number(i + 39) + "]");
    }
    SwitchGrid->SetCell(1, 0, QString::fromUtf8("状态"));
    SwitchGrid->SetCell(2, 0, QString::fromUtf8("采集值"));
}

// A fresh target is built on each call, so the current QDL3Device pointer is always the one used;
// switchRecords is true only for SwitchGrid.
ChannelGridTarget TQDL3Page::GridTarget(TStringGrid* grid) {
    ChannelGridTarget t;
    t.grid = grid;
    t.device = QDL3Device;
    t.layout = ParamLayout::Collector;
    t.switchRecords = grid == SwitchGrid;
    // The shared code refreshes a cell through this, which lands back in AnalogGridSelectCell with
    // the same grid.
    t.refreshCell = [this, grid](int c, int r) { AnalogGridSelectCell(grid, c, r); };
    return t;
}

CollectorConfigTarget TQDL3Page::configTarget() {
    CollectorConfigTarget t;
    t.device = QDL3Device;
    // With no device both counts are 0; indices is always twice the analog count, e.g. 16 channels
    // give 32.
    t.analogCount = QDL3Device ? QDL3Device->GetChannelCount() : 0;
    t.indices = 2 * t.analogCount;
    t.analog = GridTarget(AnalogGrid);
    t.switches = GridTarget(SwitchGrid);
    return t;
}

// ---- cells ------------------------------------------------------------------------

void TQDL3Page::AnalogGridSetEditText(TStringGrid* grid, int ACol, int ARow, const QString& Value) {
    // Rebuilds the target so the shared handler works on the grid that sent the signal.
    TChannelGrids::AnalogGridSetEditText(GridTarget(grid), ACol, ARow, Value);
}

void TQDL3Page::AnalogGridSelectCell(TStringGrid* grid, int ACol, int ARow) {
    TChannelGrids::AnalogGridSelectCell(GridTarget(grid), ACol, ARow);
}

// ---- every channel ----------------------------------------------------------------

void TQDL3Page::QDL3ReadConfigClick() {
    // The shared run gets this button as its sender and the bundle of both grids.
    ReadAllChannelConfig(Main(), QDL3ReadConfig, configTarget());
}

void TQDL3Page::QDL3RefurbishAllClick() {
    WriteAllChannelConfig(Main(), QDL3RefurbishAll, configTarget());
}

void TQDL3Page::QDL3SaveCfgClick() {
    // Both file commands stop here unless DevicePresent passes, so no file work starts without it.
    if (!DevicePresent(Main(), QDL3Device)) return;
    SaveCollectorCfg(CollectorCfgKind::QDL3, QDL3Device);
}

void TQDL3Page::QDL3LoadCfgClick() {
    if (!DevicePresent(Main(), QDL3Device)) return;
    LoadCollectorCfg(Main(), CollectorCfgKind::QDL3, QDL3Device, GridTarget(AnalogGrid));
}

void TQDL3Page::KEJ1HisDataClick() {
    MessageBox("此功能暂未提供。", "提示", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// ---- the clock ----------------------------------------------------------------------

QDateTime TQDL3Page::DeviceClock(const unsigned char (&b)[6]) {
    // The bytes are plain binary values: b[0] = 5 gives 2005, 79 gives 2079, 80 gives 1980 and 99
    // gives 1999.
    const int year = b[0] < 80 ? 2000 + b[0] : 1900 + b[0];
    const QDate date(year, b[1], b[2]);
    const QTime time(b[3], b[4], b[5]);
    // QDate and QTime reject impossible fields such as month 13 or hour 24; the null QDateTime
    // returned then becomes an error in readClock.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

bool TQDL3Page::readClock(QDateTime& at) {
    // DeviceClock takes a reference to exactly six bytes, so ClockBytes must be 6 for this call to
    // compile; sizeof bytes tells ReadClock how much room there is.
    unsigned char bytes[DVQDL3::ClockBytes] = {};
    if (!QDL3Device->ReadClock(bytes, sizeof bytes)) return false;
    const QDateTime clock = DeviceClock(bytes);
    // A clock that cannot be never reaches the pickers.
    if (!clock.isValid()) return QDL3Device->SetError(err::DataFormat);
    // at changes only on success, so after any failure the caller's value stays as it was.
    at = clock;
    return true;
}

void TQDL3Page::showClock(const QDateTime& at) {
    // The date picker gets the whole moment and the time picker the time of day; the time picker's
    // change signal then copies that time into QDL3Date again.
    QDL3Date->setDateTime(at);
    QDL3Time->setTime(at.time());
}

void TQDL3Page::QDL3TimeChange() {
    // Keeps QDL3Date's date and replaces its time with the time picker's, so the clock set sends
    // the time the user sees.
    QDL3Date->setTime(QDL3Time->time());
}

void TQDL3Page::QDL3TimeBtnClick() {
    DeviceCommand cmd(Main(), QDL3TimeBtn, QDL3Device);
    // The box never shows a stale reason: while busy it says so.
    cmd.SayWhenBusy(QString::fromUtf8("初始化出错:\r请先停止当前操作！"));
    // Nothing is shown or read unless Begin succeeds.
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在采集从机时间...", StatusKind::Progress);
    QDateTime at;
    const bool ok = readClock(at);
    // The pickers change only when the clock was read and is a valid moment.
    if (ok) showClock(at);
    cmd.Outcome(ok, "从机时间采集成功", "采集从机时间不成功\r错误信息:\r");
}

void TQDL3Page::QDL3SetTimeBtnClick() {
    DeviceCommand cmd(Main(), QDL3SetTimeBtn, QDL3Device);
    // Ready runs before the question, so a command that cannot run never shows the confirmation
    // box; Begin later takes the bracket.
    if (!cmd.Ready()) return;
    const QDate d = QDL3Date->date();
    // The time comes from QDL3Date, which QDL3TimeChange keeps equal to the time picker.
    const QTime t = QDL3Date->time();
    // The question shows the date only.
    if (MessageBox(("确实要将QDL-3时间改为" + d.toString(DateForm)).toStdString(), "操作确认",
                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    char text[16];
    // Twelve hex digits, two per field in YY MM DD hh mm ss order, with the year cut to its last
    // two digits; with the terminator that is 13 characters inside the 16-byte buffer.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(d.year() % 100),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                  static_cast<unsigned>(t.hour()), static_cast<unsigned>(t.minute()),
                  static_cast<unsigned>(t.second()));
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在更新从机时间...", StatusKind::Progress);
    // Only DVQDL3::ClockTextChars characters are passed, not the terminator.
    cmd.Outcome(QDL3Device->SetClock(text, DVQDL3::ClockTextChars), "从机时间更新成功",
                "更新从机时间不成功\r错误信息:\r");
}

// ---- sampling -------------------------------------------------------------------------

void TQDL3Page::QDL3SampleBtnClick() {
    // The loop object tells the main form which button keeps it going, how each run starts and
    // what one pass does.
    PollingLoop loop;
    loop.button = QDL3SampleBtn;
    loop.begin = [this](CommBracket& b) {
        if (!BeginDeviceBracket(Main(), b, QDL3SampleBtn, QDL3Device)) return false;
        // With nothing ticked, the quantized read is ticked, so every pass reads something.
        if (!CheckBox1->isChecked() && !CheckBox2->isChecked() && !CheckBox3->isChecked() &&
            !CheckBox4->isChecked())
            CheckBox1->setChecked(true);
        return true;
    };
    loop.pass = [this] { samplePass(); };
    Main().RunPollingLoop(loop);
}

void TQDL3Page::samplePass() {
    TMainForm& m = Main();
    // The error text is fetched from the device only when PollRead calls this after a failed read.
    auto error = [] { return DeviceErrorText(QDL3Device); };
    auto stillDown = [this] { return QDL3SampleBtn->Down(); };
    // The channel count is taken once per pass and bounds both analog columns and the switch
    // column.
    const int analog = QDL3Device->GetChannelCount();
    auto showValues = [this, analog](int k) {
        // k = 0 writes column 2 (量化数据) from FloatAt(0), k = 1 writes column 3 (原始数据) from
        // FloatAt(1); channels without a record keep their old cells.
        const int column = 2 + k;
        for (int i = 0; i < analog; ++i)
            if (const ChannelRecord* r = QDL3Device->GetChannelRecord(i))
                AnalogGrid->SetCell(column, i + 1, QString::fromStdString(FormatFixed3(r->FloatAt(k))));
    };
    if (CheckBox1->isChecked()) {
        m.PollRead(
            QString::fromUtf8("正在采集量化数据..."), [] { return QDL3Device->ReadQuantized(); },
            [&] { showValues(0); }, error);
        // A release during a read ends the pass before the next ticked read; the digital read
        // comes last, so it needs no such check.
        if (!stillDown()) return;
    }
    if (CheckBox2->isChecked()) {
        m.PollRead(
            QString::fromUtf8("正在采集原始数据..."), [] { return QDL3Device->ReadRaw(); },
            [&] { showValues(1); }, error);
        if (!stillDown()) return;
    }
    if (CheckBox3->isChecked()) {
        QDateTime at;
        // at outlives both lambdas of this call, so the show step sees what readClock wrote.
        m.PollRead(
            QString::fromUtf8("正在采集从机时间..."), [&] { return readClock(at); }, [&] { showClock(at); },
            error);
        if (!stillDown()) return;
    }
    if (CheckBox4->isChecked()) {
        m.PollRead(
            QString::fromUtf8("正在采集数字量数据..."), [] { return QDL3Device->ReadDigital(); },
            [&] {
                // Status values land in column 2 (采集值) of SwitchGrid, one row per switch record,
                // counted up to the analog channel count.
                for (int j = 0; j < analog; ++j)
                    if (const SwitchRecord* s = QDL3Device->GetSwitchRecord(j))
                        SwitchGrid->SetCell(2, j + 1, QString::number(s->status));
            },
            error);
    }
}

// ---- outputs ------------------------------------------------------------------------------

void TQDL3Page::QDL3ControlBtnClick() {
    DeviceCommand cmd(Main(), QDL3Control, QDL3Device);
    // Ready runs before the input check and the question, as in the clock set.
    if (!cmd.Ready()) return;
    int channel = 0;
    // A bad channel text only shows a status line; no command runs.
    if (!OutputChannel(QDL3OutChannel->currentText(), channel)) {
        Main().ShowStatus("通道号应为0到255之间的整数", StatusKind::Progress);
        return;
    }
    const int kind = QDL3OutType->ItemIndex();
    // With no item selected there is nothing to send.
    if (kind < 0) return;
    const QString action = QDL3OutType->Items().at(kind);
    if (MessageBox(("确实要向QDL-3的" + QDL3OutChannel->currentText() + "通道发“" + action + "”控制命令吗?")
                       .toStdString(),
                   "控制命令确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在发控制命令...", StatusKind::Progress);
    // Index 0 drives the output with 1 and index 1 with 0; any other index, the pulse, sends 0,
    // then 1, waits a second and sends 0 again.
    switch (kind) {
    case 0:
        if (!QDL3Device->ControlOutput(channel, 1, 100)) cmd.Fail();
        break;
    case 1:
        if (!QDL3Device->ControlOutput(channel, 0, 100)) cmd.Fail();
        break;
    default:
        QDL3Device->ControlOutput(channel, 0, 100); // its result does not matter
        if (!QDL3Device->ControlOutput(channel, 1, 100)) {
            cmd.Fail();
            break;
        }
        // A stop from here on leaves the output on: the stop's line says so.
        cmd.Step("已接通" + QDL3OutChannel->currentText() + "通道输出");
        // The pulse's second: the window stays live, and CommBusy keeps
        // every other operation out meanwhile.
        DelayWithMessages(1000);
        if (!cmd.Held()) break; // the reset item: its end says where it stopped
        // Runs only if the bracket is still held after the wait, ending the pulse.
        if (!QDL3Device->ControlOutput(channel, 0, 100)) cmd.Fail();
        break;
    }
}

void RegisterQDL3Page() {
    // Registered at place 4 and hidden at start; the lambda builds the page from the main form.
    RegisterPage("TabSheet4", {.place = 4, .shown = false}, [](TMainForm& m) { return new TQDL3Page(m); });
}
