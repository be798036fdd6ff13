// The raw terminal on a pseudo-terminal peer and on the network link, driven
// offscreen through its real controls.
#include "app/DllTerminal.h"

#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/QDL3.h"
#include "platform/ui_hooks.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Keeps what the terminal reports on the status line.
class RecordingHost final : public ChannelHost {
public:
    // Registers itself as the channel host while it lives and unregisters on destruction, so
    // status reports during a test land in statuses.
    RecordingHost() { setChannelHost(this); }
    ~RecordingHost() override { setChannelHost(nullptr); }
    win::HANDLE commHandle() const override { return handle; }
    void setCommHandle(win::HANDLE h) override { handle = h; }
    bool modemLinked() const override { return false; }
    void setModemLinked(bool) override {}
    bool modemLinkChecked() const override { return false; }
    std::string telNo() const override { return {}; }
    void setModemControlsEnabled(bool) override {}
    void setHangUpEnabled(bool) override {}
    void showWaitPanel(const std::string&, bool) override {}
    // The kind is kept with the text; the refused-settings test expects kind 1.
    void showStatus(const std::string& text, int kind) override { statuses.push_back({text, kind}); }
    void netLinkLost() override {}

    win::HANDLE handle = 0;
    std::vector<std::pair<std::string, int>> statuses;
};

