// Arbitrary bytes as the answer to every read of the WEF boards, in each VER
// case: the decoders must stay inside the answer (the receive buffer past
// the answer is poisoned) and inside the caller's buffers (a history
// destination of three records, a 120-byte modem buffer, all on the heap).
//
// The first input byte picks how the rest is used: as the answer itself, or
// as the INFO of a well-formed answer (so the decoders see checked frames
// with any content and any length).
#include "TildeFuzzAnswer.h"

#include "devices/WEFChannelBoards.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The answer every exchange receives.
std::string Answer;

// A board whose exchanges go to no port: the request is kept, the answer is
// the fuzzer's.
template <typename Board> class Fuzzed : public Board {
public:
    Fuzzed() { this->address = 1; }
    ~Fuzzed() override { ASAN_UNPOISON_MEMORY_REGION(this->recvBuffer, sizeof this->recvBuffer); }

    bool SendCommand(int cid2) override {
        if (cid2 != -1) this->sendText = "~request";
        return true;
    }

    int ReceiveFrame(int maxLen, int) override {
        return TakePoisonedAnswer(Answer, this->recvBuffer, sizeof this->recvBuffer, maxLen, this->startChar);
    }
};

struct Boards {
    Fuzzed<WEF_CPUABoard> cpua;
    Fuzzed<WEF_AIBoard> ai;
    Fuzzed<WEF_BATBoard> bat;
    Fuzzed<WEF_IOBoard> io;
    Fuzzed<WEF_DIBoard> di;
    Fuzzed<WEF_DOBoard> dob;
};

void Sink(const std::string& text) {
    volatile std::size_t n = text.size();
    (void)n;
}

void EveryRead(Boards& b, std::uint8_t ver) {
    WEF_CPUABoard* all[] = {&b.cpua, &b.ai, &b.bat, &b.io, &b.di, &b.dob};
    for (WEF_CPUABoard* board : all)
        board->SetVer(ver);

    // The common reads.
    int y, mo, d, h, mi, s;
    b.cpua.ReadDateTime(y, mo, d, h, mi, s);
    auto status = std::make_unique<std::uint8_t[]>(100);
    b.cpua.ReadAlarmStatus(status.get(), 100);
    auto maker = std::make_unique<std::uint8_t[]>(32);
    b.cpua.ReadMakerInfo(maker.get(), 32);
    auto modem = std::make_unique<char[]>(120);
    if (b.cpua.ReadModemInfo(modem.get(), 120) && std::strlen(modem.get()) >= 120) __builtin_trap();
    for (int input : {0, 5, 12})
        b.cpua.ReadAlarmRelation(input);
    b.cpua.ReadControlMode();
    ShiftConfig shift;
    b.cpua.ReadShiftConfig(shift);
    b.cpua.ReadProtocolVersion();
    b.cpua.SetVer(ver);

    // The channel boards, both IO firmware forms.
    for (WEF_CPUABoard* board : all) {
        board->ReadSamples();
        for (int c : {0, 2, 11, 12, 13, 14, 15, 25, 26, 29})
            board->ReadChannelParams(c);
        Sink(board->GetErrorText());
    }
    b.io.SetFirmwareVersion(202);
    b.io.ReadSamples();
    b.io.SetFirmwareVersion(0);

    // History into a small destination.
    std::vector<HisDataRecord> destination(3);
    for (int group : {0, -1, 4}) {
        const int n =
            b.bat.ReadHistory(1, 0, group, destination.data(), static_cast<int>(destination.size()));
        if (n > 100 + 3 || (n > 3 && n < 100)) __builtin_trap();
    }
    // The texts of whatever the answers stored.
    for (int c = -1; c <= 30; ++c) {
        for (WEF_CPUABoard* board : all) {
            (void)board->GetCellText(2, c, -1);
            (void)board->GetCellText(3, c, -1);
        }
        (void)b.bat.GetCodeText(1, c, -1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static Boards boards;
    const std::uint8_t mode = data[0];
    if (mode & 1) {
        // data[1]: the RTN (0 mostly) and a LENID off by a little.
        const std::uint8_t rtn = (data[1] & 0x80) ? data[1] : 0;
        const int skew = (data[1] & 0x40) ? static_cast<int>(data[1] & 0x7) - 4 : 0;
        Answer = FramedTildeAnswer(data + 2, size - 2, 0x20, 1, rtn, skew);
    } else {
        Answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const std::uint8_t vers[] = {0x20, 0x00, 0x10};
    EveryRead(boards, vers[(mode >> 1) % 3]);
    return 0;
}
