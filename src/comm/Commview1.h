// The port monitor: a tool window that shows every frame sent and received as
// hex and text dump lines. Senders hand their bytes to CommViewLog (through
// the ui hook that InstallQtHooks sets to CommViewFeed).
#pragma once

#include <QByteArray>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;

// One dump line of at most 16 bytes: each position as "%02X " (three blanks
// past the last byte), then the bytes as characters, a byte below 0x20 or
// above 0x7F as ".".
std::string CommViewDumpLine(const std::uint8_t* bytes, std::size_t count);
// The dump lines of a whole frame, 16 bytes a line.
std::vector<std::string> CommViewDumpLines(const std::uint8_t* bytes, std::size_t count);

// The bytes last handed over; the address is only valid during the dump.
struct CommViewBlock {
    std::uint32_t Length = 0;
    const std::uint8_t* Bytes = nullptr;
};
extern CommViewBlock CommViewSent;
extern CommViewBlock CommViewReceived;

class TCommView : public QWidget {
    Q_OBJECT
public:
    explicit TCommView(QWidget* parent = nullptr);
    ~TCommView() override;

    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QToolButton* ClearButton = nullptr;    // "清除窗口内容"
    QToolButton* SendStrSaveBtn = nullptr; // "发送窗口存盘"
    QToolButton* RecvStrSaveBtn = nullptr; // "接收窗口存盘"
    QCheckBox* CheckBox1 = nullptr;        // "允许更新"
    QCheckBox* CheckBox2 = nullptr;        // "Spy"

    // The dump into Memo1 (Sender == Memo1) or Memo2 (Sender == Memo2) of the
    // block last handed over; any other sender does nothing.
    void FormShow(QObject* Sender);
    void ClearButtonClick();
    // Sender: SendStrSaveBtn saves Memo1, anything else Memo2.
    void SendStrSaveBtnClick(QObject* Sender);

    // Handles one block on the user-interface thread, in call order; the
    // shown/"允许更新" gate is tested here.
    void Log(std::uint32_t length, const std::uint8_t* bytes, char direction);

    // The lines of a memo (tests, saving).
    static std::vector<std::string> MemoLines(const QPlainTextEdit* memo);

private:
    struct Block {
        QByteArray bytes;
        char direction;
    };
    void handle(const Block& block);
    // Adds a frame's dump lines to a memo in one edit. The text is there at
    // once; drawing it (and following the end) waits for the flush timer.
    void appendLines(QPlainTextEdit* memo, const std::vector<std::string>& lines);
    void flushDrawing();
    std::deque<Block> pending_;
    bool draining_ = false;
    QTimer* drawTimer_ = nullptr;
    bool followEnd1_ = false, followEnd2_ = false; // the memo showed its last line
    int startValue1_ = 0, startValue2_ = 0;        // where its scroll bar stood then
};

// The global monitor window (created hidden by the program's start-up).
extern TCommView* CommView;

// The port monitor feed behind CommViewLog: on the user-interface thread the
// block is handled at once; from any other thread the bytes are copied and
// queued to the user-interface thread, keeping the order of the calls.
void CommViewFeed(std::uint32_t length, const std::uint8_t* bytes, char direction);
