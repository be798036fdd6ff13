// The 3-byte command of the DUV camera pan/tilt and lens controller: 0xFF,
// the controller's address, the code. The controller never answers.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint8_t DUVStart = 0xFF;
// Addresses the command's one address byte can carry.
inline constexpr int DUVAddressMax = 255;
// Set in a code while a hold button is pressed or a check button is down.
inline constexpr int DUVActiveBit = 0x08;

using DUVCommand = std::array<std::uint8_t, 3>;

// address must be 0..DUVAddressMax (callers refuse others).
inline DUVCommand BuildDUVCommand(int address, int code) {
    return {DUVStart, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(code)};
}
