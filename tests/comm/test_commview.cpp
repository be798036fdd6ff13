// The port monitor: dump lines, the shown/"允许更新" gate, clearing, saving,
// and blocks handed over from a worker thread.
#include "comm/Commview1.h"
#include "support/FileSizeLimit.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Builds n consecutive byte values starting at first; the sum is cast to uint8_t, so values past
// 0xFF wrap to 0x00. For example, bytesFrom(0x30, 3) gives 30 31 32.
std::vector<std::uint8_t> bytesFrom(std::uint8_t first, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

// One input buffer and the exact dump lines expected for it. An empty buffer expects no lines at
// all, not one blank line.
struct DumpCase {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;
};

// A dump line holds up to 16 bytes as two hex digits and a blank each, followed by the text
// column. A shorter last line pads its hex part so the text column stays in the same place for
// every line.
TEST(CommViewDump, LinesByteForByte) {
    // Padding for a 4-byte last line: the 12 missing byte slots take 3 characters each, so 12 × 3
    // = 36 blanks. The 3-byte and 5-byte cases below use 39 and 33 by the same count.
    const std::string blanks12(36, ' ');
    const std::vector<DumpCase> cases = {
        {bytesFrom(0x30, 20),
         {"30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?",
          "40 41 42 43 " + blanks12 + "@ABC"}},
        {{0x7E, 0x0D, 0x80}, {"7E 0D 80 " + std::string(39, ' ') + "~.."}},
        {{}, {}},
        {bytesFrom(0x41, 16), {"41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP"}},
        // Below 0x20 and above 0x7F are dots; 0x20 and 0x7F show as themselves.
        {{0x00, 0x1F, 0x20, 0x7F, 0xFF}, {"00 1F 20 7F FF " + std::string(33, ' ') + ".. \x7F."}},
        {bytesFrom(0x61, 32),
         {"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 abcdefghijklmnop",
          "71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F 80 qrstuvwxyz{|}~\x7F."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommViewDumpLines(c.bytes.data(), c.bytes.size()), c.lines);
    }
    // A null buffer gives no lines even with a nonzero count.
    EXPECT_TRUE(CommViewDumpLines(nullptr, 5).empty());
}

// Each test gets a fresh, shown monitor registered in the CommView global that CommViewLog writes
// into. TearDown deletes the window and then clears the global, so no later test reaches the
// deleted window through it.
class CommViewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        view = new TCommView;
        CommView = view;
        view->show();
    }
    void TearDown() override {
        delete view;
        CommView = nullptr;
    }
    // Memo1 holds the sent ('W') frames and Memo2 the received ('R') ones, read back one string
    // per text line.
    std::vector<std::string> memo1() const { return TCommView::MemoLines(view->Memo1); }
    std::vector<std::string> memo2() const { return TCommView::MemoLines(view->Memo2); }
    TCommView* view = nullptr;
};

TEST_F(CommViewWindow, StartsAsLaidOut) {
    // The gate, CheckBox1, starts ticked, so traffic is dumped from the first frame on; CheckBox2
    // starts unticked.
    EXPECT_EQ(view->windowTitle(), "CommView");
    EXPECT_TRUE(view->CheckBox1->isChecked());
    EXPECT_EQ(view->CheckBox1->text(), QString::fromUtf8("允许更新"));
    EXPECT_FALSE(view->CheckBox2->isChecked());
    EXPECT_EQ(view->Label1->text(), QString::fromUtf8("发送:"));
    EXPECT_EQ(view->Label2->text(), QString::fromUtf8("接收:"));
}

