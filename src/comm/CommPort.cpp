#include "comm/CommPort.h"

#include "comm/ChannelHost.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

const win::COMMTIMEOUTS CommTimeouts = {0, 1, 3000, 1, 3000};

namespace {

constexpr win::DWORD InputQueueBytes = 8192;
constexpr win::DWORD OutputQueueBytes = 2048;
constexpr win::WORD FlowLimit = 100;
constexpr int ReadChunk = 20;

constexpr win::DWORD CommandStepMs = 500;
constexpr int CommandSteps = 3;
constexpr win::DWORD DialStepMs = 8000;
constexpr int DialSteps = 5;
constexpr win::DWORD HangUpStepMs = 1000;
constexpr int HangUpCarrierSteps = 4;
constexpr int EscapeSteps = 10;
constexpr int HangUpSteps = 3;

const char* const ModemSetupCommands[] = {"+++AT&D2", "+++AT&C1", "+++AT&S0", "+++ATS0=0"};

// What the modem answered during one try. It keeps the first bytes of the
// answer only and never grows past its size, however much arrives. A modem
// that echoes its commands (most do, as they leave the factory) sends the line
// back before its answer: that echo is passed over, so the answer is seen
// whatever the command's length.
class AnswerCollector {
public:
    static constexpr std::size_t Capacity = 40;
    // Starts a try after `sent` went out.
    void start(const std::string& sent) {
        text_.clear();
        echo_ = sent;
        echoed_ = 0;
    }
    void append(const char* bytes, int n) {
        for (int i = 0; i < n; ++i) {
            if (echoed_ < echo_.size()) {
                if (bytes[i] == echo_[echoed_]) {
                    ++echoed_;
                    continue;
                }
                echoed_ = echo_.size(); // not an echo after all: the answer begins
            }
            if (text_.size() < Capacity) text_.push_back(bytes[i]);
        }
    }
    bool contains(const char* upper, const char* lower) const {
        return text_.find(upper) != std::string::npos || text_.find(lower) != std::string::npos;
    }

private:
    std::string text_;
    std::string echo_;
    std::size_t echoed_ = 0;
};

bool invalidHandle(win::HANDLE h) {
    return h == win::INVALID_HANDLE_VALUE || h == 0;
}

void purge(win::HANDLE h) {
    CommPurgeComm(h, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
}

void writeText(win::HANDLE h, const std::string& text) {
    PortWriteBytes(h, text.data(), static_cast<int>(text.size()));
}

// Reads what is waiting into the collector.
void collect(win::HANDLE h, AnswerCollector& answer) {
    char buffer[ReadChunk];
    const int n = PortReadWaiting(h, buffer, ReadChunk);
    answer.append(buffer, n);
}

// One step of a modem wait: collects the answer as it arrives and ends at once
// when it holds `upper` or `lower`; otherwise the step lasts its ms. The window
// stays live meanwhile.
bool answerWithin(win::HANDLE h, AnswerCollector& answer, unsigned ms, const char* upper, const char* lower) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    unsigned left = ms;
    for (;;) {
        const bool input = CommWaitForInput(h, left);
        collect(h, answer);
        if (answer.contains(upper, lower)) return true;
        if (!input) return false; // the whole step has passed
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (spent >= static_cast<long long>(ms)) return false;
        left = ms - static_cast<unsigned>(spent);
    }
}

void reportCommErrors(win::HANDLE h) {
    win::DWORD errors = 0;
    win::COMSTAT stat;
    if (CommClearCommError(h, &errors, &stat) && errors != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "<CE-%u>", static_cast<unsigned>(errors));
        win::OutputDebugString(text);
    }
}

// Fails the dial: box naming the number, status line, port closed.
win::HANDLE dialFailed(ChannelHost& host, win::HANDLE h, const std::string& number) {
    MessageBox("无法通过号码" + number + "进行远程连接！", "远程连接错误", ui::MB_OK);
    host.showStatus("连接MODEM失败！", 0);
    host.showWaitPanel("", false);
    CommCloseHandle(h);
    return win::INVALID_HANDLE_VALUE;
}

