#include "comm/Commview1.h"

#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

CommViewBlock CommViewSent;
CommViewBlock CommViewReceived;
TCommView* CommView = nullptr;

namespace {
constexpr std::size_t kBytesPerLine = 16;
// A long polling loop logs for hours inside one bracket; past this many lines
// the oldest go, so the monitor cannot eat the machine's memory.
constexpr int kMaxMemoLines = 100000;
// Frames are drawn at most this often while traffic flows: laying out and
// painting the memos for every frame cost several times the exchange itself.
constexpr int kDrawIntervalMs = 100;
const char* const kSaveFilter = "log (*.log);;txt (*.txt)";
const char* const kDefaultSaveName = "Trace1.log";
} // namespace

std::string CommViewDumpLine(const std::uint8_t* bytes, std::size_t count) {
    if (count > kBytesPerLine) count = kBytesPerLine;
    std::string line;
    line.reserve(kBytesPerLine * 3 + count);
    for (std::size_t i = 0; i < kBytesPerLine; ++i) {
        if (i < count) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(bytes[i]));
            line += hex;
        } else {
            line += "   ";
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        line += (b < 0x20 || b > 0x7F) ? '.' : static_cast<char>(b);
    }
    return line;
}

std::vector<std::string> CommViewDumpLines(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::string> lines;
    if (!bytes) return lines;
    for (std::size_t at = 0; at < count; at += kBytesPerLine)
        lines.push_back(CommViewDumpLine(bytes + at, std::min(kBytesPerLine, count - at)));
    return lines;
}

TCommView::TCommView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("CommView");
    setWindowTitle("CommView");
    resize(640, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QToolBar(this);
    bar->setObjectName("ToolBar1");
    auto makeButton = [&](const char* name, const char* text) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(text));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    ClearButton = makeButton("ClearButton", "清除窗口内容");
    SendStrSaveBtn = makeButton("SendStrSaveBtn", "发送窗口存盘");
    RecvStrSaveBtn = makeButton("RecvStrSaveBtn", "接收窗口存盘");
    CheckBox1 = new QCheckBox(QString::fromUtf8("允许更新"), bar);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    bar->addWidget(CheckBox1);
    CheckBox2 = new QCheckBox("Spy", bar);
    CheckBox2->setObjectName("CheckBox2");
    bar->addWidget(CheckBox2);
    layout->addWidget(bar);

    auto makeMemo = [&](QWidget* panel, const char* labelName, const char* labelText, const char* memoName,
                        QLabel*& label, QPlainTextEdit*& memo) {
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(QString::fromUtf8(labelText), panel);
        label->setObjectName(labelName);
        memo = new QPlainTextEdit(panel);
        memo->setObjectName(memoName);
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setMaximumBlockCount(kMaxMemoLines);
        QFont mono("Monospace");
        mono.setStyleHint(QFont::TypeWriter);
        memo->setFont(mono);
        v->addWidget(label);
        v->addWidget(memo);
    };
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("Splitter1");
    auto* upper = new QWidget(splitter);
    upper->setObjectName("Panel1");
    makeMemo(upper, "Label1", "发送:", "Memo1", Label1, Memo1);
    auto* lower = new QWidget(splitter);
    lower->setObjectName("Panel2");
    makeMemo(lower, "Label2", "接收:", "Memo2", Label2, Memo2);
    splitter->addWidget(upper);
    splitter->addWidget(lower);
    layout->addWidget(splitter, 1);

    drawTimer_ = new QTimer(this);
    drawTimer_->setSingleShot(true);
    drawTimer_->setInterval(kDrawIntervalMs);
    connect(drawTimer_, &QTimer::timeout, this, [this] { flushDrawing(); });

    connect(ClearButton, &QToolButton::clicked, this, [this] { ClearButtonClick(); });
    connect(SendStrSaveBtn, &QToolButton::clicked, this, [this] { SendStrSaveBtnClick(SendStrSaveBtn); });
    connect(RecvStrSaveBtn, &QToolButton::clicked, this, [this] { SendStrSaveBtnClick(RecvStrSaveBtn); });
}

TCommView::~TCommView() {
    if (CommView == this) CommView = nullptr;
}

void TCommView::FormShow(QObject* Sender) {
    QLabel* label;
    QPlainTextEdit* memo;
    const CommViewBlock* block;
    const char* caption;
    if (Sender == Memo1) {
        label = Label1, memo = Memo1, block = &CommViewSent, caption = "发送:";
    } else if (Sender == Memo2) {
        label = Label2, memo = Memo2, block = &CommViewReceived, caption = "接收:";
    } else {
        return; // shown by the window system: nothing to dump
    }
    // Copy what to dump first: the dispatch below may hand over newer blocks.
    const std::uint32_t length = block->Length;
    const std::vector<std::string> lines = CommViewDumpLines(block->Bytes, length);
    label->setText(QString::fromUtf8(caption) + QString::number(length) + QString::fromUtf8("字节"));
    ProcessMessages();
    appendLines(memo, lines);
}