TEST_F(CommViewWindow, SentAndReceivedFramesAreDumped) {
    const auto w = bytesFrom(0x30, 20);
    // A 'W' frame goes to Memo1 and sets Label1 to that frame's byte count. Its 20 bytes give two
    // dump lines: 16 bytes, then 4.
    CommViewLog(static_cast<std::uint32_t>(w.size()), w.data(), 'W');
    EXPECT_EQ(view->Label1->text(), QString::fromUtf8("发送:20字节"));
    EXPECT_EQ(memo1(),
              (std::vector<std::string>{"30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?",
                                        "40 41 42 43 " + std::string(36, ' ') + "@ABC"}));
    const std::uint8_t r[] = {0x7E, 0x0D, 0x80};
    CommViewLog(3, r, 'R');
    EXPECT_EQ(view->Label2->text(), QString::fromUtf8("接收:3字节"));
    EXPECT_EQ(memo2(), (std::vector<std::string>{"7E 0D 80 " + std::string(39, ' ') + "~.."}));
    // An 'R' frame writes only Memo2 and Label2.
    EXPECT_EQ(memo1().size(), 2u) << "a received frame leaves the sent memo alone";

    // Frames accumulate until cleared: 2 + 1 lines for 20 and 5 bytes.
    CommViewLog(5, w.data(), 'W');
    // The 2 earlier lines plus 1 line for the 5-byte frame make 3. The label shows only the newest
    // frame's size, not a running total.
    EXPECT_EQ(memo1().size(), 3u);
    EXPECT_EQ(view->Label1->text(), QString::fromUtf8("发送:5字节"));
    // Unknown direction: nothing.
    CommViewLog(3, r, 'X');
    // An unknown direction letter touches neither memo nor label.
    EXPECT_EQ(memo1().size(), 3u);
    EXPECT_EQ(memo2().size(), 1u);
}

// Both ways of closing the gate must drop every kind of call, the 'C' clear included: hiding the
// window in pass 0 and unticking CheckBox1 in pass 1. The labels must stay as they were too.
TEST_F(CommViewWindow, NothingIsAddedWhileHiddenOrUnticked) {
    const auto w = bytesFrom(0x30, 4);
    CommViewLog(4, w.data(), 'W');
    CommViewLog(4, w.data(), 'R');
    const auto label1 = view->Label1->text(), label2 = view->Label2->text();

    for (int mode = 0; mode < 2; ++mode) {
        if (mode == 0)
            view->hide();
        else
            view->CheckBox1->setChecked(false);
        // The temporary vector lives until the end of the full expression, so its data() stays
        // valid for the whole call.
        CommViewLog(20, bytesFrom(0x40, 20).data(), 'W');
        CommViewLog(3, w.data(), 'R');
        // With the gate open, 'C' empties both memos. Here it must be ignored, which is why each
        // memo still holds its single line afterwards.
        CommViewLog(0, nullptr, 'C');
        EXPECT_EQ(memo1().size(), 1u) << mode;
        EXPECT_EQ(memo2().size(), 1u) << mode;
        EXPECT_EQ(view->Label1->text(), label1) << mode;
        EXPECT_EQ(view->Label2->text(), label2) << mode;
        // Each pass ends by opening both ways again, so the next pass tests only its own way of
        // closing the gate.
        view->show();
        view->CheckBox1->setChecked(true);
    }
    // Ticked again: the traffic shows from then on.
    CommViewLog(4, w.data(), 'W');
    EXPECT_EQ(memo1().size(), 2u);
}

TEST_F(CommViewWindow, ClearByCallAndByButton) {
    const auto w = bytesFrom(0x30, 20);
    CommViewLog(20, w.data(), 'W');
    CommViewLog(20, w.data(), 'R');
    // A 'C' call with no bytes clears both memos at once.
    CommViewLog(0, nullptr, 'C');
    EXPECT_TRUE(memo1().empty());
    EXPECT_TRUE(memo2().empty());

    CommViewLog(20, w.data(), 'W');
    CommViewLog(20, w.data(), 'R');
    // The clear button empties both memos, the same as a 'C' call.
    view->ClearButton->click();
    EXPECT_TRUE(memo1().empty());
    EXPECT_TRUE(memo2().empty());
}

