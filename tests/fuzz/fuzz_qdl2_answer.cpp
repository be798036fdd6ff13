// Arbitrary bytes as the answer to ReadAnalog and ReadSwitch over a fixed
// module table: the read stays inside the frame buffer, the result is 1, 0 or
// negative, and only a whole answer of the command's length converts values.
#include "Qdl2FuzzLine.h"
#include "comm/LineLedger.h"
#include "devices/QDL2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Analog module 1 with plain, thresholded and inverted segments, one
// channel with two ranges; switch module 2 with inverted records. A channel
// is given once per address: the file reader refuses it twice.
const char* const ModuleTable = "1:A\t0 A 0 4095 0 100\n"
                                "3 S 0 4095 0 100 50 1\n"
                                "5 A -100 100 -10 10 101 200 10 20 7\n"
                                "15 S 0 10 0 1 5\n"
                                "\n"
                                "2:M\t0 S 1\n"
                                "15 S 1\n"
                                "7 S\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Qdl2FuzzLine line;
    static DVQDL2 device;
    static bool loaded = [] {
        std::istringstream file(ModuleTable);
        return device.ReadConfigStream(file);
    }();
    Require(loaded);

    constexpr float Sentinel = -12345.0f;
    float values[16];
    std::uint32_t bits[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = Sentinel;
        bits[i] = 9;
    }
    // Each answer stands on a fresh line: no settle after the last one failed.
    CommForgetOwed();
    const int analog = device.ReadAnalog(line.Answer(data, size), 1, values);
    Require(analog <= 1);
    Require(device.AnswerLength() >= 0 &&
            static_cast<std::size_t>(device.AnswerLength()) <= DVQDL2::MaxAnswerChars);
    if (analog == 1) {
        Require(device.AnswerLength() == 68);
        for (int c : {0, 3, 5, 15})
            Require(values[c] != Sentinel);
        for (int c : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14})
            Require(values[c] == Sentinel);
        Require(values[3] == 0.0f || values[3] == 1.0f);
    } else {
        for (float v : values)
            Require(v == Sentinel);
    }

    CommForgetOwed();
    const int sw = device.ReadSwitch(line.Answer(data, size), 2, bits);
    Require(sw <= 1);
    if (sw == 1) {
        Require(device.AnswerLength() == 8);
        for (auto b : bits)
            Require(b <= 1);
    } else {
        for (auto b : bits)
            Require(b == 9);
    }
    return 0;
}