void TCommView::appendLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!drawTimer_->isActive()) {
        // The first frame of a batch: whether each memo showed its end is
        // known only before the lines go in.
        auto atEnd = [](const QPlainTextEdit* m) {
            const QScrollBar* bar = m->verticalScrollBar();
            return bar->value() >= bar->maximum();
        };
        followEnd1_ = atEnd(Memo1);
        followEnd2_ = atEnd(Memo2);
        startValue1_ = Memo1->verticalScrollBar()->value();
        startValue2_ = Memo2->verticalScrollBar()->value();
        // No painting until the flush: the text goes into the memos now, and
        // is drawn once for all the frames that come in meanwhile.
        setUpdatesEnabled(false);
        drawTimer_->start();
    }
    QString text;
    for (const auto& line : lines) {
        text += QChar('\n'); // each line is a new block
        text += QLatin1String(line.data(), static_cast<qsizetype>(line.size()));
    }
    QTextCursor c(memo->document());
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    // An empty memo's one empty block takes the first line.
    if (memo->document()->isEmpty()) text.remove(0, 1);
    // The memo would lay out each new line at once (to size its scroll bar
    // and repaint the line); it hears of the new lines at the flush instead.
    QAbstractTextDocumentLayout* layout = memo->document()->documentLayout();
    const bool wasBlocked = layout->blockSignals(true);
    c.insertText(text);
    c.endEditBlock();
    layout->blockSignals(wasBlocked);
}

void TCommView::flushDrawing() {
    drawTimer_->stop();
    // A memo the user scrolled while the batch went in stays where he put it.
    const bool follow1 = followEnd1_ && Memo1->verticalScrollBar()->value() == startValue1_;
    const bool follow2 = followEnd2_ && Memo2->verticalScrollBar()->value() == startValue2_;
    for (QPlainTextEdit* memo : {Memo1, Memo2}) {
        // What the memo did not hear while lines went in: its size (for the
        // scroll bar) and that it is to be drawn anew.
        auto* layout = qobject_cast<QPlainTextDocumentLayout*>(memo->document()->documentLayout());
        if (!layout) continue;
        emit layout->documentSizeChanged(layout->documentSize());
        layout->requestUpdate();
    }
    if (follow1) Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    if (follow2) Memo2->verticalScrollBar()->setValue(Memo2->verticalScrollBar()->maximum());
    setUpdatesEnabled(true); // repaints what changed meanwhile
}

void TCommView::ClearButtonClick() {
    Memo1->clear();
    Memo2->clear();
}

std::vector<std::string> TCommView::MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QTextDocument* doc = memo->document();
    if (doc->isEmpty()) return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

void TCommView::SendStrSaveBtnClick(QObject* Sender) {
    const QPlainTextEdit* memo = Sender == SendStrSaveBtn ? Memo1 : Memo2;
    std::string path = kDefaultSaveName;
    if (!ui::dialogs().saveFileName("", kSaveFilter, path) || path.empty()) return;
    QString name = QString::fromStdString(path);
    if (QFileInfo(name).suffix().isEmpty()) name += ".log";

    std::string bytes;
    for (const auto& line : MemoLines(memo)) {
        bytes += line;
        bytes += "\r\n";
    }
    // Written whole or not at all: a full disk never leaves a cut log in
    // place of an earlier one.
    files::ShowFileFailure(files::WriteFileWhole(name.toStdString(), bytes));
}

void TCommView::Log(std::uint32_t length, const std::uint8_t* bytes, char direction) {
    if (!bytes) length = 0;
    pending_.push_back(
        Block{QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length)), direction});
    // The dump dispatches events, and a dispatched event may log again: such
    // a nested call only queues its block, so blocks are shown in call order.
    if (draining_) return;
    draining_ = true;
    while (!pending_.empty()) {
        Block block = std::move(pending_.front());
        pending_.pop_front();
        handle(block);
    }
    draining_ = false;
}

void TCommView::handle(const Block& block) {
    if (!isVisible() || !CheckBox1->isChecked()) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(block.bytes.constData());
    const auto length = static_cast<std::uint32_t>(block.bytes.size());
    switch (block.direction) {
    case 'W':
        CommViewSent = {length, data};
        FormShow(Memo1);
        CommViewSent.Bytes = nullptr;
        break;
    case 'R':
        CommViewReceived = {length, data};
        FormShow(Memo2);
        CommViewReceived.Bytes = nullptr;
        break;
    case 'C':
        CommViewReceived.Length = 0;
        Memo1->clear();
        Memo2->clear();
        break;
    default:
        break;
    }
}

void CommViewFeed(std::uint32_t length, const std::uint8_t* bytes, char direction) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (IsUiThread()) {
        if (CommView) CommView->Log(length, bytes, direction);
        return;
    }
    // Off the user-interface thread: copy now (the caller's buffer is reused
    // at once) and let the user-interface thread dump it; posted calls to one
    // receiver run in the order they were posted.
    QByteArray copy = bytes ? QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length))
                            : QByteArray();
    QMetaObject::invokeMethod(
        app,
        [copy, direction] {
            if (CommView)
                CommView->Log(static_cast<std::uint32_t>(copy.size()),
                              reinterpret_cast<const std::uint8_t*>(copy.constData()), direction);
        },
        Qt::QueuedConnection);
}