TEST_F(CommViewWindow, SaveWritesTheMemoLines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Scripted dialogs answer the save dialogs in place of the user and record each dialog and
    // message box shown.
    zebtest::ScriptedDialogs dialogs;
    const auto w = bytesFrom(0x30, 20);
    const std::uint8_t r[] = {0x7E, 0x0D, 0x80};
    CommViewLog(20, w.data(), 'W');
    CommViewLog(20, w.data(), 'R');
    CommViewLog(3, r, 'R');

    const std::string received = dir.filePath("recv.txt").toStdString();
    // The next save dialog is answered with this path.
    dialogs.answerFile(received);
    view->RecvStrSaveBtn->click();
    ASSERT_EQ(dialogs.count(zebtest::DialogCall::Kind::SaveFile), 1u);
    // The save dialog's filter offers both .log and .txt.
    EXPECT_NE(dialogs.last().filter.find("*.log"), std::string::npos);
    EXPECT_NE(dialogs.last().filter.find("*.txt"), std::string::npos);
    QFile f(QString::fromStdString(received));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::string expected;
    // Each memo line is written in order, ending in CR LF. The received memo holds 2 + 1 = 3 lines
    // here.
    for (const auto& line : memo2())
        expected += line + "\r\n";
    EXPECT_EQ(f.readAll().toStdString(), expected);
    EXPECT_EQ(memo2().size(), 3u);

    // The sent memo through its own button; a name without extension gets ".log".
    dialogs.answerFile(dir.filePath("sent").toStdString());
    view->SendStrSaveBtn->click();
    // The answer "sent" has no extension, so the file is written as sent.log.
    QFile s(dir.filePath("sent.log"));
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    // Two lines, each ending in "\r\n", split on '\n' into three parts; the last part is empty.
    EXPECT_EQ(s.readAll().split('\n').size(), 3); // two lines and the end

    // Cancelled: nothing written, the earlier file untouched.
    dialogs.cancelFile();
    view->RecvStrSaveBtn->click();
    // Only recv.txt and sent.log exist after the cancelled save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A folder that cannot be written: a box, and no stray file.
    dialogs.answerFile(dir.filePath("missing/x.log").toStdString());
    view->RecvStrSaveBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // Folders are counted too: the failed save made neither the missing folder nor any file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

// Frames are drawn in batches: once drawn, a memo that showed its end shows
// the newest line with its scroll bar sized to all lines, and a memo the user
// scrolled back stays where it was.
TEST_F(CommViewWindow, DrawnBatchesFollowTheEndUnlessScrolledBack) {
    // The window gets a fixed size, so a viewport can show only part of the hundreds of lines.
    view->resize(640, 480);
    const auto w = bytesFrom(0x30, 20);
    // 300 sent and 300 received 20-byte frames give two dump lines each.
    for (int i = 0; i < 300; ++i) {
        CommViewLog(20, w.data(), 'W');
        CommViewLog(20, w.data(), 'R');
    }
    EXPECT_EQ(memo1().size(), 600u) << "the text is there at once";
    auto* bar1 = view->Memo1->verticalScrollBar();
    auto* bar2 = view->Memo2->verticalScrollBar();
    // Takes the block number of the line drawn just above the viewport's bottom-left corner, which
    // is the last line shown. Blocks are numbered from 0, so 598 is next to the end of 600 lines.
    auto lastShown = [](QPlainTextEdit* memo) {
        return memo->cursorForPosition(QPoint(2, memo->viewport()->height() - 4)).blockNumber();
    };
    // On a loaded machine a batch may be drawn while the lines still come:
    // wait for the one that holds the last line.
    auto atEnd = [](QScrollBar* bar) { return bar->value() == bar->maximum(); };
    // The check is polled until a drawn batch shows the end of both memos with each scroll bar at
    // its maximum.
    ASSERT_TRUE(waitUntil([&] {
        return lastShown(view->Memo1) >= 598 && lastShown(view->Memo2) >= 298 && atEnd(bar1) && atEnd(bar2);
    })) << bar1->value()
        << " of " << bar1->maximum() << ", " << bar2->value() << " of " << bar2->maximum();

    bar2->setValue(0); // the user looks back at the first received frames
    // 100 more frame pairs raise the sent memo to 800 lines, so its last shown block must reach
    // 798. The received memo's maximum grows while its value stays at 0.
    for (int i = 0; i < 100; ++i) {
        CommViewLog(20, w.data(), 'W');
        CommViewLog(20, w.data(), 'R');
    }
    ASSERT_TRUE(waitUntil([&] {
        return lastShown(view->Memo1) >= 798 && atEnd(bar1) && bar2->maximum() > 700;
    })) << bar1->value()
        << " of " << bar1->maximum() << ", " << bar2->maximum();
    EXPECT_EQ(bar2->value(), 0);

    // Scrolled back while a batch goes in: the batch's end does not pull the
    // memo back down.
    bar2->setValue(bar2->maximum());
    // The received memo is at its end here, with this maximum.
    const int before = bar2->maximum();
    CommViewLog(20, w.data(), 'R');
    // The user scrolls back after the frame was logged but before its batch is drawn. The drawn
    // batch must keep the value at 10.
    bar2->setValue(10);
    ASSERT_TRUE(waitUntil([&] { return bar2->maximum() > before; }));
    EXPECT_EQ(bar2->value(), 10);
}

TEST_F(CommViewWindow, AFullDiskKeepsTheOldLogAndSaysSoInOneBox) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    zebtest::ScriptedDialogs dialogs;
    // About 43 KB of dump lines, past a 32 KiB limit and any write buffer.
    const auto r = bytesFrom(0x41, 200);
    // 50 frames of 200 bytes give 13 lines each (12 full lines and one of 8 bytes): 650 lines of
    // about 66 bytes with CR LF, roughly 43 KB.
    for (int i = 0; i < 50; ++i)
        CommViewLog(static_cast<std::uint32_t>(r.size()), r.data(), 'R');
    const std::string path = dir.filePath("Trace1.log").toStdString();
    {
        // The target path already holds an earlier log, which the failed save must leave as it
        // was.
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old log\r\n");
    }
    {
        // The limit object lives only inside this block, so the save runs under the 32 KiB cap and
        // the reads below do not.
        zebtest::FileSizeLimit limit(32 * 1024);
        dialogs.answerFile(path);
        view->RecvStrSaveBtn->click();
    }
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    // The single failure box names the path that could not be written.
    EXPECT_NE(dialogs.boxes()[0].text.find(path), std::string::npos) << dialogs.boxes()[0].text;
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "the old log\r\n");
    // Hidden files are counted too: the folder holds only the old log, so no partial temporary
    // file remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file";
}

