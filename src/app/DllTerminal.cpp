#include "app/DllTerminal.h"

#include "app/DllTestMain.h"
#include "app/PortPolicy.h"
#include "app/TextCodec.h"
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "platform/ui_hooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

TTerminal* Terminal = nullptr;

// ---- received lines ------------------------------------------------------------

std::vector<RxLineUpdate> RxLineAssembler::feed(std::string_view bytes) {
    std::vector<RxLineUpdate> touched;
    for (const char c : bytes) {
        const bool lf = c == '\n';
        if (ended_) {
            ended_ = false;
            // An LF after CR stays on the ended line, unless the line is full:
            // then it starts the next one rather than overrun the line.
            if (!lf || line_.size() >= MaxLine) {
                line_.clear();
                shown_ = false;
            }
        }
        if (!shown_ || touched.empty()) {
            touched.push_back({{}, !shown_});
            shown_ = true;
        }
        line_.push_back(c);
        touched.back().bytes = line_;
        ended_ = c == '\r' || lf || line_.size() >= MaxLine;
    }
    return touched;
}

void RxLineAssembler::clear() {
    line_.clear();
    shown_ = false;
}

std::string RxLineText(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '.';
    return text;
}

std::string RxLineHex(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 3);
    char b[4];
    for (const char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        hex += b;
    }
    return hex;
}

// ---- hex blocks ---------------------------------------------------------------

HexBlock ParseHexBlock(std::string_view text) {
    HexBlock block;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'F')) {
            block.result = HexBlock::Result::BadCharacter;
            block.position = i;
            return block;
        }
    }
    int digits = 0;
    unsigned value = 0;
    auto finish = [&] {
        if (digits > 0) block.bytes.push_back(static_cast<std::uint8_t>(value));
        digits = 0;
        value = 0;
    };
    for (const char c : text) {
        if (c == ' ') {
            finish();
            continue;
        }
        if (digits == 2) finish();
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
        ++digits;
    }
    finish();
    if (block.bytes.empty())
        block.result = HexBlock::Result::Empty;
    else if (block.bytes.size() > HexBlockMaxBytes)
        block.result = HexBlock::Result::TooLong;
    else
        block.result = HexBlock::Result::Ok;
    return block;
}

// ---- the window ---------------------------------------------------------------

