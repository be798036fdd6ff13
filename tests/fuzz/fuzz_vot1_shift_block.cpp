// Arbitrary bytes as the VOT-1 switching block of a "~M6" answer: the parser
// reads any text without a fault, holds every field to its control's range,
// and a block built from what it read is again 26 hex characters (or refused
// when no mode was read).
#include "devices/Codecs.h"
#include "devices/VOT1Shift.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    VOT1ShiftFields f;
    f.time = 7; // left alone by a refused block
    const bool read = ParseVOT1ShiftBlock(block, f);
    Require(read == (size == 26));
    if (!read) {
        Require(f.time == 7 && f.mode == -1);
        return 0;
    }
    Require(f.mode >= -1 && f.mode < VOT1ShiftFields::Modes);
    Require(f.time >= 0 && f.time <= VOT1ShiftFields::MaxByte);
    Require(f.temperatureChannel >= 0 && f.temperatureChannel <= VOT1ShiftFields::MaxByte);
    Require(f.air1Channel >= 0 && f.air1Channel <= VOT1ShiftFields::MaxAir1Channel);
    Require(f.air2Channel >= 0 && f.air2Channel <= VOT1ShiftFields::MaxAir2Channel);
    const std::string rebuilt = BuildVOT1ShiftBlock(f);
    if (f.mode < 0) {
        Require(rebuilt.empty());
    } else {
        Require(rebuilt.size() == 26 && IsHexText(rebuilt));
    }
    return 0;
}
