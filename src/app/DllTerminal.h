// The raw terminal: lets the engineer talk to a device by hand. Every key typed
// goes out at once, a line of hex bytes can be sent as a block, and what comes
// back is shown line by line as text and as hex. It runs on its own handle of
// the serial port, or on the socket while the network serial port is connected.
#pragma once

#include "platform/win.h"

#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QLabel;
class TMainForm;

// ---- received lines ------------------------------------------------------------

// One line of the received views after some bytes arrived: its bytes so far,
// and whether it is a new last line (else it replaces the open last line).
struct RxLineUpdate {
    std::string bytes;
    bool newLine = false;
};

// Splits received bytes into lines: a line ends after CR or LF or at 81 bytes;
// an LF right after a line end stays on that line, so CR LF is one line end.
class RxLineAssembler {
public:
    static constexpr std::size_t MaxLine = 81;

    // Feeds bytes; returns each line they touched, in order, with its bytes
    // after the last of them (the open line first when it went on).
    std::vector<RxLineUpdate> feed(std::string_view bytes);
    // "清除": the line starts empty and is shown anew.
    void clear();
    const std::string& line() const { return line_; }

private:
    std::string line_;
    bool ended_ = false; // the next byte (but an LF) starts a new line
    bool shown_ = false; // the open line already has its row in the views
};

// The text form of a line: each byte below 0x20 as ".".
std::string RxLineText(std::string_view bytes);
// The hex form of a line: each byte as "%02X ".
std::string RxLineHex(std::string_view bytes);

// ---- hex blocks ---------------------------------------------------------------

inline constexpr std::size_t HexBlockMaxBytes = 150;
inline constexpr int HexBlockMaxChars = 450;

struct HexBlock {
    enum class Result { Empty, Ok, BadCharacter, TooLong };
    Result result = Result::Empty;
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0; // BadCharacter: where the offending character is
};

// Parses "1 2 FF" or "0102": upper-case hex digits and blanks only; a byte is
// one or two digits, blanks separate bytes, and a third digit in a row starts
// the next byte. More than 150 bytes is TooLong, no bytes at all Empty.
HexBlock ParseHexBlock(std::string_view text);

// ---- the window ---------------------------------------------------------------

class TTerminal : public QWidget {
    Q_OBJECT
public:
    explicit TTerminal(QWidget* parent = nullptr);
    ~TTerminal() override;

    QPlainTextEdit* Memo1; // typing
    QPlainTextEdit* Memo2; // received lines as hex
    QPlainTextEdit* Memo3; // received lines as text
    QLineEdit* CurrCfg;
    QPushButton* ClearBtn;
    QPushButton* EndBtn;
    QRadioButton* Send0D0A;
    QRadioButton* Send0D;
    QLabel* HexEditLabel;
    QLineEdit* HexEditBox;
    QPushButton* SendBlockButton;

    // Opens the terminal's own handle on "COMn" with the settings text and
    // shows the window. False (after the box or status line saying why) when
    // the port cannot be opened or set up.
    bool OpenSerial(const std::string& portName, const std::string& settings);
    // Shows the window on the connected network link's socket.
    void OpenNetwork(win::HANDLE socket);

    // True from the opening of the port until "返回" has closed it.
    bool Holds() const { return port_ != 0; }
    // True while the reader is meant to run.
    bool Running() const { return running_.load(); }
    win::HANDLE Port() const { return port_; }

    void FormShow();
    // False: the window must stay open.
    bool FormClose();
    void EndBtnClick();
    void ClearBtnClick();
    // One typed character (the bytes it stands for).
    void Memo1KeyPress(const std::string& typed);
    void SendBlockButtonClick();
    // Shows the lines touched by received bytes.
    void ShowRxLine(const std::vector<RxLineUpdate>& lines);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void TerminalReadThread(TTerminal* terminal);
    void received(const std::string& bytes);
    void stopReader();
    void closePort();

    win::HANDLE port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> readerAlive_{false};
    std::thread reader_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    RxLineAssembler assembler_;
};

// The reader: collects what the port receives every 500 ms and hands it to
// the window's thread, until the running flag is cleared.
void TerminalReadThread(TTerminal* terminal);

// The one terminal window (made on first use, hidden until opened).
extern TTerminal* Terminal;
TTerminal& TerminalForm();

// The driver-library page's "Terminal" button: opens the port (or takes the
// connected socket) and shows the terminal; brings an open terminal forward.
void TerminalBtnClick(TMainForm& main);
// The same with the port name and settings text given directly.
void TerminalBtnClick(const std::string& portName, const std::string& settings);

// True while the terminal holds the channel (its port or the network link):
// the link controls leave the channel alone then.
bool TerminalHoldsChannel();
// Shut-down: ends the reader and closes the port as "返回" does.
void TerminalShutdown();
