#include "pages/QDL2Page.h"

#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/QDL2.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"
#include "platform/win.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

const char* const TQDL2Page::ReadFailedText = "读配置文件不成功";
const char* const TQDL2Page::SearchFailedText = "查找地址失败，请更换通讯速率再试。";

namespace {

// StringGrid2's columns.
constexpr int ColChannel = 0;
constexpr int ColKind = 1;
constexpr int ColSampled = 2;
constexpr int ColXMin = 3;
constexpr int ColXMax = 4;
constexpr int ColSlope = 5;
constexpr int ColOffset = 6;
constexpr int AnalogColumns = 7;
constexpr int SwitchColumns = 3;
constexpr int StartRows = 16;
const char* const Titles[AnalogColumns] = {"通道号", "类型", "采集数据", "X0", "X1", "K", "B"};

// Which kind of read fills a row's sampled value (0: none).
constexpr int AnalogRow = 1;
constexpr int SwitchRow = 2;

// The search waits its delay in steps of at most this, so a released button
// or the reset item ends a long delay.
constexpr unsigned SearchWaitStepMs = 100;
constexpr int MinSearchDelayMs = 100;
// The highest address the search takes (its frame then carries three digits).
constexpr int SearchLastAddress = 256;

// Fixed notation with three decimals; a number with more than nine digits
// before the point in exponent form, as the grid's float texts are.
QString fixedText(double v) {
    if (std::fabs(v) >= 1e9) return QString::asprintf("%.8E", v);
    return QString::asprintf("%.3f", v);
}

// A text read as a decimal integer: its leading integer (0 when it has none).
int leadingInt(const QString& text) {
    return DVQDL2::LeadingInt(text.toStdString());
}

// The kind field of a module file line, in the encoding the whole file has.
QString kindText(const QDL2KindField& field) {
    return TextFileFieldToText(QByteArrayView(field.bytes.data(), static_cast<qsizetype>(field.bytes.size())),
                               field.fileIsUtf8);
}

// One byte of the module file or of an answer (a kind character).
QString byteText(std::uint8_t kind) {
    const char byte = static_cast<char>(kind);
    return Gb18030ToText(QByteArrayView(&byte, 1));
}

} // namespace

TQDL2Page::TQDL2Page(TMainForm& main) : TPage(main, "TabSheet5", "QDL-2") {
    buildControls();
}

void RegisterQDL2Page() {
    RegisterPage("TabSheet5", {.place = 5, .shown = false}, [](TMainForm& m) { return new TQDL2Page(m); });
}