TEST_F(CommViewWindow, WorkerThreadBlocksArriveInOrder) {
    std::thread worker([] {
        for (int i = 0; i < 100; ++i) {
            // Each frame's first byte is its index, so the hex column shows the order of arrival.
            std::uint8_t frame[3] = {static_cast<std::uint8_t>(i), 0x41, 0x42};
            CommViewLog(3, frame, 'W');
            frame[0] = 0xEE; // the caller's buffer is reused at once
        }
    });
    worker.join();
    // The check is polled until all 100 one-line frames have reached the memo.
    ASSERT_TRUE(waitUntil([&] { return memo1().size() == 100; }));
    const auto lines = memo1();
    for (int i = 0; i < 100; ++i) {
        char hex[4];
        // "%02X " takes three characters plus the terminator, which fits hex[4]. Each line must
        // start with its own index and not with 0xEE, so the frame was taken before its buffer was
        // overwritten.
        std::snprintf(hex, sizeof hex, "%02X ", i);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].substr(0, 3), hex) << i;
    }
    // The label shows the newest frame's 3 bytes.
    EXPECT_EQ(view->Label1->text(), QString::fromUtf8("发送:3字节"));
}

TEST_F(CommViewWindow, WorkerBlocksFollowTheGateWhenTheyArrive) {
    // The gate is closed before the worker logs.
    view->CheckBox1->setChecked(false);
    std::thread worker([] {
        const std::uint8_t frame[2] = {1, 2};
        CommViewLog(2, frame, 'R');
    });
    worker.join();
    // Two rounds of event processing let any handed-over block be delivered. The memo must still
    // be empty, because the gate is checked when the block arrives.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(memo2().empty());
}

} // namespace