QStringList lines(QPlainTextEdit* memo) {
    QStringList out;
    // An empty QTextDocument still counts one character for its last block, so a count of 1 or
    // less yields an empty list, not one empty line.
    if (memo->document()->characterCount() <= 1) return out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

void typeKey(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    // Ends a running terminal before deleting it and clears the global pointer, so the next test
    // opens a fresh window.
    void TearDown() override {
        if (Terminal && Terminal->Running()) Terminal->EndBtnClick();
        delete Terminal;
        Terminal = nullptr;
    }
    // Opens the terminal on the pseudo-terminal's name at 9600 baud, no parity, 8 data bits and 1
    // stop bit, and expects it shown and running.
    TTerminal& openOnPty() {
        TerminalBtnClick(pty.comName(), "9600,N,8,1");
        EXPECT_TRUE(Terminal && Terminal->isVisible() && Terminal->Running());
        return *Terminal;
    }
    RecordingHost host;
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
};

TEST_F(TerminalTest, OpensOnThePortWithItsDescription) {
    TTerminal& t = openOnPty();
    EXPECT_EQ(t.windowTitle(), "Terminal");
    // The configuration label reads "<port>: <settings>".
    EXPECT_EQ(t.CurrCfg->text().toStdString(), pty.comName() + ": 9600,N,8,1");
    EXPECT_TRUE(pty.waitPortOpen(1000ms));
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(TerminalTest, TypedKeysGoOutAtOnceWithTheChosenLineEnd) {
    TTerminal& t = openOnPty();
    typeKey(t.Memo1, Qt::Key_A, "a");
    EXPECT_EQ(pty.readExactly(1, 1000ms), "a");
    // With Send0D unchecked, Return sends CR LF; once it is checked, the same key sends CR only.
    typeKey(t.Memo1, Qt::Key_Return, "\r");
    EXPECT_EQ(pty.readExactly(2, 1000ms), "\r\n");
    t.Send0D->setChecked(true);
    typeKey(t.Memo1, Qt::Key_Return, "\r");
    EXPECT_EQ(pty.readAvailable(1000ms), "\r");
    // What was typed stays in the typing memo.
    EXPECT_TRUE(t.Memo1->toPlainText().startsWith("a"));
}

TEST_F(TerminalTest, ReceivedBytesShowAsTextAndHexLines) {
    TTerminal& t = openOnPty();
    pty.write(std::string("AB\r\nCD"));
    ASSERT_TRUE(waitUntil([&] { return lines(t.Memo3).size() == 2 && lines(t.Memo3)[1] == "CD"; }))
        << lines(t.Memo3).join('|').toStdString();
    EXPECT_EQ(lines(t.Memo3), QStringList({"AB..", "CD"}));
    EXPECT_EQ(lines(t.Memo2), QStringList({"41 42 0D 0A ", "43 44 "}));

    // Clearing empties the received views, so the 100 byte write that follows starts its own
    // lines: 81 and 19.
    t.ClearBtn->click();
    EXPECT_TRUE(lines(t.Memo3).isEmpty());
    pty.write(std::string(100, 'z'));
    ASSERT_TRUE(waitUntil([&] { return lines(t.Memo3).size() == 2 && lines(t.Memo3)[1].size() == 19; }))
        << lines(t.Memo3).join('|').toStdString();
    EXPECT_EQ(lines(t.Memo3)[0], QString(81, 'z'));
    EXPECT_EQ(lines(t.Memo2)[1], QString("7A ").repeated(19));
}

// More than the kernel's count of waiting bytes shows (4095 on Linux) comes
// in one write: a pass reads on until nothing is waiting, and puts its lines
// into each memo in one edit.
TEST_F(TerminalTest, TheReceivedViewsFollowTheNewestLineUnlessScrolledBack) {
    TTerminal& t = openOnPty();
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    pty.write(many);
    ASSERT_TRUE(waitUntil([&] { return lines(t.Memo3).size() == 60; })) << lines(t.Memo3).size();
    for (QPlainTextEdit* memo : {t.Memo3, t.Memo2}) {
        const QScrollBar* bar = memo->verticalScrollBar();
        // A maximum above 0 makes sure the view really scrolls, so the check at the bottom has
        // meaning.
        EXPECT_GT(bar->maximum(), 0) << "more lines than the view holds";
        EXPECT_EQ(bar->value(), bar->maximum())
            << memo->objectName().toStdString() << " shows the newest line";
    }

    // Scrolled back to read: new lines do not pull the view away.
    t.Memo3->verticalScrollBar()->setValue(0);
    pty.write(std::string("more\r\n"));
    ASSERT_TRUE(waitUntil([&] { return lines(t.Memo3).size() == 61; }));
    EXPECT_EQ(t.Memo3->verticalScrollBar()->value(), 0);
    // Each view follows on its own: the hex view, not scrolled back, still shows the newest line.
    EXPECT_EQ(t.Memo2->verticalScrollBar()->value(), t.Memo2->verticalScrollBar()->maximum());
}

TEST_F(TerminalTest, ABlockWrittenAtOnceArrivesWholeInAtMostTwoPasses) {
    TTerminal& t = openOnPty();
    ASSERT_TRUE(pty.waitPortOpen(1000ms));
    std::string block;
    QStringList expected;
    // Every line is 62 bytes plus CR LF, 64 in all. Lines are added while the total stays within
    // 20000: 312 lines make 19968 bytes, and a 32 byte open tail fills the rest.
    for (int n = 0; block.size() + 64 <= 20000; ++n) {
        std::string line = QString::asprintf("%05d ", n).toStdString();
        while (line.size() < 62)
            line += static_cast<char>('a' + (n + line.size()) % 26);
        block += line + "\r\n";
        // In the text form, the CR LF at a line end shows as "..".
        expected << QString::fromStdString(line) + "..";
    }
    const std::string tail(20000 - block.size(), 'Z'); // an open last line
    block += tail;
    expected << QString::fromStdString(tail);
    ASSERT_EQ(block.size(), 20000u);

    // Counts contentsChanged on each document; the limit of two checks that lines are put in one
    // edit per pass.
    int textEdits = 0, hexEdits = 0;
    QObject::connect(t.Memo3->document(), &QTextDocument::contentsChanged, [&] { ++textEdits; });
    QObject::connect(t.Memo2->document(), &QTextDocument::contentsChanged, [&] { ++hexEdits; });
    ASSERT_TRUE(pty.write(block));
    ASSERT_TRUE(waitUntil([&] {
        return lines(t.Memo3).size() == expected.size() && lines(t.Memo3).back() == expected.back();
    })) << lines(t.Memo3).size()
        << " lines";
    EXPECT_EQ(lines(t.Memo3), expected);
    const QStringList hex = lines(t.Memo2);
    ASSERT_EQ(hex.size(), expected.size());
    EXPECT_EQ(hex.front().toStdString(), RxLineHex(block.substr(0, 64)));
    EXPECT_EQ(hex.back().toStdString(), RxLineHex(tail));
    EXPECT_LE(textEdits, 2) << "one edit a pass, at most two passes";
    EXPECT_LE(hexEdits, 2);
}

TEST_F(TerminalTest, HexBlocks) {
    TTerminal& t = openOnPty();
    struct Case {
        const char* text;
        int answer;
        std::string sent;
        const char* box; // the error box expected instead of a confirmation
        const char* confirm = "";
    };
    const Case cases[] = {
        {"1 2 FF", ui::IDOK, std::string("\x01\x02\xFF", 3), nullptr, "01 02 FF "},
        {"0102", ui::IDOK, std::string("\x01\x02", 2), nullptr, "01 02 "},
        {"1 2 FF", ui::IDCANCEL, "", nullptr, "01 02 FF "},
        {"1g", ui::IDOK, "", "发送串中有非数字字符！"},
        {"ff", ui::IDOK, "", "发送串中有非数字字符！"},
        {"", ui::IDOK, "", nullptr},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        pty.drain();
        t.HexEditBox->setText(c.text);
        // A confirmation is answered only for non-empty text with no error expected; IDCANCEL
        // declines it, so nothing is written.
        if (c.box == nullptr && *c.text) dialogs.answerBox(c.answer);
        t.SendBlockButton->click();
        // When nothing should be sent, the wait is short, since it lasts its full length.
        EXPECT_EQ(pty.readAvailable(c.sent.empty() ? 100ms : 1000ms), c.sent) << c.text;
        if (c.box) {
            EXPECT_TRUE(dialogs.sawBox(c.box, std::string("HexEditBlock输入错误"))) << c.text;
        } else if (*c.text) {
            ASSERT_EQ(dialogs.boxes().size(), 1u) << c.text;
            EXPECT_EQ(dialogs.last().caption, "发送字符串");
            // The confirmation shows the bytes in hex form, such as "01 02 FF ".
            EXPECT_EQ(dialogs.last().text, c.confirm) << c.text << " (confirmation shows the bytes)";
        } else {
            EXPECT_EQ(dialogs.count(), 0u) << "an empty text does nothing";
        }
    }
    EXPECT_TRUE(t.Memo1->toPlainText().contains("01 02 FF")) << "a block is noted in the typing memo";
}

TEST_F(TerminalTest, ABlockOfMoreThan150BytesIsRefused) {
    TTerminal& t = openOnPty();
    // 151 pairs make 151 bytes: one error box, and nothing is written.
    t.HexEditBox->setText(QString("AB").repeated(151));
    t.SendBlockButton->click();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "HexEditBlock输入错误");
    EXPECT_EQ(pty.readAvailable(100ms), "");
}

TEST_F(TerminalTest, HoldsThePortAgainstDeviceOperations) {
    openOnPty();
    // A device operation opening the same port fails with the port box.
    EXPECT_EQ(OpenCommPort(pty.comName(), "9600,N,8,1", 0), win::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dialogs.sawBox("打开端口错误: 该端口不可用或正在被其它程序使用", std::string("端口错误")));
    EXPECT_TRUE(TerminalHoldsChannel());
}

TEST_F(TerminalTest, SecondClickBringsTheWindowForward) {
    TTerminal& t = openOnPty();
    const win::HANDLE port = t.Port();
    // A second open request finds the existing window: same pointer, same port handle, no dialog.
    TerminalBtnClick(pty.comName(), "9600,N,8,1");
    EXPECT_EQ(Terminal, &t);
    EXPECT_EQ(t.Port(), port);
    EXPECT_EQ(dialogs.count(), 0u) << "the port is not opened a second time";
}

TEST_F(TerminalTest, CloseBoxRefusedWhileReaderRunsAndEndClosesPromptly) {
    TTerminal& t = openOnPty();
    ASSERT_TRUE(pty.waitPortOpen(1000ms));
    // While the reader runs, close() leaves the window visible and running.
    t.close();
    EXPECT_TRUE(t.isVisible());
    EXPECT_TRUE(t.Running());

    // While the end waits for the reader it serves the window in slices of
    // 10 ms: a reader left to sleep out its 500 ms pace keeps it there for
    // some fifty, one woken at once for a few (counted, not timed: a slice
    // that a loaded machine makes longer is still one slice).
    int slices = 0;
    QTimer slice;
    // An interval of 0 makes the timer fire once for each turn of the event loop, so slices counts
    // the turns served while EndBtn waits.
    slice.setInterval(0);
    QObject::connect(&slice, &QTimer::timeout, [&] { ++slices; });
    slice.start();
    t.EndBtn->click();
    slice.stop();
    EXPECT_LT(slices, 25) << "the reader was woken, not left to its pace";
    EXPECT_FALSE(t.isVisible());
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(TerminalHoldsChannel());
    EXPECT_TRUE(pty.waitPortClosed(1000ms));
    // The port is free again for device operations.
    const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    EXPECT_NE(h, win::INVALID_HANDLE_VALUE);
    CommCloseHandle(h);
}

TEST_F(TerminalTest, MissingPortShowsThePortBox) {
    // A port that does not exist shows the port box, and the window is left hidden without holding
    // the channel.
    TerminalBtnClick("COM16", "9600,N,8,1");
    EXPECT_TRUE(dialogs.sawBox("打开端口错误: 该端口不可用或正在被其它程序使用", std::string("端口错误")));
    EXPECT_FALSE(TerminalHoldsChannel());
    EXPECT_FALSE(Terminal->isVisible());
}

TEST_F(TerminalTest, RefusedSettingsNameTheCallAndClose) {
    // Parity 'X' is refused by BuildCommDCB: the status line names that call with kind 1, and the
    // port is closed again.
    TerminalBtnClick(pty.comName(), "9600,X,8,1");
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.back(), std::make_pair(std::string("BuildCommDCB()"), 1));
    EXPECT_FALSE(Terminal->isVisible());
    EXPECT_TRUE(pty.waitPortClosed(1000ms));
}

