// The fields of the VOT-1 air-conditioner switching block (VOT1ShiftBlock):
// the switching mode, the switching time, the temperature channel, the two
// current channels as "%02X" each, then the two minimum currents as
// exponent-mantissa "%08X". Pure functions, for the parameter window.
#pragma once

#include <string>
#include <string_view>

struct VOT1ShiftFields {
    static constexpr int Modes = 5;           // items 0..4
    static constexpr int MaxByte = 255;       // time and temperature channel
    static constexpr int MaxAir1Channel = 14; // 0..5 or the lamp channel 14
    static constexpr int MaxAir2Channel = 15; // 0..5 or the lamp channel 15

    int mode = -1; // -1: no item
    int time = 0;
    int temperatureChannel = 0;
    int air1Channel = 0;
    int air2Channel = 0;
    float air1Current = 0;
    float air2Current = 0;
};

// Reads any text: a block that is not 26 characters gives false and leaves
// fields as they were. A field that is not two hex digits counts as 0; a
// mode above 4 (or not hex) gives -1; the channels are held to their ranges;
// a current that is not a number gives 0.
bool ParseVOT1ShiftBlock(std::string_view block, VOT1ShiftFields& fields);

// The 26 characters; each byte field is held to 0..255 first. Empty when no
// mode is chosen (nothing must then be sent).
std::string BuildVOT1ShiftBlock(const VOT1ShiftFields& fields);