void TQDL2Page::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QDL2ToolBar = new QToolBar(this);
    QDL2ToolBar->setObjectName("QDL2ToolBar");
    QDL2ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [this](QToolButton* b, const char* name, const char* caption) {
        b->setObjectName(name);
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return QDL2ToolBar->addWidget(b);
    };
    QDL2SearchAddrBtn = new CheckToolButton(QDL2ToolBar);
    add(QDL2SearchAddrBtn, "QDL2SearchAddrBtn", "查找地址");
    connect(QDL2SearchAddrBtn, &CheckToolButton::Click, this, &TQDL2Page::QDL2SearchAddrBtnClick);
    QDL2ReadCfg = new QToolButton(QDL2ToolBar);
    add(QDL2ReadCfg, "QDL2ReadCfg", "读取配置");
    connect(QDL2ReadCfg, &QToolButton::clicked, this, &TQDL2Page::QDL2ReadCfgClick);
    // Laid out but never shown, and without an action.
    QDL2SaveCfg = new QToolButton(QDL2ToolBar);
    add(QDL2SaveCfg, "QDL2SaveCfg", "保存配置")->setVisible(false);
    QDL2SampleBtn = new QToolButton(QDL2ToolBar);
    add(QDL2SampleBtn, "QDL2SampleBtn", "采集数据");
    connect(QDL2SampleBtn, &QToolButton::clicked, this, &TQDL2Page::QDL2SampleBtnClick);
    QDL2Control = new QToolButton(QDL2ToolBar);
    add(QDL2Control, "QDL2Control", "控制输出")->setVisible(false);
    layout->addWidget(QDL2ToolBar);

    auto* band = new QHBoxLayout;
    band->setContentsMargins(4, 0, 4, 0);
    band->addWidget(new QLabel(QString::fromUtf8("显示此地址的通道配置"), this));
    QDL2AddrBox = new QComboBox(this);
    QDL2AddrBox->setObjectName("QDL2AddrBox");
    QDL2AddrBox->setEditable(true);
    QDL2AddrBox->setInsertPolicy(QComboBox::NoInsert);
    QDL2AddrBox->setMinimumWidth(80);
    // The user's choice or typing, not the program's own filling of the box.
    connect(QDL2AddrBox, &QComboBox::activated, this, [this] { QDL2AddrBoxChange(); });
    connect(QDL2AddrBox->lineEdit(), &QLineEdit::textEdited, this, [this] { QDL2AddrBoxChange(); });
    band->addWidget(QDL2AddrBox);
    band->addSpacing(16);

    auto* range = new QGroupBox(QString::fromUtf8("查找范围"), this);
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->addWidget(new QLabel(QString::fromUtf8("从"), range));
    QDL2StartAddr = new QLineEdit("0", range);
    QDL2StartAddr->setObjectName("QDL2StartAddr");
    QDL2StartAddr->setMinimumWidth(48);
    rangeLayout->addWidget(QDL2StartAddr);
    rangeLayout->addWidget(new QLabel(QString::fromUtf8("到"), range));
    QDL2EndAddr = new QLineEdit("255", range);
    QDL2EndAddr->setObjectName("QDL2EndAddr");
    QDL2EndAddr->setMinimumWidth(48);
    rangeLayout->addWidget(QDL2EndAddr);
    rangeLayout->addWidget(new QLabel(QString::fromUtf8("延时(毫秒)"), range));
    ComboBox4 = new QComboBox(range);
    ComboBox4->setObjectName("ComboBox4");
    ComboBox4->setEditable(true);
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    ComboBox4->addItems({"200", "500", "800", "1000", "1500", "2000"});
    ComboBox4->setCurrentText("500");
    ComboBox4->setMinimumWidth(72);
    rangeLayout->addWidget(ComboBox4);
    band->addWidget(range);
    band->addStretch(1);
    layout->addLayout(band);

    // Read-only: the grid shows the file and the sampled values, nothing is
    // written back.
    StringGrid2 = new TStringGrid(AnalogColumns, StartRows, this);
    StringGrid2->setObjectName("StringGrid2");
    StringGrid2->SetDefaultRowHeight(16);
    const int widths[AnalogColumns] = {41, 32, 64, 64, 64, 64, 64};
    for (int c = 0; c < AnalogColumns; ++c)
        StringGrid2->SetColWidth(c, widths[c]);
    layout->addWidget(StringGrid2, 1);
}

// ---- the grid ------------------------------------------------------------------

void TQDL2Page::setTitles() {
    // A narrower grid drops the cells of its last columns, titles included:
    // written again for the columns it has.
    for (int c = 0; c < StringGrid2->ColCount() && c < AnalogColumns; ++c)
        StringGrid2->SetCell(c, 0, QString::fromUtf8(Titles[c]));
}

void TQDL2Page::clearRows() {
    for (int r = 1; r < StringGrid2->RowCount(); ++r)
        for (int c = 0; c < StringGrid2->ColCount(); ++c)
            StringGrid2->SetCell(c, r, QString());
    rowSources_.clear();
}

void TQDL2Page::TabSheet5Show() {
    setTitles();
}

void TQDL2Page::ShowQDL2Config(std::uint32_t address) {
    shownAddress_ = address;
    // Rows are rebuilt whole: values sampled at another address never stand
    // beside this module's channels.
    clearRows();
    const QDL2Module* module = nullptr;
    if (QDL2Device)
        for (const QDL2Module& m : QDL2Device->Modules())
            if (m.address == address) module = &m;
    if (!module) {
        // No module there: no rows that would belong to another address.
        StringGrid2->SetRowCount(1);
        setTitles();
        return;
    }
    int row = 1;
    auto addRow = [&](std::uint32_t channel, int rowKind) {
        if (row >= StringGrid2->RowCount()) StringGrid2->SetRowCount(row + 1);
        if (static_cast<int>(rowSources_.size()) <= row) rowSources_.resize(row + 1);
        rowSources_[row] = {static_cast<std::int64_t>(channel), rowKind};
        return row++;
    };
    if (module->kind == 'A') {
        StringGrid2->SetColCount(AnalogColumns);
        for (const QDL2AnalogSegment& s : QDL2Device->Segments()) {
            if (s.address != address) continue;
            const int r = addRow(s.channel, AnalogRow);
            StringGrid2->SetCell(ColChannel, r, "A" + QString::number(s.channel));
            StringGrid2->SetCell(ColKind, r, kindText(s.kindField));
            StringGrid2->SetCell(ColXMin, r, QString::number(s.xmin));
            StringGrid2->SetCell(ColXMax, r, QString::number(s.xmax));
            StringGrid2->SetCell(ColSlope, r, fixedText(s.slope));
            StringGrid2->SetCell(ColOffset, r, fixedText(s.offset));
        }
    } else {
        StringGrid2->SetColCount(SwitchColumns);
        for (const QDL2SwitchRecord& s : QDL2Device->SwitchRecords()) {
            if (s.address != address) continue;
            const int r = addRow(s.channel, SwitchRow);
            StringGrid2->SetCell(ColChannel, r, byteText(s.kind) + QString::number(s.channel));
            StringGrid2->SetCell(ColKind, r, kindText(s.kindField));
        }
    }
    StringGrid2->SetRowCount(row);
    setTitles();
}

