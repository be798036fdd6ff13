#include "comm/Commovl.h"
#include "comm/LineLedger.h"

#include "comm/ChannelHost.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

std::atomic<std::int32_t> NetConnected{0};
std::atomic<std::int32_t> NetFramed{1};
std::atomic<std::int32_t> NetLinkHeld{0};
std::atomic<std::int32_t> NetLinkLost{0};
std::atomic<std::uint32_t> NetLinkLosses{0};
NetRxStoreType NetRxStore;
std::uint8_t NetRawBuffer[NetStoreSize];
win::DWORD NetShadowEventMask = 0;
win::DWORD NetShadowModemStatus = 0;
win::DCB NetShadowDcb;
win::COMMTIMEOUTS NetShadowTimeouts;

namespace {

// The user-interface thread, the terminal reader and the GUX sampling thread
// all use the link: one lock keeps the store and the socket consistent.
std::mutex netMutex;
// Set under netMutex when a receive or send on the link's socket met the
// converter's close or a connection error; the link goes down when the lock
// is given back (LinkLock).
bool linkBroken = false;

std::mutex probeMutex;
ModemLineProbe modemLineProbe;

constexpr const char* NetCaption = "网络串口";
constexpr int NetWaitPasses = 9;
constexpr win::DWORD NetWaitStepMs = 500;
constexpr int NetSendAttempts = 2;
constexpr int NetSocketTimeoutMs = 1;
constexpr int NetSocketBufferBytes = 32000;

bool isPortName(const char* name) {
    return name && std::strncmp(name, "\\\\.\\", 4) == 0;
}

bool onLink(win::HANDLE h) {
    return NetConnected.load() != 0 && h != win::INVALID_HANDLE_VALUE && h == channelHost().commHandle();
}

bool networkBranch() {
    return NetConnected.load() != 0;
}

// Errors after which the connection is gone for good, as opposed to a
// time-out or nothing waiting.
bool connectionGone(int error) {
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
        return true;
    default:
        return false;
    }
}

// Notes what a receive (wanted > 0 bytes) or a send reported: 0 from a
// receive is the converter's orderly close.
void noteReceive(int r) {
    if (r == 0 || (r < 0 && connectionGone(static_cast<int>(win::GetLastError())))) linkBroken = true;
}
void noteSend(int r) {
    if (r < 0 && connectionGone(static_cast<int>(win::GetLastError()))) linkBroken = true;
}

// Takes a broken link down (under netMutex): NetConnected cleared, the
// socket shut and closed, the store emptied. True when this call took it
// down; the caller then announces it once the lock is free.
bool takeDownLocked() {
    if (!linkBroken) return false;
    linkBroken = false;
    // The disconnect button or shut-down may have closed the link already.
    if (NetConnected.exchange(0) == 0) return false;
    const win::SOCKET s = channelHost().commHandle();
    if (s != win::INVALID_SOCKET) {
        win::shutdown(s, win::SD_BOTH);
        win::closesocket(s);
    }
    NetRxStore.count = 0;
    NetLinkLost = 1;
    ++NetLinkLosses;
    return true;
}

// The socket library was started for the link: released as NetPortClose
// would. The main window hears of the loss on its own thread.
void announceLoss() {
    win::WSACleanup();
    channelHost().netLinkLost();
}

