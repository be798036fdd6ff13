// Arbitrary replies of a modem to the AT command, the dial and the hang-up,
// received over a real serial line (a pseudo-terminal) through the modem
// link's own receive: each ends with one of its results, "OK" and "CONNECT"
// count only when the modem sent them, and nothing reads past what came.
#include "PtyFuzzLine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool Holds(const std::deque<std::string>& replies, const char* upper, const char* lower) {
    std::string all;
    for (const std::string& r : replies)
        all += r;
    return all.find(upper) != std::string::npos || all.find(lower) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PtyFuzzLine line{15};
    FuzzedDataProvider in(data, size);
    const int operation = in.ConsumeIntegralInRange<int>(0, 2);
    const int tries = in.ConsumeIntegralInRange<int>(1, 3);
    std::deque<std::string> replies;
    while (in.remaining_bytes() > 0 && replies.size() < 6)
        replies.push_back(in.ConsumeRandomLengthString(512));
    line.SetAnswers(replies);
    switch (operation) {
    case 0: {
        const int r = ModemSendCommand(line.handle(), "ATE0V1", tries);
        Require(r == 0 || r == -2);
        if (r == 0) Require(Holds(replies, "OK", "ok"));
        break;
    }
    case 1: {
        // A pseudo-terminal has no carrier: only the modem's words connect.
        const int r = ModemDial(line.handle(), "0123456789", tries);
        Require(r == 0 || r == -2 || r == -1);
        if (r == 0) Require(Holds(replies, "CONNECT", "connect"));
        break;
    }
    default: {
        const int r = ModemHangUp(line.handle(), tries);
        Require(r == 0 || r == -2 || r == -1);
        break;
    }
    }
    return 0;
}