namespace {

constexpr win::DWORD PurgeAll =
    win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR | win::PURGE_RXCLEAR;
constexpr win::DWORD ReaderChunk = 4096;
constexpr auto ReaderPace = std::chrono::milliseconds(500);
// The count of waiting bytes a serial port reports stops at 4095 on Linux
// (its line buffer less one), whatever is queued behind it, and the kernel
// moves the next part into view only after a read. So a pass reads until the
// count comes back 0; after a count at that ceiling it waits this long for
// the next part before it takes the 0 as the end.
constexpr win::DWORD ReaderCountCeiling = 4095;
constexpr unsigned ReaderSettleMs = 20;
// A pass hands over at most this much, so a line faster than the window can
// follow still has its lines shown every pass (some 1.3 Mbaud at the 500 ms
// pace; the kernel holds about as much).
constexpr std::size_t ReaderPassLimit = 64 * 1024;

// Device bytes are GB18030 (the shared rule); they become text only here.
QString fromDevice(const std::string& bytes) {
    return Gb18030ToText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string toDevice(const QString& text) {
    const QByteArray b = TextToGb18030(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Puts the lines a pass touched into a memo in one edit: the first replaces
// the last line when it is the open line going on (or the memo is empty),
// every other one is a new last line. One edit is laid out and repainted
// once, however many lines it holds; the memo's line cap trims its top.
template <typename Form>
void showLines(QPlainTextEdit* memo, const std::vector<RxLineUpdate>& lines, Form form) {
    if (lines.empty()) return;
    // The view follows the newest line, as a terminal does, unless the user
    // has scrolled back to read: then what they read stays where it is.
    QScrollBar* bar = memo->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    QTextCursor c(memo->document());
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    QString text;
    std::size_t i = 0;
    if (!lines.front().newLine || memo->document()->characterCount() <= 1) {
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        text = form(lines.front().bytes);
        i = 1;
    }
    for (; i < lines.size(); ++i) {
        text += QChar('\n'); // a new block
        text += form(lines[i].bytes);
    }
    c.insertText(text);
    c.endEditBlock();
    if (follow) bar->setValue(bar->maximum());
}

QPlainTextEdit* makeMemo(QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

} // namespace

TTerminal::TTerminal(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Terminal");
    setWindowTitle("Terminal");
    resize(640, 480);

    Memo1 = makeMemo(this, "Memo1");
    Memo1->installEventFilter(this);
    Memo2 = makeMemo(this, "Memo2");
    Memo2->setReadOnly(true);
    Memo2->setMaximumBlockCount(10000);
    Memo3 = makeMemo(this, "Memo3");
    Memo3->setReadOnly(true);
    Memo3->setMaximumBlockCount(10000);

    CurrCfg = new QLineEdit(this);
    CurrCfg->setObjectName("CurrCfg");
    CurrCfg->setReadOnly(true);
    ClearBtn = new QPushButton("清除", this);
    ClearBtn->setObjectName("ClearBtn");
    EndBtn = new QPushButton("返回", this);
    EndBtn->setObjectName("EndBtn");
    Send0D0A = new QRadioButton("行尾填加换行符", this);
    Send0D0A->setObjectName("Send0D0A");
    Send0D0A->setChecked(true);
    Send0D = new QRadioButton("不加换行符", this);
    Send0D->setObjectName("Send0D");

    HexEditLabel = new QLabel("HexEditBlock:", this);
    HexEditLabel->setObjectName("HexEditLabel");
    HexEditBox = new QLineEdit(this);
    HexEditBox->setObjectName("HexEditBox");
    HexEditBox->setMaxLength(HexBlockMaxChars);
    SendBlockButton = new QPushButton("SendBlock", this);
    SendBlockButton->setObjectName("SendBlockButton");

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("CurrentConfig:", this));
    right->addWidget(CurrCfg);
    right->addWidget(ClearBtn);
    right->addWidget(EndBtn);
    right->addWidget(Send0D0A);
    right->addWidget(Send0D);
    right->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(Memo1, 1);
    top->addLayout(right);
    auto* strip = new QHBoxLayout;
    strip->addWidget(HexEditLabel);
    // The hex box takes whatever room the strip has: a width worked out from
    // the window's own would ask the layout for more than it holds, and the
    // window would widen itself again on every resize.
    strip->addWidget(HexEditBox, 1);
    strip->addWidget(SendBlockButton);
    auto* bottom = new QSplitter(Qt::Horizontal, this);
    bottom->addWidget(Memo3);
    bottom->addWidget(Memo2);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(strip);
    outer->addWidget(bottom, 1);

    connect(ClearBtn, &QPushButton::clicked, this, &TTerminal::ClearBtnClick);
    connect(EndBtn, &QPushButton::clicked, this, &TTerminal::EndBtnClick);
    connect(SendBlockButton, &QPushButton::clicked, this, &TTerminal::SendBlockButtonClick);
}

TTerminal::~TTerminal() {
    if (running_) {
        stopReader();
        closePort();
    } else if (reader_.joinable()) {
        reader_.join();
    }
    if (Terminal == this) Terminal = nullptr;
}

bool TTerminal::OpenSerial(const std::string& portName, const std::string& settings) {
    const std::string device = "\\\\.\\" + portName;
    const win::HANDLE h = CommCreateFile(device.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, 0, 0);
    if (h == win::INVALID_HANDLE_VALUE || h == 0) {
        ShowPortInUse();
        return false;
    }
    win::COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 3000;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = 3000;
    CommSetCommTimeouts(h, &timeouts);
    win::DCB dcb;
    CommGetCommState(h, &dcb);
    dcb.fRtsControl = win::RTS_CONTROL_ENABLE;
    if (!CommBuildCommDCB(settings.c_str(), &dcb)) {
        channelHost().showStatus("BuildCommDCB()", 1);
        CommCloseHandle(h);
        return false;
    }
    if (!CommSetCommState(h, &dcb)) {
        channelHost().showStatus("SetCommState() 错误!", 1);
        CommCloseHandle(h);
        return false;
    }
    CommPurgeComm(h, PurgeAll);
    // The engineer now owns the line and sees everything it carries: no
    // answer is owed to a request any more.
    CommForgetOwed();
    CurrCfg->setText(QString::fromStdString(portName + ": " + settings));
    port_ = h;
    show();
    FormShow();
    return true;
}

void TTerminal::OpenNetwork(win::HANDLE socket) {
    CurrCfg->setText("TCP/IP方式");
    // As on the serial port: the engineer owns the line from now on.
    CommForgetOwed();
    port_ = socket;
    NetLinkHeld = 1;
    show();
    FormShow();
}

void TTerminal::FormShow() {
    if (running_ || port_ == 0) return;
    if (reader_.joinable()) reader_.join();
    running_ = true;
    readerAlive_ = true;
    reader_ = std::thread(TerminalReadThread, this);
    CommEscapeCommFunction(port_, win::SETDTR);
}

void TerminalReadThread(TTerminal* t) {
    const win::HANDLE port = t->port_;
    if (CommSetCommMask(port, win::EV_RXCHAR)) {
        std::vector<char> buffer(ReaderChunk);
        while (t->running_) {
            // One pass: everything the port holds, read in the order it came.
            std::string chunk;
            bool atCeiling = false;
            while (t->running_ && chunk.size() < ReaderPassLimit) {
                win::DWORD errors = 0;
                win::COMSTAT stat;
                if (!CommClearCommError(port, &errors, &stat)) break;
                if (stat.cbInQue == 0) {
                    if (!atCeiling || !CommWaitForInput(port, ReaderSettleMs)) break;
                    atCeiling = false;
                    continue;
                }
                atCeiling = stat.cbInQue >= ReaderCountCeiling;
                win::DWORD got = 0;
                const win::DWORD want = std::min(stat.cbInQue, ReaderChunk);
                if (!CommReadFile(port, buffer.data(), want, &got, nullptr) || got == 0) break;
                chunk.append(buffer.data(), got);
            }
            // The window's thread assembles and shows the lines, once a pass.
            if (!chunk.empty())
                QMetaObject::invokeMethod(
                    t, [t, chunk = std::move(chunk)] { t->received(chunk); }, Qt::QueuedConnection);
            std::unique_lock lock(t->wakeMutex_);
            t->wake_.wait_for(lock, ReaderPace, [t] { return !t->running_; });
        }
    }
    {
        std::lock_guard lock(t->wakeMutex_);
        t->readerAlive_ = false;
    }
    t->wake_.notify_all();
}

void TTerminal::received(const std::string& bytes) {
    ShowRxLine(assembler_.feed(bytes));
}

void TTerminal::ShowRxLine(const std::vector<RxLineUpdate>& lines) {
    showLines(Memo3, lines, [](const std::string& bytes) { return fromDevice(RxLineText(bytes)); });
    showLines(Memo2, lines, [](const std::string& bytes) { return QString::fromLatin1(RxLineHex(bytes)); });
}

void TTerminal::stopReader() {
    {
        std::lock_guard lock(wakeMutex_);
        running_ = false;
    }
    wake_.notify_all();
    CommSetCommMask(port_, 0);
    // Keep the window live while the reader finishes its pass.
    while (true) {
        {
            std::unique_lock lock(wakeMutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !readerAlive_; })) break;
        }
        if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
    }
    if (reader_.joinable()) reader_.join();
}

void TTerminal::closePort() {
    if (port_ == 0) return;
    CommEscapeCommFunction(port_, win::CLRDTR);
    CommPurgeComm(port_, PurgeAll);
    // On the network link this leaves the socket open.
    CommCloseHandle(port_);
    port_ = 0;
    NetLinkHeld = 0;
}

void TTerminal::EndBtnClick() {
    if (!running_) return;
    stopReader();
    closePort();
    close();
}

bool TTerminal::FormClose() {
    return !running_;
}

void TTerminal::closeEvent(QCloseEvent* event) {
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TTerminal::ClearBtnClick() {
    Memo1->clear();
    Memo2->clear();
    Memo3->clear();
    assembler_.clear();
}

bool TTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) Memo1KeyPress(toDevice(text));
    }
    return QWidget::eventFilter(watched, event);
}