TEST_F(TerminalTest, ShutdownStopsTheReaderAndFreesThePort) {
    openOnPty();
    TerminalShutdown();
    EXPECT_FALSE(Terminal->Running());
    EXPECT_TRUE(pty.waitPortClosed(1000ms));
}

// ---- network link ----

class TerminalNetTest : public TerminalTest {
protected:
    // Sets NetFramed to 0 and connects a socket to the loopback peer, then waits for the peer to
    // accept. It stores the socket as the host's handle and sets NetConnected, so the terminal
    // uses the socket and not the pty.
    void SetUp() override {
        TerminalTest::SetUp();
        NetFramed = 0;
        socket = NetPortConnect(peer.address());
        ASSERT_NE(socket, win::INVALID_SOCKET);
        ASSERT_TRUE(peer.accept(2000ms));
        host.handle = socket;
        NetConnected = 1;
    }
    void TearDown() override {
        // The terminal ends first, then the link is dropped: NetConnected is cleared, the socket
        // closed, and NetFramed set back to 1.
        TerminalTest::TearDown();
        NetConnected = 0;
        NetPortClose(socket);
        NetFramed = 1;
    }
    zebtest::LoopbackPeer peer;
    win::SOCKET socket = win::INVALID_SOCKET;
};

TEST_F(TerminalNetTest, TalksThroughTheSocketAndLeavesItOpen) {
    // The pty name is passed, but the connected socket is used: the label reads the TCP/IP form
    // and Port() is the socket.
    TerminalBtnClick(pty.comName(), "9600,N,8,1");
    ASSERT_TRUE(Terminal && Terminal->Running());
    TTerminal& t = *Terminal;
    EXPECT_EQ(t.CurrCfg->text(), "TCP/IP方式");
    EXPECT_EQ(t.Port(), socket);

    typeKey(t.Memo1, Qt::Key_Return, "\r");
    EXPECT_EQ(peer.readExactly(2, 1000ms), "\r\n");
    peer.write("AB\r\nCD");
    ASSERT_TRUE(waitUntil([&] { return lines(t.Memo3).size() == 2 && lines(t.Memo3)[1] == "CD"; }));
    EXPECT_EQ(lines(t.Memo2), QStringList({"41 42 0D 0A ", "43 44 "}));

    t.EndBtn->click();
    EXPECT_FALSE(t.isVisible());
    // No EOF within 100 ms and a later write still arriving show that ending the terminal left the
    // socket open.
    EXPECT_FALSE(peer.waitEof(100ms)) << "the socket outlives the terminal";
    win::DWORD written = 0;
    EXPECT_TRUE(CommWriteFile(socket, "x", 1, &written, nullptr));
    EXPECT_EQ(peer.readExactly(1, 1000ms), "x");
}

