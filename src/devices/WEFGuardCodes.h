// The three fixed two-byte guard codes of the WEF boards, sent as two INFO
// bytes in the order they stand here: the confirmation that a reset is meant
// (CID2 0xEF, with or without waiting for the answer) and the codes of the two
// control modes (CID2 0xEC; CID2 0xED answers with the mode's code, told apart
// by its first byte alone, so the two first bytes differ).
//
// The board code, the simulated boards and the tests all take them from here.
// The values are this tool's own choice until they are confirmed against a
// real board: change them here and nowhere else.
#pragma once

#include <array>
#include <cstdint>

namespace wefguard {

using Code = std::array<std::uint8_t, 2>;

inline constexpr Code ResetConfirmation = {0x5A, 0xA5};
inline constexpr Code AutomaticControlMode = {0x55, 0xAA};
inline constexpr Code RemoteControlMode = {0xAA, 0x55};

static_assert(AutomaticControlMode[0] != RemoteControlMode[0],
              "the control modes are told apart by their first byte");

} // namespace wefguard