void TTerminal::Memo1KeyPress(const std::string& typed) {
    if (port_ == 0 || typed.empty()) return;
    std::string out = typed;
    if (typed == "\r" && Send0D0A->isChecked()) out += '\n';
    win::DWORD written = 0;
    if (!CommWriteFile(port_, out.data(), static_cast<win::DWORD>(out.size()), &written, nullptr)) {
        win::DWORD errors = 0;
        win::COMSTAT stat;
        if (CommClearCommError(port_, &errors, &stat) && errors != 0)
            Memo1->appendPlainText(QString::asprintf("<CE-%u>", static_cast<unsigned>(errors)));
    }
}

void TTerminal::SendBlockButtonClick() {
    const HexBlock block = ParseHexBlock(HexEditBox->text().toStdString());
    switch (block.result) {
    case HexBlock::Result::Empty:
        return;
    case HexBlock::Result::BadCharacter:
        MessageBox("发送串中有非数字字符！", "HexEditBlock输入错误", ui::MB_OK | ui::MB_ICONERROR);
        return;
    case HexBlock::Result::TooLong:
        MessageBox("发送串超过150个字节！", "HexEditBlock输入错误", ui::MB_OK | ui::MB_ICONERROR);
        return;
    case HexBlock::Result::Ok:
        break;
    }
    const std::string bytes(block.bytes.begin(), block.bytes.end());
    const std::string hex = RxLineHex(bytes);
    if (MessageBox(hex, "发送字符串", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) return;
    if (port_ == 0) return;
    if (block.bytes.size() >= 2) Memo1->appendPlainText(QString::fromLatin1(hex));
    win::DWORD written = 0;
    CommWriteFile(port_, bytes.data(), static_cast<win::DWORD>(bytes.size()), &written, nullptr);
}

// ---- opening and shut-down -------------------------------------------------------

TTerminal& TerminalForm() {
    if (!Terminal) Terminal = new TTerminal;
    return *Terminal;
}

void TerminalBtnClick(const std::string& portName, const std::string& settings) {
    TTerminal& t = TerminalForm();
    if (t.Holds()) {
        // Already open: one terminal per port, so just bring it forward.
        t.show();
        t.raise();
        t.activateWindow();
        return;
    }
    switch (RouteChannel(ChannelUser::Terminal)) {
    case ChannelRoute::Network:
        t.OpenNetwork(channelHost().commHandle());
        return;
    case ChannelRoute::Serial:
        t.OpenSerial(portName, settings);
        return;
    default:
        return; // refused, with the port box
    }
}

void TerminalBtnClick(TMainForm& main) {
    TerminalBtnClick(main.CommPortBox->currentText().toStdString(),
                     main.CurrCfg->currentText().toStdString());
}

bool TerminalHoldsChannel() {
    return Terminal && Terminal->Holds();
}

void TerminalShutdown() {
    if (Terminal && Terminal->Running()) Terminal->EndBtnClick();
}