win::HANDLE dialOnOpen(ChannelHost& host, win::HANDLE h) {
    host.showWaitPanel("正在连接MODEM，请稍候...", true);
    ProcessMessages();
    const std::string number = host.telNo();
    // A number that is not a plain dial string would put other commands on
    // the line: nothing is sent for it.
    if (!IsDialNumber(number)) return dialFailed(host, h, number);
    for (const char* command : ModemSetupCommands)
        ModemSendCommand(h, command, 1);
    if (ModemDial(h, number, 1) != 0) return dialFailed(host, h, number);
    host.showStatus("连接MODEM成功！", 0);
    host.showWaitPanel("", false);
    // Recorded here so that the held line is hung up and closed by the
    // hang-up button and at shut-down, whoever opened the port.
    host.setCommHandle(h);
    host.setModemLinked(true);
    host.setHangUpEnabled(true);
    host.setModemControlsEnabled(false);
    return h;
}

} // namespace

void ShowPortInUse() {
    MessageBox(PortInUseText, PortErrorCaption, ui::MB_OK);
}

bool IsDialNumber(const std::string& number) {
    if (number.find_first_not_of(' ') == std::string::npos) return false;
    for (char c : number) {
        if (c >= '0' && c <= '9') continue;
        if (std::strchr(" -,*#WPTwpt!@", c) == nullptr || c == '\0') return false;
    }
    return true;
}

win::HANDLE OpenCommPort(const std::string& portName, const std::string& settings, win::DWORD flags) {
    ChannelHost& host = channelHost();
    if (host.modemLinked()) return host.commHandle();
    if (NetConnected && NetLinkHeld) {
        ShowPortInUse();
        return win::INVALID_HANDLE_VALUE;
    }

    const std::string device = "\\\\.\\" + portName;
    const win::HANDLE h = CommCreateFile(device.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, flags, 0);
    if (h == win::INVALID_HANDLE_VALUE) {
        ShowPortInUse();
        return win::INVALID_HANDLE_VALUE;
    }
    CommSetCommMask(h, win::EV_RXCHAR);
    bool ok = CommSetupComm(h, InputQueueBytes, OutputQueueBytes) != win::FALSE;

    win::DCB dcb;
    CommGetCommState(h, &dcb);
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = win::DTR_CONTROL_ENABLE;
    dcb.fRtsControl = win::RTS_CONTROL_ENABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = FlowLimit;
    dcb.XoffLim = FlowLimit;
    dcb.fBinary = 1;
    ok = ok && CommBuildCommDCB(settings.c_str(), &dcb) && CommSetCommState(h, &dcb) &&
         CommSetCommTimeouts(h, &CommTimeouts);
    if (!ok) {
        MessageBox("设置端口错误，请确认设置参数是否正确，否则该端口可能已损坏或不是标准异步串行口",
                   PortErrorCaption, ui::MB_OK);
        CommCloseHandle(h);
        return win::INVALID_HANDLE_VALUE;
    }
    if (host.modemLinkChecked()) return dialOnOpen(host, h);
    return h;
}

int ModemSendCommand(win::HANDLE h, const std::string& command, int tries) {
    if (command.size() > ModemCommandMax) return -2;
    const std::string line = command + "\r\n";
    if (invalidHandle(h)) return -1;
    CommEscapeCommFunction(h, win::SETDTR);
    AnswerCollector answer;
    for (int t = 0; t < tries; ++t) {
        purge(h);
        writeText(h, line);
        answer.start(line);
        for (int step = 0; step < CommandSteps; ++step)
            if (answerWithin(h, answer, CommandStepMs, "OK", "ok")) return 0;
    }
    return -2;
}

