// Arbitrary bytes as the answer to every operation of the collectors that
// reads one: the QDL-3, the VOT-1 (its block reads and writes at each
// protocol version) and the KEJ-1. Every decoder must stay inside the answer
// and the caller's buffers. Requests go to /dev/null; the answer stands in the
// receive buffer as the receive loop would leave it.
#include "QuietWaits.h"
#include "comm/Commovl.h"
#include "devices/KEJ1.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::uint8_t* Answer = nullptr;
std::size_t AnswerSize = 0;

// A device class whose receive takes the fuzzer's bytes instead of the port's.
template <class Device> class Fed : public Device {
public:
    int ReceiveFrame(int maxLen, int) override {
        std::memset(this->recvBuffer, 0, sizeof this->recvBuffer);
        this->info = InfoView();
        const std::size_t room = DVEquipment::RecvBufferSize - 1;
        const std::size_t n = AnswerSize < room ? AnswerSize : room;
        if (n > 0) std::memcpy(this->recvBuffer, Answer, n);
        const int received = static_cast<int>(n);
        if (std::memchr(this->recvBuffer, '\r', n) != nullptr)
            return DVEquipment::FinishFrame(this->recvBuffer, received, this->startChar);
        if (received >= maxLen) return maxLen;
        if (this->startChar == '$' && received == maxLen - 1) return maxLen;
        return -received;
    }
};

win::HANDLE Sink() {
    static const win::HANDLE sink = [] {
        const win::HANDLE h = CommCreateFile("/dev/null", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                             win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 0);
        if (h == win::INVALID_HANDLE_VALUE) std::abort();
        return h;
    }();
    return sink;
}

void Collector(int address) {
    static Fed<DVQDL3> qdl;
    qdl.SetPort(Sink(), address);
    std::uint8_t clock[DVQDL3::ClockBytes];
    qdl.ReadQuantized();
    qdl.ReadRaw();
    qdl.ReadDigital();
    qdl.ReadChannelParams(0);
    qdl.ReadChannelParams(38);
    qdl.ReadChannelParams(78);
    qdl.ReadClock(clock, sizeof clock);
    qdl.WriteChannelParams(5);
    qdl.SetClock("240102030405", 12);
    qdl.ControlOutput(1, 1, 0);
    (void)qdl.GetErrorText();
}

void Vot(int address) {
    static Fed<DVVOT1> vot;
    vot.SetPort(Sink(), address);
    for (int version : {1, 2, 3}) {
        vot.SetVersion(version);
        std::string shift;
        vot.ReadConfigBlock();
        vot.ReadShiftBlock(shift);
        vot.WriteConfigBlock();
        vot.WriteShiftBlock("01060203040140000000400000");
        vot.ControlOutput(2, 1, 0);
        (void)vot.GetErrorText();
    }
}

void Kej(int address) {
    static Fed<DVKEJ1> kej;
    kej.SetPort(Sink(), address);
    char clock[DVKEJ1::ClockTextChars + 1];
    kej.ReadQuantized();
    kej.ReadRaw();
    kej.ReadSampleMode();
    kej.ReadFuseState();
    kej.ReadBoostThreshold();
    kej.ReadChannelParams(0);
    kej.ReadChannelParams(39);
    kej.ReadClock(clock, sizeof clock);
    kej.WriteChannelParams(3);
    kej.SetClock("124109071103", 12);
    kej.SetSampleMode(1);
    kej.SetBoostThreshold(1.5f);
    (void)kej.GetErrorText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    QuietWaitsAndLogs();
    // The first byte is the device address, so answers can pass its check.
    Answer = data + 1;
    AnswerSize = size - 1;
    Collector(data[0]);
    Vot(data[0]);
    Kej(data[0]);
    return 0;
}
