// Arbitrary bytes as the answer to every read of the SIJ-1 collector and to
// the WEF unit's board scan and address query: the decoders must stay
// inside the answer (the receive buffer past it is poisoned) and inside the
// records, masks and the caller's blocks; the found list never passes 30.
//
// The first input byte picks how the rest is used: as the answer itself, or
// as the INFO of a well-formed answer from the asked address or another one
// (so the decoders see checked frames with any content and any length).
#include "TildeFuzzAnswer.h"

#include "QuietWaits.h"
#include "comm/Commovl.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The answer every exchange receives.
std::string Answer;

// The collector: requests are only built, the answer is the fuzzer's.
class FuzzedSij : public DVVOT13 {
public:
    FuzzedSij() { address = 1; }
    ~FuzzedSij() override { ASAN_UNPOISON_MEMORY_REGION(recvBuffer, sizeof recvBuffer); }
    bool SendCommand(int cid2) override {
        if (cid2 != -1) sendText = "~request";
        return true;
    }
    int ReceiveFrame(int maxLen, int) override {
        return TakePoisonedAnswer(Answer, recvBuffer, sizeof recvBuffer, maxLen, startChar);
    }
};

// The unit: its probe goes to a sink (no purge, so it is written through
// the channel functions), the answer is the fuzzer's.
class FuzzedUnit : public DVWEF1 {
public:
    explicit FuzzedUnit(DVVOT13* collector) : DVWEF1(collector) {}
    ~FuzzedUnit() override { ASAN_UNPOISON_MEMORY_REGION(recvBuffer, sizeof recvBuffer); }
    bool SendCommand(int cid2) override {
        if (cid2 != -1) sendText = "~request";
        return true;
    }
    int ReceiveFrame(int maxLen, int) override {
        return TakePoisonedAnswer(Answer, recvBuffer, sizeof recvBuffer, maxLen, startChar);
    }
};

win::HANDLE Sink() {
    static const win::HANDLE sink = CommCreateFile("/dev/null", win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                   nullptr, win::OPEN_EXISTING, 0, win::INVALID_HANDLE_VALUE);
    if (sink == win::INVALID_HANDLE_VALUE) __builtin_trap();
    return sink;
}

void EveryRead(FuzzedSij& sij, std::uint8_t ver) {
    sij.SetVer(ver);
    sij.ReadQuantized();
    sij.ReadDigital();
    sij.FastCall();
    for (int c : {-1, 0, 8, 9, 18, 19, 27, 28})
        sij.ReadChannelParams(c);
    std::uint16_t code = 0;
    sij.ReadRelayMode(code);
    auto shift = std::make_unique<ShiftConfig>();
    sij.ReadShiftConfig(*shift);
    // What the reads stored, written back (the requests only are built).
    for (int c = 0; c <= 37; ++c)
        sij.WriteChannelParams(c);
    for (int i = -1; i <= 30; ++i) {
        if (ChannelRecord* r = sij.GetChannelRecord(i)) (void)r->FloatAt(1);
        if (SwitchRecord* s = sij.GetSwitchRecord(i)) (void)s->status;
        (void)sij.GetCellText(2, i, -1);
    }
    volatile std::size_t n = sij.GetErrorText().size();
    (void)n;
}

void Scans(FuzzedUnit& unit, std::uint8_t first) {
    unit.SetPort(Sink(), 1);
    unit.SetVer((first & 0x10) ? 0 : 0x20);
    for (int i = 0; i < 34; ++i) {
        const bool force = (first & 0x20) != 0 || (i & 1);
        unit.ScanBoard(i % 5, 5, 0x90, force);
        if (unit.GetBoardCount() > DVWEF1::MaxBoards) __builtin_trap();
        if (unit.GetCurrentBoard() == nullptr) __builtin_trap();
        (void)unit.GetCurrentBoard()->GetInfoByte(5);
    }
    const int address = unit.GetDeviceAddress();
    if (address < -1 || address > 255) __builtin_trap();
    unit.SelectBoard(first % 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    QuietWaitsAndLogs();
    static FuzzedSij sij;

    const std::uint8_t mode = data[0];
    if (mode & 1) {
        // data[1]: the RTN (0 mostly), a LENID off by a little, another address.
        const std::uint8_t rtn = (data[1] & 0x80) ? data[1] : 0;
        const int skew = (data[1] & 0x40) ? static_cast<int>(data[1] & 0x7) - 4 : 0;
        const std::uint8_t adr = (data[1] & 0x08) ? data[1] : 1;
        Answer = FramedTildeAnswer(data + 2, size - 2, (mode & 2) ? 0x20 : 0, adr, rtn, skew);
    } else {
        Answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const std::uint8_t vers[] = {0x00, 0x20, 0x10};
    EveryRead(sij, vers[(mode >> 2) % 3]);

    // A unit of its own for each input, so the boards scans make do not
    // pile up across inputs.
    FuzzedUnit unit(&sij);
    Scans(unit, mode);
    return 0;
}
