#include "drivertest/DllTestPage.h"

#include "app/CheckButton.h"
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "app/PortPolicy.h"
#include "app/TextCodec.h"
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "platform/ini.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>

#include <optional>
#include <vector>

int TDllTestPage::callDepth_ = 0;
TDllTestPage* TDllTestPage::instance_ = nullptr;

namespace {

const char* const kWrongLibrary = "动态库格式不对或不适用此版本";
const char* const kLibraryErrorCaption = "动态链接库错误";
// The drivers' default folder under the user's home. One spelling for the
// path box and the chooser: where names ignore case they were one folder.
QString LibraryFolder() {
    return QDir::homePath() + QStringLiteral("/Program files/dirarod/dll");
}
// The track bar's least width: 0 to 10000 in steps of a few dozen per pixel.
constexpr int TrackBarMinWidth = 200;
// Traffic blocks larger than this are not believed (a library's length).
constexpr std::int32_t kMaxSpyBlock = 65536;

template <class Button = QToolButton>
Button* toolButton(QToolBar* bar, const char* name, const char* caption) {
    auto* b = new Button(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

std::optional<QString>& commandLinePath() {
    static std::optional<QString> path;
    return path;
}

} // namespace

// One call into the library: the caller tag is rewritten before it, and the
// callbacks are taken only while it runs, on this thread.
class LibraryCall {
public:
    LibraryCall() {
        ResetDllCallerTag();
        ++TDllTestPage::callDepth_;
    }
    ~LibraryCall() { --TDllTestPage::callDepth_; }
};

void RegisterDllTestPage() {
    RegisterPage(QStringLiteral("TabSheet1"), {.place = 1, .shown = true},
                 [](TMainForm& form) { return new TDllTestPage(form); });
}

void SetDllCommandLinePath(const QString& path) {
    commandLinePath() = path;
}

void ClearDllCommandLinePath() {
    commandLinePath().reset();
}

TDllTestPage::TDllTestPage(TMainForm& form)
    : TPage(form, QStringLiteral("TabSheet1"), QString::fromUtf8("动态库")) {
    instance_ = this;
    ResetDllCallerTag();

    auto* top = new QVBoxLayout(this);

    DLLToolBar = new QToolBar(this);
    DLLToolBar->setObjectName(QStringLiteral("DLLToolBar"));
    TestButton = toolButton(DLLToolBar, "TestButton", "测试");
    DLLSampleBtn = toolButton<CheckToolButton>(DLLToolBar, "DLLSampleBtn", "连续采集");
    TraceTest = toolButton<CheckToolButton>(DLLToolBar, "TraceTest", "跟踪测试");
    DLLMessageBtn = toolButton(DLLToolBar, "DLLMessageBtn", "版本信息");
    ChannelNameBtn = toolButton(DLLToolBar, "ChannelNameBtn", "通道名称");
    AddFindBtn = toolButton<CheckToolButton>(DLLToolBar, "AddFindBtn", "地址检测");
    MultiEquipQueryBtn = toolButton<CheckToolButton>(DLLToolBar, "MultiEquipQueryBtn", "多台采集");
    TerminalBtn = toolButton(DLLToolBar, "TerminalBtn", "Terminal");
    // The XAR-5 option is stored hidden; nothing reads its value.
    XAR5CHK = new QCheckBox(DLLToolBar);
    XAR5CHK->setObjectName(QStringLiteral("XAR5CHK"));
    XAR5Label = new QLabel(QString("使 用XAR-5"), DLLToolBar);
    XAR5Label->setObjectName(QStringLiteral("XAR5Label"));
    XAR5ADR = new QSpinBox(DLLToolBar);
    XAR5ADR->setObjectName(QStringLiteral("XAR5ADR"));
    XAR5ADR->setRange(0, 512);
    XAR5ADR->setEnabled(false);
    for (QWidget* w :
         {static_cast<QWidget*>(XAR5CHK), static_cast<QWidget*>(XAR5Label), static_cast<QWidget*>(XAR5ADR)})
        DLLToolBar->addWidget(w)->setVisible(false);
    top->addWidget(DLLToolBar);

    auto* pathRow = new QHBoxLayout;
    FilePath = new QLineEdit(this);
    FilePath->setObjectName(QStringLiteral("FilePath"));
    FilePath->setText(LibraryFolder() + QStringLiteral("/vidare.so"));
    SearchFile = new QPushButton(QString("查找文件"), this);
    SearchFile->setObjectName(QStringLiteral("SearchFile"));
    SaveResult = new QPushButton(QString("结果存盘"), this);
    SaveResult->setObjectName(QStringLiteral("SaveResult"));
    DisColumns = new QSpinBox(this);
    DisColumns->setObjectName(QStringLiteral("DisColumns"));
    DisColumns->setRange(1, 4);
    DisColumns->setValue(1);
    pathRow->addWidget(FilePath, 1);
    pathRow->addWidget(SearchFile);
    pathRow->addWidget(SaveResult);
    pathRow->addWidget(DisColumns);
    top->addLayout(pathRow);

    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setUniformItemSizes(true);
    top->addWidget(ListBox, 1);

    auto* bottom = new QHBoxLayout;
    LinkTabs = new QTabWidget(this);
    LinkTabs->setObjectName(QStringLiteral("LinkTabs"));
    auto* controlTab = new QWidget(LinkTabs);
    auto* controlGrid = new QGridLayout(controlTab);
    Command = new QLineEdit(QStringLiteral("1"), controlTab);
    Command->setObjectName(QStringLiteral("Command"));
    ValBox = new QLineEdit(controlTab);
    ValBox->setObjectName(QStringLiteral("ValBox"));
    TrackBar1 = new QSlider(Qt::Horizontal, controlTab);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 10000);
    TrackBar1->setValue(1250);
    TrackBar1->setTickInterval(500);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    UpDown1 = new QSpinBox(controlTab);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(1, 6);
    UpDown1->setValue(2);
    ControlBtn = new QToolButton(controlTab);
    ControlBtn->setObjectName(QStringLiteral("ControlBtn"));
    ControlBtn->setText(QString("控制"));
    // The track bar gets a row of its own: beside the boxes it was squeezed
    // to a stub the mouse could not set.
    TrackBar1->setMinimumWidth(TrackBarMinWidth);
    controlGrid->addWidget(Command, 0, 0);
    controlGrid->addWidget(ValBox, 0, 1);
    controlGrid->addWidget(UpDown1, 0, 2);
    controlGrid->addWidget(ControlBtn, 0, 3);
    controlGrid->addWidget(TrackBar1, 1, 0, 1, 4);
    controlGrid->setColumnStretch(1, 1);
    LinkTabs->addTab(controlTab, QString("控制"));
    Link = new LinkPanel(Main(), this);
    bottom->addWidget(Link, 1);
    bottom->addWidget(LinkTabs, 1);
    top->addLayout(bottom);

    SpyGroup = new QGroupBox(QString("侦测"), this);
    SpyGroup->setObjectName(QStringLiteral("SpyGroup"));
    SpyGroup->setVisible(false);

    connect(TestButton, &QToolButton::clicked, this, &TDllTestPage::TestButtonClick);
    connect(DLLSampleBtn, &CheckToolButton::Click, this, &TDllTestPage::DLLSampleBtnClick);
    connect(TraceTest, &CheckToolButton::Click, this, &TDllTestPage::TraceTestClick);
    connect(DLLMessageBtn, &QToolButton::clicked, this, &TDllTestPage::DisplayDLLMessage);
    connect(ChannelNameBtn, &QToolButton::clicked, this, &TDllTestPage::ChannelNameBtnClick);
    connect(AddFindBtn, &CheckToolButton::Click, this, &TDllTestPage::AddFindBtnClick);
    connect(MultiEquipQueryBtn, &CheckToolButton::Click, this, &TDllTestPage::MultiEquipQueryBtnClick);
    connect(TerminalBtn, &QToolButton::clicked, this, [this] { TerminalBtnClick(Main()); });
    connect(XAR5CHK, &QCheckBox::clicked, this, &TDllTestPage::XAR5CHKClick);
    connect(SearchFile, &QPushButton::clicked, this, &TDllTestPage::SearchFileClick);
    connect(SaveResult, &QPushButton::clicked, this, &TDllTestPage::SaveResultClick);
    connect(DisColumns, &QSpinBox::valueChanged, this, &TDllTestPage::DisColumnsChange);
    connect(TrackBar1, &QSlider::valueChanged, this, &TDllTestPage::TrackBar1Change);
    connect(UpDown1, &QSpinBox::valueChanged, this, &TDllTestPage::UpDown1Click);
    connect(ControlBtn, &QToolButton::clicked, this, &TDllTestPage::ControlBtnClick);
}

TDllTestPage::~TDllTestPage() {
    if (instance_ == this) instance_ = nullptr;
}

// ---- Frame access ----------------------------------------------------------

bool TDllTestPage::busy() const {
    return CommBusy != 0;
}

int TDllTestPage::mode() const {
    return Link->IPCheck->isChecked() ? ZEB_MODE_NETWORK : ZEB_MODE_SERIAL;
}

std::int32_t TDllTestPage::descriptor() const {
    return win::HandleDescriptor(channelHost().commHandle());
}

int TDllTestPage::unitNo() const {
    return Main().UnitNoBox->value();
}

void TDllTestPage::setUnitNo(int value) {
    Main().UnitNoBox->setValue(value);
}

void TDllTestPage::addLine(const QString& line) {
    ListBox->addItem(line);
}

void TDllTestPage::msgWindowLine(const QString& line) {
    Main().MsgAddCapped(line);
}

void TDllTestPage::prefill(int count) {
    ListBox->setUpdatesEnabled(false);
    for (int i = 0; i < count; ++i)
        ListBox->addItem(QStringLiteral(" "));
    ListBox->setUpdatesEnabled(true);
}

QAbstractButton* TDllTestPage::LoopButton() const {
    return DLLSampleBtn;
}

QString TDllTestPage::LoopButtonCaption() const {
    return QString("连续采集");
}

void TDllTestPage::StopLoops() {
    for (QToolButton* b : {DLLSampleBtn, TraceTest, AddFindBtn, MultiEquipQueryBtn})
        release(b);
    if (Link) Link->CancelConnect();
}

void TDllTestPage::release(QToolButton* button) {
    SetButtonDown(button, false);
}

// ---- Library, information, channel names -----------------------------------

bool TDllTestPage::LoadProtocolDll(DriverLibrary& library) {
    ListBox->clear();
    bool ok = library.load(FilePath->text());
    Main().DllModule = library.module();
    if (!ok) {
        MessageBox("找不到该文件，请确认路径和文件名是否正确\r" + library.error().toStdString(),
                   "打开文件错误", ui::MB_OK);
        addLine(QString("文件加载失败！"));
    }
    return ok;
}

template <typename Proc>
Proc TDllTestPage::LoadEntry(DriverLibrary& library, const char* name, const char* missingText) {
    if (!LoadProtocolDll(library)) return nullptr;
    const Proc entry = library.entryAs<Proc>(name);
    Main().DllEntry = reinterpret_cast<void*>(entry);
    if (!entry) MessageBox(missingText, kLibraryErrorCaption, ui::MB_OK);
    return entry;
}

void TDllTestPage::PageShow() {
    if (commandLinePath()) {
        FilePath->setText(*commandLinePath());
        DisplayDLLMessage();
    }
}

void TDllTestPage::DisplayDLLMessage() {
    if (busy()) return;
    DriverLibrary library;
    if (!library.load(FilePath->text())) return;
    Main().DllModule = library.module();

    ChannelNameCount = 0;
    QStringList names;
    files::FileFailure namesFailure;
    if (ReadChannelNameFile(ChannelNameFilePath(FilePath->text()), names, &namesFailure)) {
        ListBox->clear();
        ListBox->addItems(names);
        ChannelNameCount = int(names.size());
        for (int i = 0; i < ChannelNameCount; ++i)
            ChannelNames[i] = names[i];
    }

    auto info = library.entryAs<ZebDLLInfoProc>(ZEB_ENTRY_DLLINFO);
    ListBox->clear();
    if (!info) {
        addLine(QString("无动态库版本信息!"));
    } else {
        const char* text;
        {
            LibraryCall call;
            text = info();
        }
        ListBox->addItems(SplitDllInfo(text));
    }
    library.free();
    if (ChannelNameCount > 0)
        addLine(QString("已预定义") + QString::number(ChannelNameCount) + QString("个通道名称"));
    // A library without a name file is usual; one whose file cannot be used
    // says why.
    if (namesFailure.failed() &&
        !(namesFailure.step == files::FileStep::Open && namesFailure.error == ENOENT))
        addLine(QString::fromStdString(files::FileFailureText(namesFailure)).replace('\r', ' '));
}

void TDllTestPage::ChannelNameBtnClick() {
    if (busy()) return;
    ListBox->clear();
    for (int i = 0; i < ChannelNameCount; ++i)
        addLine(ChannelNames[i]);
}

// ---- File chooser, saving, columns -----------------------------------------

void TDllTestPage::SearchFileClick() {
    std::string path = (LibraryFolder() + QStringLiteral("/*.so")).toStdString();
    if (!ui::dialogs().openFileName("打开动态库文件", "*.so (*.so);;* (*)", path)) return;
    FilePath->setText(QString::fromStdString(path));
    DisplayDLLMessage();
}

void TDllTestPage::SaveResultClick() {
    std::string path = "Out.Txt";
    if (!ui::dialogs().saveFileName("运行结果存盘", "*.Txt (*.Txt *.txt);;* (*)", path)) return;
    QByteArray bytes;
    for (int i = 0; i < ListBox->count(); ++i) {
        bytes += TextToGb18030(ListBox->item(i)->text());
        bytes += "\r\n";
    }
    // Written whole or not at all: an existing file is never left half-written.
    files::ShowFileFailure(files::WriteFileWhole(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

void TDllTestPage::DisColumnsChange() {
    int columns = DisColumns->value();
    if (columns < 1 || columns > 4) return;
    listColumns_ = columns;
    if (columns == 1) {
        ListBox->setWrapping(false);
        ListBox->setGridSize(QSize());
    } else {
        ListBox->setFlow(QListView::TopToBottom);
        ListBox->setWrapping(true);
        int width = std::max(40, ListBox->viewport()->width() / columns);
        ListBox->setGridSize(QSize(width, ListBox->fontMetrics().height() + 2));
    }
}

// ---- Result callbacks --------------------------------------------------------

std::uint8_t TDllTestPage::DllResultCallback(std::int32_t channel, std::int32_t kind, float value,
                                             std::int32_t length, const char* text, const void* data) {
    return deliver(Placement::Append, channel, kind, value, length, text, data);
}

std::uint8_t TDllTestPage::DllSampleCallback(std::int32_t channel, std::int32_t kind, float value,
                                             std::int32_t length, const char* text, const void* data) {
    return deliver(Placement::ByChannel, channel, kind, value, length, text, data);
}

std::uint8_t TDllTestPage::DllMultiQueryCallback(std::int32_t channel, std::int32_t kind, float value,
                                                 std::int32_t length, const char* text, const void* data) {
    return deliver(Placement::ByChannelAndFirstLine, channel, kind, value, length, text, data);
}

std::uint8_t TDllTestPage::deliver(Placement placement, std::int32_t channel, std::int32_t kind, float value,
                                   std::int32_t length, const char* text, const void* data) noexcept {
    // Only during a call from this page, on the thread that made it: a
    // library's own thread must never touch the windows.
    // The thread is checked first: another thread must not even read the
    // page's state, which only the user-interface thread changes.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return 0;
    TDllTestPage* page = instance_;
    if (!page || callDepth_ <= 0 || QThread::currentThread() != page->thread()) return 0;
    std::int32_t reduced = channel;
    try {
        if (kind == ZEB_KIND_RECEIVED || kind == ZEB_KIND_SENT) {
            page->spyBlock(kind, length, data);
            return 1;
        }
        DllResultLine line = FormatDllResult(channel, kind, value, text);
        reduced = line.channel;
        page->placeLine(placement, reduced, reinterpret_cast<std::intptr_t>(data),
                        AppendChannelName(line.text, reduced));
    } catch (...) {
        try {
            page->placeLine(placement, reduced, reinterpret_cast<std::intptr_t>(data),
                            AppendChannelName(QStringLiteral("Error"), reduced));
        } catch (...) {
        }
    }
    return 1;
}

void TDllTestPage::placeLine(Placement placement, std::int32_t channel, std::intptr_t firstLine,
                             const QString& line) {
    if (placement == Placement::Append) {
        addLine(line);
        return;
    }
    // A line number from a library is checked against the pre-filled list;
    // a result outside it has no line and is dropped.
    std::int64_t row = channel;
    if (placement == Placement::ByChannelAndFirstLine) row += std::int64_t(firstLine);
    if (row < 0 || row >= ListBox->count()) return;
    ListBox->item(int(row))->setText(line);
}

void TDllTestPage::spyBlock(std::int32_t kind, std::int32_t length, const void* data) {
    if (!data || length <= 0 || length > kMaxSpyBlock) return;
    if (!CommView || !CommView->isVisible() || !CommView->CheckBox2->isChecked()) return;
    // A copy: the dump may dispatch events, and the library's buffer is only
    // promised for the length of this call.
    const QByteArray bytes(static_cast<const char*>(data), length);
    const CommViewBlock block{std::uint32_t(bytes.size()),
                              reinterpret_cast<const std::uint8_t*>(bytes.constData())};
    // Shown in the receive or send pane exactly as the monitor's own feed
    // shows "R" and "W" blocks, whatever its "允许更新" box says.
    if (kind == ZEB_KIND_RECEIVED) {
        CommViewReceived = block;
        CommView->FormShow(CommView->Memo2);
        CommViewReceived.Bytes = nullptr;
    } else {
        CommViewSent = block;
        CommView->FormShow(CommView->Memo1);
        CommViewSent.Bytes = nullptr;
    }
}

// ---- Channel check -----------------------------------------------------------

bool TDllTestPage::channelCheck(CommBracket& bracket, BracketKind kind, const QString& framedRefusal,
                                bool framedIsBox) {
    const bool network = Link->IPCheck->isChecked();
    if (network && NetFramed) {
        if (framedIsBox)
            MessageBox(framedRefusal.toStdString(), "错误", ui::MB_OK);
        else
            addLine(framedRefusal);
        return false;
    }
    // The port policy decides: with "使用IP地址" ticked only the connected
    // socket will do (the connection decides, not a handle value left over
    // from a closed port); otherwise the tool bar's port, or the held line.
    const win::HANDLE h = OpenChannel(Main(), network ? ChannelChoice::NetworkOnly : ChannelChoice::AnyLink);
    if (h == win::INVALID_HANDLE_VALUE || h == 0) {
        addLine(QString(NoChannelText));
        return false;
    }
    // The channel is lent for the whole action, on either link, so no other
    // operation runs on it meanwhile.
    if (!bracket.Begin(this, nullptr, kind)) {
        ReleaseChannel(Main(), h);
        addLine(QString(NoChannelText));
        return false;
    }
    return true;
}

// ---- Single test -------------------------------------------------------------

void TDllTestPage::TestButtonClick() {
    if (busy()) return;
    DriverLibrary library;
    const auto query = LoadEntry<ZebQueryProc>(library, ZEB_ENTRY_QUERY, kWrongLibrary);
    if (!query) return;
    CommBracket bracket(Main());
    if (!channelCheck(bracket, BracketKind::Full, QString("暂不支持的采集方式！"), true)) return;

    addLine(QString("开始测试，请稍候..."));
    ListBox->repaint();
    ProcessMessages();
    // Ended from outside meanwhile (the reset item): the channel is gone.
    if (!bracket.Held()) return;
    std::uint8_t code;
    {
        LibraryCall call;
        code = query(descriptor(), unitNo(), mode(), DllCallerTag, &DllResultCallback, 0);
    }
    if (code == ZEB_QUERY_SUCCESS) {
        addLine(QString("测试结束!"));
    } else {
        addLine(QString("未收到数据!(") + QString::number(code) + QLatin1Char(')'));
        const QString text =
            failureText(bracket, library.entryAs<ZebReturnMessageProc>(ZEB_ENTRY_RETURNMESSAGE));
        if (!text.isEmpty()) msgWindowLine(text);
    }
    library.free();
    bracket.End();
}

bool TDllTestPage::linkLost(const CommBracket& bracket) const {
    // The library reads and writes the socket itself, so the tool hears of a
    // converter that went only by looking: a look that takes no byte, so an
    // answer still on its way stays the library's.
    if (NetConnected) NetLinkAliveUnread();
    return bracket.LinkLost();
}

QString TDllTestPage::failureText(const CommBracket& bracket, ZebReturnMessageProc message) const {
    // With the link gone the library can only say it heard nothing: the
    // lost link is the cause, and the library is not called again.
    if (linkLost(bracket)) return Main().FailureCause(bracket.Serial(), QString());
    if (!message) return QString();
    LibraryCall call;
    return DecodeLibraryText(message(descriptor(), unitNo()));
}

// ---- Continuous sampling -----------------------------------------------------

void TDllTestPage::DLLSampleBtnClick() {
    DriverLibrary library;
    ZebQueryProc query = nullptr;
    ZebReturnMessageProc message = nullptr;
    CommBracket* held = nullptr;
    PollingLoop loop;
    loop.button = DLLSampleBtn;
    loop.begin = [&](CommBracket& bracket) {
        query = LoadEntry<ZebQueryProc>(library, ZEB_ENTRY_QUERY, kWrongLibrary);
        if (!query || !channelCheck(bracket, BracketKind::Full, QString("暂不支持的采集方式！"), true))
            return false;
        prefill(SampleLines);
        message = library.entryAs<ZebReturnMessageProc>(ZEB_ENTRY_RETURNMESSAGE);
        held = &bracket;
        return true;
    };
    loop.pass = [&] {
        Main().CountRead();
        ProcessMessages();
        std::uint8_t code;
        {
            LibraryCall call;
            // Handle and address are read again for every call: a changed
            // address takes effect at the next tick.
            code = query(descriptor(), unitNo(), mode(), DllCallerTag, &DllSampleCallback, 0);
        }
        Main().CountOutcome(code == ZEB_QUERY_SUCCESS);
        if (code != ZEB_QUERY_SUCCESS) {
            const QString text = failureText(*held, message);
            if (!text.isEmpty()) msgWindowLine(text);
            // Nothing can answer over a link that is gone: the loop ends.
            if (held->LinkLost()) return release(DLLSampleBtn);
        }
        ProcessMessages();
    };
    loop.finish = [&] { endLoop(library); };
    Main().RunPollingLoop(loop);
}

void TDllTestPage::endLoop(DriverLibrary& library) {
    library.free();
    DelayWithMessages(500);
}

// ---- Control test ------------------------------------------------------------

void TDllTestPage::TrackBar1Change() {
    ValBox->setText(ControlValueText(TrackBar1->value(), UpDown1->value()));
}

void TDllTestPage::UpDown1Click() {
    TrackBar1Change();
}

void TDllTestPage::ControlBtnClick() {
    if (DLLSampleBtn->isChecked()) return;
    // Never beside another operation: it would take over the channel handle
    // and end that operation's bracket.
    if (busy()) return;
    const QString confirm =
        QString("您正在向智能设备发送控制命令，\n请确认以下控制参数是否正确\n\n控制参数: ") +
        Command->text() + QString("\n设置值: ") + ValBox->text() +
        QString("\n\n如果您不清楚此功能或无法确认此命令正确，请按<取消>，\n以免对设备产生"
                "误操作，请慎重！");
    if (ValBox->text().contains(QLatin1Char(','))) {
        MessageBox("设置值有非法字符，请重新输入", "输入值错误", ui::MB_OK);
        return;
    }
    DriverLibrary library;
    const auto control = LoadEntry<ZebControlProc>(library, ZEB_ENTRY_CONTROL, kWrongLibrary);
    if (!control) return;
    CommBracket bracket(Main());
    if (!channelCheck(bracket, BracketKind::Full, QString("暂不支持的采集方式！"), true)) return;

    if (MessageBox(confirm.toStdString(), "控制确认", ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK) {
        addLine(QString("控制命令取消"));
        library.free();
        bracket.End();
        return;
    }
    // Ended from outside while the box was open (the reset item).
    if (!bracket.Held()) return;
    ListBox->clear();
    addLine(QString("发控制命令，请稍候..."));
    // In the code page of the field texts, as a library built for the
    // devices expects it.
    const QByteArray command = TextToGb18030(Command->text() + QLatin1Char(',') + ValBox->text());
    std::uint8_t code;
    {
        LibraryCall call;
        code =
            control(descriptor(), unitNo(), command.constData(), mode(), DllCallerTag, &DllResultCallback, 0);
    }
    if (code == ZEB_CONTROL_SUCCESS) {
        addLine(QString("控制命令发送成功!"));
    } else {
        addLine(QString("控制失败!"));
        const auto message = library.entryAs<ZebReturnMessageProc>(ZEB_ENTRY_RETURNMESSAGE);
        if (message || linkLost(bracket)) addLine(QString("返回信息:") + failureText(bracket, message));
    }
    library.free();
    bracket.End();
}

// ---- Trace test --------------------------------------------------------------

void TDllTestPage::TraceTestClick() {
    DriverLibrary library;
    ZebTestProc test = nullptr;
    PollingLoop loop;
    loop.button = TraceTest;
    // The trace test keeps the counters, and marks the channel busy only:
    // the cursor, the reset item and the port monitor stay as they are.
    loop.resetCounters = false;
    CommBracket* held = nullptr;
    loop.begin = [&](CommBracket& bracket) {
        test = LoadEntry<ZebTestProc>(library, ZEB_ENTRY_TEST,
                                      "此动态库不支持跟踪测试功能，请与动态库开发者联系。");
        if (!test || !channelCheck(bracket, BracketKind::BusyOnly, QString("暂不支持的采集方式！"), true))
            return false;
        held = &bracket;
        addLine(QString("开始跟踪测试，请稍候..."));
        ListBox->repaint();
        return true;
    };
    loop.pass = [&] {
        std::uint8_t code;
        {
            LibraryCall call;
            code = test(descriptor(), unitNo(), mode(), DllCallerTag, &DllResultCallback, 0);
        }
        addLine(code == ZEB_TEST_NOTHING_RECEIVED ? QString("未收到数据!(0)") : QString("测试结束!"));
        if (code == ZEB_TEST_NOTHING_RECEIVED && linkLost(*held)) release(TraceTest);
    };
    // Then the bracket's end closes the port unless a modem line is held.
    loop.finish = [&] { library.free(); };
    Main().RunPollingLoop(loop);
}

// ---- Address scan ------------------------------------------------------------

void TDllTestPage::AddFindBtnClick() {
    DriverLibrary library;
    ZebQueryProc query = nullptr;
    CommBracket* held = nullptr;
    PollingLoop loop;
    loop.button = AddFindBtn;
    loop.begin = [&](CommBracket& bracket) {
        query = LoadEntry<ZebQueryProc>(library, ZEB_ENTRY_QUERY, kWrongLibrary);
        if (!query) return false;
        // The channel the link state gives, whatever IPCheck says (the
        // tool bar's port, or the socket while connected). The port policy
        // shows its own box when it cannot be had.
        const win::HANDLE h = OpenChannel(Main());
        if (h == win::INVALID_HANDLE_VALUE) return false;
        if (!bracket.Begin(this, nullptr)) {
            ReleaseChannel(Main(), h);
            return false;
        }
        prefill(SampleLines);
        held = &bracket;
        return true;
    };
    loop.pass = [&] {
        const int address = unitNo();
        if (address >= 256) {
            // Out of addresses: the scan ends as one that found its device.
            release(AddFindBtn);
            return;
        }
        Main().TXConterMsg->setText(QString("地址") + QString::number(address) + QString("采集测试"));
        ProcessMessages();
        std::uint8_t code;
        {
            LibraryCall call;
            code = query(descriptor(), address, mode(), DllCallerTag, &DllSampleCallback, 0);
        }
        if (code == ZEB_QUERY_SUCCESS) {
            Main().SuccessMsg->setText(QString("成功检测到地址") + QString::number(address));
            Main().ShowStatus(QString("地址:") + QString::number(address) + QString("通讯成功!"),
                              StatusKind::Success);
            release(AddFindBtn);
        } else if (linkLost(*held)) {
            // No address can answer over a link that is gone: the scan ends
            // where it was, and the loop's end names the lost link.
            release(AddFindBtn);
        } else {
            ProcessMessages();
            Main().ShowStatus(QString("地址:") + QString::number(address) + QString("通讯不成功!"), 4);
            setUnitNo(address + 1);
            if (unitNo() >= 256) release(AddFindBtn);
        }
    };
    loop.finish = [&] { endLoop(library); };
    Main().RunPollingLoop(loop);
}

// ---- Multi-device poll -------------------------------------------------------

void TDllTestPage::MultiEquipQueryBtnClick() {
    DriverLibrary library;
    ZebQueryProc query = nullptr;
    int signalsPerDevice = 0;
    std::vector<int> addresses;
    CommBracket* held = nullptr;
    PollingLoop loop;
    loop.button = MultiEquipQueryBtn;
    loop.begin = [&](CommBracket& bracket) {
        query = LoadEntry<ZebQueryProc>(library, ZEB_ENTRY_QUERY, kWrongLibrary);
        if (!query || !readEquipList(addresses, signalsPerDevice)) return false;
        if (!channelCheck(bracket, BracketKind::Full, QString("不支持的采集方式！"), false)) return false;
        prefill(MultiQueryLines);
        held = &bracket;
        return true;
    };
    loop.pass = [&] {
        Main().CountRead();
        ProcessMessages();
        // A pass always covers every device; a release ends the loop after it.
        for (int i = 0; i < int(addresses.size()); ++i) {
            setUnitNo(addresses[i]);
            ProcessMessages();
            const int first = i * signalsPerDevice;
            std::uint8_t code;
            {
                LibraryCall call;
                code = query(descriptor(), addresses[i], mode(), DllCallerTag, &DllMultiQueryCallback, first);
            }
            Main().CountOutcome(code == ZEB_QUERY_SUCCESS);
            if (code != ZEB_QUERY_SUCCESS && linkLost(*held)) {
                // The rest of the pass would only call the library over a
                // link that is gone: the poll ends here and names it.
                msgWindowLine(Main().FailureCause(held->Serial(), QString()));
                release(MultiEquipQueryBtn);
                return;
            }
            if (code != ZEB_QUERY_SUCCESS) {
                // Every line of the silent device's block says so, named as
                // its own channel (line minus the device's first line).
                for (int line = first; line < first + signalsPerDevice; ++line) {
                    const QString text = QString::asprintf("[%2d]        FAIL", line);
                    placeLine(Placement::ByChannel, line, 0, AppendChannelName(text, line - first));
                }
            }
            DelayWithMessages(50);
            ProcessMessages();
        }
    };
    loop.finish = [&] { endLoop(library); };
    Main().RunPollingLoop(loop);
}

bool TDllTestPage::readEquipList(std::vector<int>& addresses, int& signalsPerDevice) {
    // Read once per start from the working directory, never written.
    const std::string path = (QDir::currentPath() + QStringLiteral("/zeb2000.ini")).toStdString();
    const win::IniFile ini = win::IniFile::Read(path);
    const files::FileFailure& failure = ini.Failure();
    // A file that is there but cannot be used says why (a missing one is the
    // list's own first line below).
    if (failure.failed() && !(failure.step == files::FileStep::Open && failure.error == ENOENT)) {
        addLine(QString::fromStdString(files::FileFailureText(failure)).replace('\r', ' '));
        return false;
    }
    auto readInt = [&](const std::string& key, int fallback) {
        return std::int32_t(ini.Int("Equip", key, fallback));
    };
    const int total = readInt("TotalEquips", 0);
    if (total < 1 || total > 256) {
        addLine(QString("不存在zeb2000.ini或设备数量设置不正确"));
        return false;
    }
    signalsPerDevice = readInt("SignalsOfAEquip", 0);
    if (signalsPerDevice < 1 || signalsPerDevice > 1024) {
        addLine(QString("信号数量设置不正确"));
        return false;
    }
    if (total * signalsPerDevice > MultiQueryLines) {
        addLine(QString("设备数量过多,请重新设置"));
        return false;
    }
    addresses.clear();
    for (int n = 1; n <= total; ++n) {
        const int address = readInt("Equip" + std::to_string(n), -1);
        if (address == -1 || address > 65535) {
            addLine(QString("设备地址设置不正确"));
            return false;
        }
        addresses.push_back(address);
    }
    return true;
}

void TDllTestPage::XAR5CHKClick() {
    if (XAR5CHK->isChecked()) {
        XAR5Label->setText(QString("XAR-5 地 址"));
        XAR5ADR->setEnabled(true);
    } else {
        XAR5Label->setText(QString("使 用XAR-5"));
        XAR5ADR->setEnabled(false);
    }
}