int ModemDial(win::HANDLE h, const std::string& number, int tries) {
    if (invalidHandle(h)) return -1;
    if (!IsDialNumber(number)) return -2;
    const std::string line = "ATDT" + number + "\r\n";
    if (!CommEscapeCommFunction(h, win::SETDTR) && LastOsError() != 0) return -1;
    AnswerCollector answer;
    for (int t = 0; t < tries; ++t) {
        if (!CommPurgeComm(h, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR) && LastOsError() != 0) return -1;
        writeText(h, line);
        answer.start(line);
        for (int step = 0; step < DialSteps; ++step) {
            if (answerWithin(h, answer, DialStepMs, "CONNECT", "connect")) return 0;
            // The carrier has no bytes to wake the wait: it is asked at the
            // end of each step.
            if (ModemCarrierCheck(h) == 0) return 0;
        }
        // No connection on this try: put the modem back on hook.
        CommEscapeCommFunction(h, win::CLRDTR);
        writeText(h, "+++ATH\r\n");
        DelayWithMessages(CommandStepMs);
        CommEscapeCommFunction(h, win::SETDTR);
    }
    return -2;
}

int ModemHangUp(win::HANDLE h, int tries) {
    if (invalidHandle(h)) return -1;
    CommEscapeCommFunction(h, win::SETDTR);
    DelayWithMessages(HangUpStepMs);
    // A modem set up with &D2 hangs up when DTR drops.
    if (CommEscapeCommFunction(h, win::CLRDTR)) {
        for (int step = 0; step < HangUpCarrierSteps; ++step) {
            DelayWithMessages(HangUpStepMs);
            if (ModemCarrierCheck(h) == -2) return 0;
        }
    }
    AnswerCollector answer;
    bool commandMode = false;
    for (int t = 0; t < tries && !commandMode; ++t) {
        purge(h);
        writeText(h, "+++");
        answer.start("+++");
        for (int step = 0; step < EscapeSteps && !commandMode; ++step)
            commandMode = answerWithin(h, answer, CommandStepMs, "OK", "ok");
    }
    if (!commandMode) return -2;
    for (int t = 0; t < tries; ++t) {
        purge(h);
        writeText(h, "+++ATH0\r\n");
        for (int step = 0; step < HangUpSteps; ++step) {
            DelayWithMessages(CommandStepMs);
            if (ModemCarrierCheck(h) == -2) return 0;
        }
    }
    return -2;
}

int ModemCarrierCheck(win::HANDLE h) {
    if (invalidHandle(h)) return -1;
    CommEscapeCommFunction(h, win::SETDTR);
    win::DWORD status = 0;
    if (!CommGetCommModemStatus(h, &status)) return -2;
    return (status & win::MS_RLSD_ON) ? 0 : -2;
}

int PortReadWaiting(win::HANDLE h, void* buffer, int maximum) {
    if (h == win::INVALID_HANDLE_VALUE) return -1;
    if (buffer == nullptr || maximum <= 0) return 0;
    win::DWORD errors = 0;
    win::COMSTAT stat;
    if (!CommClearCommError(h, &errors, &stat)) return 0;
    const win::DWORD n = std::min<win::DWORD>(static_cast<win::DWORD>(maximum), stat.cbInQue);
    if (n == 0) return 0;
    win::DWORD got = 0;
    if (!CommReadFile(h, buffer, n, &got, nullptr) && LastOsError() != 0) {
        reportCommErrors(h);
        return 0;
    }
    return static_cast<int>(got);
}

int PortWriteBytes(win::HANDLE h, const void* bytes, int count) {
    if (h == win::INVALID_HANDLE_VALUE || bytes == nullptr || count <= 0) return 0;
    win::DWORD written = 0;
    const win::BOOL ok = CommWriteFile(h, bytes, static_cast<win::DWORD>(count), &written, nullptr);
    if (ok && written == static_cast<win::DWORD>(count)) return 1;
    // A short write is a failed write, whatever the error code says.
    if (LastOsError() != 0) reportCommErrors(h);
    return 0;
}

win::DWORD LastOsError() {
    return win::GetLastError();
}