// The lock of the link's network branch: a connection error met while it was
// held takes the link down as it is given back, so every caller, on any
// thread, ends the link in one place.
class LinkLock {
public:
    LinkLock() : lock_(netMutex) {}
    ~LinkLock() {
        const bool lost = takeDownLocked();
        lock_.unlock();
        if (lost) announceLoss();
    }
    LinkLock(const LinkLock&) = delete;
    LinkLock& operator=(const LinkLock&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

// Appends freshly received bytes; callers never receive more than fits.
void storeAppend(const std::uint8_t* bytes, std::uint32_t n) {
    n = std::min(n, NetStoreSize - NetRxStore.count);
    std::memcpy(NetRxStore.bytes + NetRxStore.count, bytes, n);
    NetRxStore.count += n;
}

void storeClear() {
    NetRxStore.count = 0;
}

// One receive of at most the store's free space, so what does not fit stays
// in the socket for a later call. Returns the bytes added.
std::uint32_t receiveIntoStore(win::SOCKET s, bool dontWait) {
    const std::uint32_t space = NetStoreSize - NetRxStore.count;
    if (space == 0) return 0;
    // The wait is bounded here rather than by the socket's receive time-out
    // alone: when setting that time-out failed (the connect goes on after its
    // message), a plain receive would block this thread, and with it every
    // other user of the link, until the converter sends something.
    const int r = dontWait ? win::recv(s, NetRawBuffer, static_cast<int>(space), true)
                           : win::recv_within(s, NetRawBuffer, static_cast<int>(space), NetSocketTimeoutMs);
    noteReceive(r);
    if (r <= 0) return 0;
    storeAppend(NetRawBuffer, static_cast<std::uint32_t>(r));
    return static_cast<std::uint32_t>(r);
}

void pollLocked(win::SOCKET s) {
    win::DWORD waiting = 0;
    if (win::ioctl_fionread(s, &waiting) != 0) return;
    // Nothing waiting may also be a converter that has closed: a receive that
    // must not wait tells the two apart (and takes what came meanwhile).
    receiveIntoStore(s, true);
}

win::DWORD waitLocked(win::SOCKET s, win::DWORD wanted) {
    win::DWORD received = 0;
    for (int pass = 0; pass < NetWaitPasses; ++pass) {
        // Returns after at most 1 ms when nothing has come.
        received += receiveIntoStore(s, false);
        if (received >= wanted || linkBroken) break;
        if (pass + 1 < NetWaitPasses) win::Sleep(NetWaitStepMs);
    }
    return received;
}

void netBox(const char* text) {
    MessageBox(text, NetCaption, ui::MB_OK);
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// "IP:port" split at the first colon; the port must be decimal, 1..65535.
bool parseConnectionText(const std::string& text, std::string& ip, std::uint16_t& port) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    ip = trimmed(text.substr(0, colon));
    const std::string portText = trimmed(text.substr(colon + 1));
    if (ip.empty() || portText.empty() || portText.size() > 5) return false;
    unsigned long value = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

// ---- The channel functions -------------------------------------------------

win::HANDLE CommCreateFile(const char* name, win::DWORD access, win::DWORD share, void* security,
                           win::DWORD disposition, win::DWORD flags, win::HANDLE templateFile) {
    if (name == nullptr) {
        win::SetLastError(EINVAL);
        return win::INVALID_HANDLE_VALUE;
    }
    if (networkBranch() && isPortName(name)) {
        std::lock_guard lock(netMutex);
        storeClear();
        win::SetLastError(0);
        return channelHost().commHandle();
    }
    return win::CreateFile(name, access, share, security, disposition, flags, templateFile);
}

win::BOOL CommReadFile(win::HANDLE h, void* buffer, win::DWORD count, win::DWORD* countRead,
                       void* overlapped) {
    if (countRead) *countRead = 0;
    if (h == win::INVALID_HANDLE_VALUE || buffer == nullptr || count == 0) {
        win::SetLastError(h == win::INVALID_HANDLE_VALUE ? EBADF : EINVAL);
        return win::FALSE;
    }
    if (!onLink(h)) {
        win::DWORD got = 0;
        const win::BOOL ok = win::ReadFile(h, buffer, count, &got, overlapped);
        if (countRead) *countRead = got;
        return ok;
    }
    LinkLock lock;
    if (NetRxStore.count < count) waitLocked(h, count - NetRxStore.count);
    const std::uint32_t k = std::min<std::uint32_t>(count, NetRxStore.count);
    std::memcpy(buffer, NetRxStore.bytes, k);
    std::memmove(NetRxStore.bytes, NetRxStore.bytes + k, NetRxStore.count - k);
    NetRxStore.count -= k;
    if (countRead) *countRead = k;
    win::SetLastError(0);
    return k > 0 ? win::TRUE : win::FALSE;
}

win::BOOL CommWriteFile(win::HANDLE h, const void* data, win::DWORD count, win::DWORD* countWritten,
                        void* overlapped) {
    if (countWritten) *countWritten = 0;
    if (h == win::INVALID_HANDLE_VALUE || data == nullptr || count == 0) {
        win::SetLastError(h == win::INVALID_HANDLE_VALUE ? EBADF : EINVAL);
        return win::FALSE;
    }
    if (!onLink(h)) {
        win::DWORD written = 0;
        const win::BOOL ok = win::WriteFile(h, data, count, &written, overlapped);
        if (countWritten) *countWritten = written;
        return ok;
    }
    LinkLock lock;
    // A send may move only part of the bytes (the 1 ms send time-out): go on
    // with the rest. A failed send is tried once more; two failures in a row
    // end the write.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    win::DWORD sent = 0;
    int failures = 0;
    while (sent < count && failures < NetSendAttempts) {
        const int r = win::send(h, bytes + sent, static_cast<int>(count - sent));
        noteSend(r);
        if (linkBroken) break;
        if (r > 0) {
            sent += static_cast<win::DWORD>(r);
            failures = 0;
        } else {
            ++failures;
        }
    }
    if (countWritten) *countWritten = sent;
    if (sent == count) {
        win::SetLastError(0);
        return win::TRUE;
    }
    if (win::GetLastError() == 0) win::SetLastError(EIO);
    return win::FALSE;
}

win::BOOL CommCloseHandle(win::HANDLE h) {
    if (h == win::INVALID_HANDLE_VALUE) {
        win::SetLastError(EBADF);
        return win::FALSE;
    }
    if (onLink(h)) {
        // The socket outlives every device operation until the link is closed.
        win::SetLastError(0);
        return win::TRUE;
    }
    return win::CloseHandle(h);
}

win::BOOL CommBuildCommDCB(const char* settings, win::DCB* dcb) {
    if (settings == nullptr || dcb == nullptr) {
        win::SetLastError(EINVAL);
        return win::FALSE;
    }
    const win::BOOL ok = win::BuildCommDCB(settings, dcb);
    if (ok && networkBranch()) {
        std::lock_guard lock(netMutex);
        NetShadowDcb = *dcb;
    }
    return ok;
}

win::BOOL CommClearCommError(win::HANDLE h, win::DWORD* errors, win::COMSTAT* stat) {
    if (!networkBranch()) {
        win::DWORD e = 0;
        win::COMSTAT st;
        const win::BOOL ok = win::ClearCommError(h, &e, &st);
        if (errors) *errors = ok ? e : 0;
        if (stat) *stat = ok ? st : win::COMSTAT{};
        return ok;
    }
    LinkLock lock;
    pollLocked(channelHost().commHandle());
    if (errors) *errors = 0;
    if (stat) {
        *stat = win::COMSTAT{};
        stat->cbInQue = NetRxStore.count;
    }
    win::SetLastError(0);
    return win::TRUE;
}

win::BOOL CommEscapeCommFunction(win::HANDLE h, win::DWORD function) {
    if (networkBranch()) {
        win::SetLastError(0);
        return win::TRUE;
    }
    return win::EscapeCommFunction(h, function);
}

win::BOOL CommGetCommModemStatus(win::HANDLE h, win::DWORD* status) {
    if (status == nullptr) {
        win::SetLastError(EINVAL);
        return win::FALSE;
    }
    if (networkBranch()) {
        std::lock_guard lock(netMutex);
        *status = NetShadowModemStatus;
        win::SetLastError(0);
        return win::TRUE;
    }
    if (!win::GetCommModemStatus(h, status)) return win::FALSE;
    std::lock_guard lock(probeMutex);
    if (modemLineProbe) *status = modemLineProbe(h, *status);
    return win::TRUE;
}

win::BOOL CommGetCommState(win::HANDLE h, win::DCB* dcb) {
    if (dcb == nullptr) {
        win::SetLastError(EINVAL);
        return win::FALSE;
    }
    if (networkBranch()) {
        std::lock_guard lock(netMutex);
        *dcb = NetShadowDcb;
        win::SetLastError(0);
        return win::TRUE;
    }
    return win::GetCommState(h, dcb);
}

win::BOOL CommPurgeComm(win::HANDLE h, win::DWORD flags) {
    if (!networkBranch()) return win::PurgeComm(h, flags);
    LinkLock lock;
    storeClear();
    // Whatever one receive collects at this moment is stale as well.
    const win::SOCKET s = channelHost().commHandle();
    noteReceive(win::recv_within(s, NetRawBuffer, static_cast<int>(NetStoreSize), NetSocketTimeoutMs));
    win::SetLastError(0);
    return win::TRUE;
}

win::BOOL CommSetCommMask(win::HANDLE h, win::DWORD mask) {
    if (!networkBranch()) return win::SetCommMask(h, mask);
    std::lock_guard lock(netMutex);
    NetShadowEventMask = mask;
    win::SetLastError(0);
    return win::TRUE;
}

win::BOOL CommSetCommState(win::HANDLE h, const win::DCB* dcb) {
    if (dcb == nullptr) {
        win::SetLastError(EINVAL);
        return win::FALSE;
    }
    if (!networkBranch()) return win::SetCommState(h, dcb);
    std::lock_guard lock(netMutex);
    NetShadowDcb = *dcb;
    win::SetLastError(0);
    return win::TRUE;
}

win::BOOL CommSetCommTimeouts(win::HANDLE h, const win::COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) {
        win::SetLastError(EINVAL);
        return win::FALSE;
    }
    if (!networkBranch()) return win::SetCommTimeouts(h, timeouts);
    std::lock_guard lock(netMutex);
    NetShadowTimeouts = *timeouts;
    win::SetLastError(0);
    return win::TRUE;
}

win::BOOL CommSetupComm(win::HANDLE h, win::DWORD inQueue, win::DWORD outQueue) {
    if (!networkBranch()) return win::SetupComm(h, inQueue, outQueue);
    win::SetLastError(0);
    return win::TRUE;
}

// ---- The network link --------------------------------------------------------

win::SOCKET NetPortConnect(const std::string& connectionText, const std::function<bool()>& cancelled) {
    // A new line: what another line owed is not owed on it.
    CommForgetOwed();
    if (win::WSAStartup() != 0) {
        netBox("初始化WINSOCK.DLL时发生错误。");
        return win::INVALID_SOCKET;
    }
    win::SOCKET s = win::INVALID_SOCKET;
    auto fail = [&s]() {
        if (s != win::INVALID_SOCKET) win::closesocket(s);
        win::WSACleanup();
        return win::INVALID_SOCKET;
    };

    std::string ip;
    std::uint16_t port = 0;
    if (!parseConnectionText(connectionText, ip, port)) {
        MessageBox(std::string("初始化参数应为: \tIP地址:端口号\t例如:\t") + NetExampleAddress, "参数错误",
                   ui::MB_OK);
        return fail();
    }
    if (NetFramed.load() != 0) {
        MessageBox("暂不支持的采集方式！", "错误", ui::MB_OK);
        return fail();
    }
    s = win::socket_tcp();
    if (s == win::INVALID_SOCKET) {
        netBox("socket function failed");
        return fail();
    }
    if (win::bind_any(s) != 0) return fail();
    std::uint32_t address = 0;
    if (!win::inet_addr_parse(ip.c_str(), &address)) {
        netBox("不能解析IP地址");
        return fail();
    }
    // The connect keeps the window live, and a converter that never answers
    // is given up after NetConnectLimitMs instead of the system's minutes.
    int state = win::connect_ipv4_begin(s, address, port);
    for (unsigned waited = 0; state == 1; waited += NetConnectStepMs) {
        if (cancelled && cancelled()) return fail();
        if (waited >= NetConnectLimitMs) {
            state = win::SOCKET_ERROR;
            break;
        }
        DelayWithMessages(NetConnectStepMs);
        if (cancelled && cancelled()) return fail();
        state = win::connect_ipv4_done(s);
    }
    if (state != 0) {
        netBox("端口连接主机失败!");
        return fail();
    }
    // Set only now: Linux applies the send time-out to connect as well, which
    // would refuse every converter more than 1 ms away.
    if (win::setsockopt_int(s, win::SockOpt::SendTimeout, NetSocketTimeoutMs) != 0)
        netBox("设置发送超时时限失败。");
    if (win::setsockopt_int(s, win::SockOpt::ReceiveTimeout, NetSocketTimeoutMs) != 0)
        netBox("设置读取超时时限失败。");
    if (win::setsockopt_int(s, win::SockOpt::SendBuffer, NetSocketBufferBytes) != 0)
        netBox("设置发送缓冲区失败。");
    if (win::setsockopt_int(s, win::SockOpt::ReceiveBuffer, NetSocketBufferBytes) != 0)
        netBox("设置接收缓冲区失败。");
    return s;
}

bool NetPortClose(win::SOCKET s) {
    CommForgetOwed();
    bool ok = true;
    {
        std::lock_guard lock(netMutex);
        if (s != win::INVALID_SOCKET) {
            win::shutdown(s, win::SD_BOTH);
            ok = win::closesocket(s) == 0;
        }
        // Nothing from this connection may reach the next one, and no answer
        // it owed is owed on the next line.
        storeClear();
        linkBroken = false;
    }
    win::WSACleanup();
    return ok;
}

void NetPollSocket() {
    if (!networkBranch()) return;
    LinkLock lock;
    pollLocked(channelHost().commHandle());
}

bool NetLinkAlive() {
    if (!networkBranch()) return false;
    {
        LinkLock lock;
        pollLocked(channelHost().commHandle());
    }
    return networkBranch();
}

win::DWORD NetWaitData(win::DWORD wanted) {
    if (!networkBranch()) return 0;
    LinkLock lock;
    return waitLocked(channelHost().commHandle(), wanted);
}

void SetModemLineProbe(ModemLineProbe probe) {
    std::lock_guard lock(probeMutex);
    modemLineProbe = std::move(probe);
}

unsigned CommReadWaitMs(win::HANDLE h) {
    if (onLink(h)) return (NetWaitPasses - 1) * NetWaitStepMs;
    win::COMMTIMEOUTS t{};
    if (h == win::INVALID_HANDLE_VALUE || !win::GetCommTimeouts(h, &t)) return 0;
    // The same rules the serial read applies to a count of one.
    if (t.ReadIntervalTimeout == win::MAXDWORD && t.ReadTotalTimeoutMultiplier == win::MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < win::MAXDWORD)
        return t.ReadTotalTimeoutConstant;
    const std::uint64_t total = std::uint64_t{t.ReadTotalTimeoutMultiplier} + t.ReadTotalTimeoutConstant;
    if (total > 0) return static_cast<unsigned>(std::min<std::uint64_t>(total, win::MAXDWORD));
    const bool atOnce = t.ReadIntervalTimeout == win::MAXDWORD || t.ReadIntervalTimeout == 0;
    return atOnce ? 0 : CommUnboundedReadWaitMs;
}

namespace {

bool waitOnDescriptor(win::HANDLE h, unsigned ms) {
    const win::DescriptorHold hold = win::HoldDescriptor(h);
    const auto& hooks = ui::hooks();
    if (!hold || (!hooks.waitForInput && (hooks.delayWithMessages || hooks.sleep))) {
        // Nothing to watch (a file, a closed handle), or a test paces the
        // steps itself: the step is a plain dispatching wait.
        DelayWithMessages(ms);
        return hold && ui::BytesWaitingOn(hold.fd()) > 0;
    }
    if (hooks.waitForInput) return hooks.waitForInput(hold.fd(), ms);
    return ui::WaitForInputOn(hold.fd(), ms);
}

// True with bytes in the store; a converter found gone takes the link down
// as the lock is given back.
bool linkInputWaiting(win::HANDLE h) {
    LinkLock lock;
    if (NetRxStore.count > 0) return true;
    pollLocked(h);
    return NetRxStore.count > 0;
}

} // namespace

bool CommChannelGone(win::HANDLE h) {
    if (onLink(h)) return false;
    // The link's socket is closed when the link goes down, as a serial
    // handle is when its bracket ends: neither is in the table any more.
    return win::KindOf(h) == win::HandleKind::None;
}

bool CommWaitForInput(win::HANDLE h, unsigned ms) {
    if (onLink(h)) {
        // Bytes the link has already taken from the socket are input as well.
        if (linkInputWaiting(h)) return true;
        // The converter had closed: the link went down as it was looked at,
        // and nothing more will come.
        if (!onLink(h)) return false;
        if (waitOnDescriptor(h, ms)) return true;
        // A close during the step is seen now: the step's caller ends with
        // it, not with steps still to wait.
        return linkInputWaiting(h);
    }
    // A channel that is gone brings nothing: a receive on a link that went
    // down, or on a port the reset item closed, ends without waiting.
    if (CommChannelGone(h)) return false;
    return waitOnDescriptor(h, ms);
}