// After a read that gave up on the link (its answer owed), the terminal's
// keys go out at once and in order, and every byte the device sends is
// shown: the terminal's plain write neither waits nor drops, whatever the
// line owes.
TEST_F(TerminalNetTest, KeysGoOutInOrderAndEveryByteIsShown) {
    {
        // Saves the wait hook and replaces it with one that waits a tenth as long (1000 ms becomes
        // 100), so the silent read gives up quickly. The hook is restored at once after the read.
        const auto wait = ui::hooks().waitForInput;
        ui::hooks().waitForInput = [](int fd, unsigned ms) { return ui::WaitForInputOn(fd, ms / 10); };
        // With the link connected, the port open returns the socket.
        const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
        ASSERT_EQ(h, socket);
        DVQDL3 qdl3;
        ASSERT_TRUE(qdl3.SetPort(h, 1));
        EXPECT_FALSE(qdl3.ReadQuantized()) << "the peer is silent";
        ui::hooks().waitForInput = wait;
        // The read that gave up leaves one owed answer in the ledger.
        ASSERT_EQ(CommOwedAnswers(), 1u);
        EXPECT_FALSE(peer.readAvailable(200ms).empty()) << "the read's request";
    }
    TerminalBtnClick(pty.comName(), "9600,N,8,1");
    ASSERT_TRUE(Terminal && Terminal->Running());
    TTerminal& t = *Terminal;
    // Whatever the line still owes, the terminal's write is plain.
    CommOweAnswer(socket, TextLineAnswer, 5000);
    t.Send0D->setChecked(true);

    // The device talks all the while: 120 bytes, a line every 50 ms.
    std::string sent;
    for (int i = 0; i < 12; ++i)
        sent += "line" + std::to_string(100 + i) + "\r\n";
    // The device thread writes the lines in 10 byte pieces, 50 ms apart, while the keys are typed.
    std::thread device([&] {
        for (std::size_t at = 0; at < sent.size(); at += 10) {
            peer.write(sent.substr(at, 10));
            std::this_thread::sleep_for(50ms);
        }
    });
    for (const char* key : {"a", "b", "c"}) {
        typeKey(t.Memo1, key[0] - 'a' + Qt::Key_A, key);
        // Waits 300 ms between keys; the predicate only checks the clock, so the window keeps
        // handling events while the device writes.
        const auto until = std::chrono::steady_clock::now() + 300ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    device.join();
    EXPECT_EQ(peer.readExactly(3, 2000ms), "abc") << "each key at once, in order";
    // The text view shows a line end as ".".
    QString expected = QString::fromStdString(sent);
    // The text view shows CR and LF as '.', so the joined lines must equal the whole stream with
    // those bytes replaced.
    expected.replace('\r', '.').replace('\n', '.');
    QString shown;
    waitUntil([&] {
        shown = lines(t.Memo3).join("");
        return shown.size() >= expected.size();
    });
    EXPECT_EQ(shown.toStdString(), expected.toStdString()) << "every byte the device sent is shown";
    EXPECT_EQ(CommOwedAnswers(), 1u) << "the terminal leaves the ledger alone";
    // Clears the ledger so later tests start with nothing owed.
    CommForgetOwed();
}

} // namespace

// The window keeps the size it was given, and the hex box takes the room of
// the strip: wider when the window is widened, never wider than the window.
TEST_F(TerminalTest, KeepsItsSizeAndTheHexBoxFollowsTheWindow) {
    TTerminal& t = openOnPty();
    const QSize start = t.size();
    // A growing window would have widened itself a few times by now.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(t.size(), start);
    EXPECT_LT(t.HexEditBox->width(), t.width());
    // The button's right edge lies at or past the box's right edge and within the window.
    EXPECT_GE(t.SendBlockButton->geometry().right(), t.HexEditBox->geometry().right());
    EXPECT_LE(t.SendBlockButton->geometry().right(), t.width());

    const int box = t.HexEditBox->width();
    t.resize(start.width() + 200, start.height());
    waitUntil([&] { return t.HexEditBox->width() > box; }, 1000ms);
    // Widening the window by 200 pixels widens the box by at least 150.
    EXPECT_GE(t.HexEditBox->width(), box + 150);
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(t.width(), start.width() + 200);
}