// ---- handlers --------------------------------------------------------------------

void TQDL2Page::QDL2ReadCfgClick() {
    if (!DevicePresent(Main(), QDL2Device)) return;
    // The module file is read once per run.
    if (QDL2Device->GetState() == DVQDL2::StateLoaded) return;
    std::string path = "QDL2.CFG";
    if (!AskCfgOpenPath(path)) return;
    files::FileFailure failure;
    if (!QDL2Device->ReadConfigFile(path, failure)) {
        // A file that cannot be read names its cause under the page's words;
        // one that reads but is no module file is the page's words alone.
        if (failure.failed())
            files::ShowFileFailure(failure, ReadFailedText);
        else
            ShowCfgRefusal(Main(), QDL2Device->ConfigFault(), QDL2Device->ConfigFileIsUtf8(), ReadFailedText);
        return;
    }
    const std::uint32_t first = QDL2Device->Modules().front().address;
    Main().UnitNoBox->setValue(static_cast<int>(std::min<std::uint32_t>(first, 999)));
    QDL2AddrBox->setEditText(QString::number(first));
    ShowQDL2Config(first);
    for (const QDL2Module& m : QDL2Device->Modules())
        QDL2AddrBox->addItem(QString::number(m.address));
    QDL2AddrBox->setEditText(QString::number(first));
}

void TQDL2Page::QDL2AddrBoxChange() {
    Main().UnitNoBox->setValue(leadingInt(QDL2AddrBox->currentText()));
    ShowQDL2Config(static_cast<std::uint32_t>(Main().UnitNoBox->value()));
}

void TQDL2Page::QDL2SampleBtnClick() {
    DeviceCommand cmd(Main(), QDL2SampleBtn, QDL2Device);
    if (!cmd.Ready()) return;
    if (QDL2Device->GetState() != DVQDL2::StateLoaded) {
        MessageBox("请先读取配置", "操作失败", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在采集数据...", StatusKind::Progress);
    const auto address = static_cast<std::uint32_t>(QDL2Device->GetAddress());
    // The tables stay as they are once a file was read.
    const std::vector<QDL2Module> modules(QDL2Device->Modules().begin(), QDL2Device->Modules().end());
    const auto total = std::count_if(modules.begin(), modules.end(),
                                     [&](const QDL2Module& m) { return m.address == address; });
    int done = 0;
    // Named once a module is done, before the success panel's half second
    // in which the reset item can be chosen.
    auto moduleDone = [&] { cmd.Step(StepText("已采集", ++done, static_cast<int>(total), "个模块")); };
    cmd.Step(StepText("已采集", 0, static_cast<int>(total), "个模块"));
    for (const QDL2Module& m : modules) {
        if (m.address != address) continue;
        if (!cmd.Held()) break; // the reset item: its end says where it stopped
        // The values go beside this module's own rows.
        if (shownAddress_ != static_cast<std::int64_t>(address)) {
            QDL2AddrBox->setEditText(QString::number(address));
            ShowQDL2Config(address);
        }
        if (m.kind == 'A') {
            float values[QDL2Frame::Channels] = {};
            if (QDL2Device->ReadAnalog(QDL2Device->GetPort(), address, values) != 1) {
                cmd.FailAs("采集模拟量数据失败");
                if (cmd.Stopped()) break;
                moduleDone();
                continue;
            }
            showSampled(AnalogRow, [&](int c) { return fixedText(values[c]); });
        } else {
            std::uint32_t values[QDL2Frame::Channels] = {};
            if (QDL2Device->ReadSwitch(QDL2Device->GetPort(), address, values) != 1) {
                cmd.FailAs("采集开关量数据失败");
                if (cmd.Stopped()) break;
                moduleDone();
                continue;
            }
            showSampled(SwitchRow, [&](int c) { return QString::number(values[c]); });
        }
        moduleDone();
        Main().ShowStatus("操作成功", StatusKind::Success);
    }
}

void TQDL2Page::showSampled(int rowKind, const std::function<QString(int channel)>& valueText) {
    // Each row shows the channel it was built for, whatever its place.
    const int rows = std::min(StringGrid2->RowCount(), static_cast<int>(rowSources_.size()));
    for (int r = 1; r < rows; ++r) {
        const RowSource& source = rowSources_[r];
        if (source.kind != rowKind) continue;
        const std::int64_t c = source.channel;
        StringGrid2->SetCell(ColSampled, r,
                             c >= 0 && c < QDL2Frame::Channels ? valueText(static_cast<int>(c)) : QString());
    }
}

bool TQDL2Page::waitDelay(unsigned ms, const CommBracket& bracket) {
    for (unsigned waited = 0; waited < ms;) {
        const unsigned step = std::min(ms - waited, SearchWaitStepMs);
        DelayWithMessages(step);
        waited += step;
        if (!QDL2SearchAddrBtn->Down() || !bracket.Held()) return false;
    }
    return true;
}

void TQDL2Page::QDL2SearchAddrBtnClick() {
    if (CommBusy) {
        // A running search holds the channel: this click released its button
        // and the search stops after its current address. A click that
        // pressed the button while another operation holds the channel
        // starts nothing and leaves it up.
        if (QDL2SearchAddrBtn->Down()) QDL2SearchAddrBtn->SetDown(false);
        return;
    }
    if (!QDL2SearchAddrBtn->Down()) {
        QDL2SearchAddrBtn->setText("查找地址");
        return;
    }
    QDL2SearchAddrBtn->setText("停止");
    const int first = leadingInt(QDL2StartAddr->text());
    const int last = leadingInt(QDL2EndAddr->text());
    const int delay = std::max(leadingInt(ComboBox4->currentText()), MinSearchDelayMs);
    // An invalid range sends nothing; the button stays down until clicked.
    if (first < 0 || last < first || last > SearchLastAddress) return;
    DeviceCommand cmd(Main(), QDL2SearchAddrBtn, QDL2Device);
    const CommBracket& bracket = cmd.Bracket();
    if (!cmd.Begin()) {
        QDL2SearchAddrBtn->setText("查找地址");
        QDL2SearchAddrBtn->SetDown(false);
        return;
    }
    CommPayAndPurge(QDL2Device->GetPort(), win::PURGE_RXCLEAR);
    bool found = false;
    // Most addresses are silent: their probes leave the line as it was.
    const CommExpectSilence probes;
    for (int a = first; a <= last; ++a) {
        // The device's port is the bracket's: after the reset item it is gone
        // and every call below fails harmlessly.
        const int length = QDL2Device->BuildRequest(static_cast<std::uint32_t>(a), QDL2Frame::AddressQuery);
        QDL2Device->SendRequest(QDL2Device->GetPort(), length);
        Main().ShowStatus("正在查找地址" + QString::number(a), StatusKind::Progress);
        waitDelay(static_cast<unsigned>(delay), bracket);
        const int answer = QDL2Device->ReadQueryAnswer(QDL2Device->GetPort());
        cmd.Step("已查找地址" + QString::number(first) + "～" + QString::number(a));
        if (answer >= 0) {
            Main().MsgAdd("找到地址:" + QString::number(a) + byteText(static_cast<std::uint8_t>(answer)));
            ProcessMessages();
            found = true;
        }
        if (!QDL2SearchAddrBtn->Down() || !bracket.Held() || bracket.LinkLost()) break;
    }
    // Stopped by the reset item: its end says how far the search got; cut
    // by the lost link: that is said, found or not.
    cmd.EndSearch(found, "操作完成", StatusKind::Success, SearchFailedText);
    CommClearCommError(QDL2Device->GetPort(), nullptr, nullptr);
    QDL2SearchAddrBtn->setText("查找地址");
    QDL2SearchAddrBtn->SetDown(false);
}

QAbstractButton* TQDL2Page::LoopButton() const {
    return QDL2SampleBtn;
}

void TQDL2Page::StopLoops() {
    // The reset item ends a search: it sees its button up after the current
    // address.
    QDL2SearchAddrBtn->SetDown(false);
    QDL2SearchAddrBtn->setText("查找地址");
}
