// The two ASCII commands of the WEF unit's E1 module (no device object, no
// checksum): the 20-character settings write "$QHFA0C..." and the 8-character
// read "$QHFB00", with the decoders of their answers. Pure functions.
//
// A write carries six one-byte fields as lower-case "%02x" pairs: flags,
// first time slot, second time slot (first + 1 with two slots, else the
// first), video-port rate index, data-port baud divisor, then 03; a read
// answer carries the same fields at the same places after a header the
// module fills as it likes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wefnyb {

inline constexpr std::size_t CommandSize = 20;     // the write, with its CR
inline constexpr std::size_t ReadAnswerSize = 20;  // laid out as the write
inline constexpr std::size_t WriteAnswerSize = 8;  // return code at bytes 5-6
inline constexpr char WriteHeader[] = "$QHFA0C";   // A = write, 0C data characters follow
inline constexpr char ReadCommand[] = "$QHFB00\r"; // B = read, no data characters
inline constexpr std::uint8_t Trailer = 0x03;

// Bits of the flags byte.
enum Flag : std::uint8_t {
    TwoSlots = 0x01,
    TerminalMode = 0x02,
    Balanced120 = 0x04,     // 120 ohm balanced line (else 75 ohm unbalanced)
    SyncPortClosed = 0x08,  // the synchronous (video) port
    AsyncPortClosed = 0x10, // the asynchronous (data) port
    RecomputeCrc4 = 0x20,
    SlaveDirection = 0x40, // serial data inserted in the slave E1 direction
    DynamicLink = 0x80,
};

// Time slots of the E1 line a module may use; a read keeps the low five bits.
inline constexpr int FirstSlot = 1;
inline constexpr int LastSlot = 31;
inline constexpr std::uint8_t SlotMask = 0x1F;
// Video-port rates: 0 48 kbit/s, 1 64 kbit/s, 2 112 kbit/s; a read keeps the
// low two bits, so 3 names no rate.
inline constexpr int VideoRates = 3;
inline constexpr std::uint8_t VideoMask = 0x03;
// Data-port rates by index (1200 to 19200 bit/s) and their divisors of
// 115200; a write of an index without a rate sends 9600's.
inline constexpr int DataRates = 5;
inline constexpr std::uint8_t DataDivisors[DataRates] = {0x60, 0x30, 0x18, 0x0C, 0x06};
inline constexpr int DefaultDataIndex = 3;

} // namespace wefnyb

// The module's settings as the panel holds them.
struct WefNybSettings {
    std::uint8_t flags = 0;
    int firstSlot = 1;
    int videoIndex = 0; // 0..2; -1 (or 3, from a read) names no rate
    int dataIndex = 3;  // 0..4; -1 names no rate

    bool operator==(const WefNybSettings&) const = default;
};

// The divisor of a data-rate index (any index without a rate: 9600's).
std::uint8_t WefNybDivisor(int dataIndex);
// The data-rate index of a divisor, -1 for any other value.
int WefNybDataIndex(std::uint8_t divisor);

// The 20-byte write command. Every field is one byte, printed "%02x" of its
// low 8 bits. Nothing (nullopt) while no video rate is chosen: the module
// would get a rate it has no setting for.
std::optional<std::string> WefNybWriteCommand(const WefNybSettings& settings);

// The settings of a read answer of `count` bytes: nullopt unless it is
// exactly 20 bytes. The header and the fields the read does not take back
// (second slot, trailer) are ignored; digits that are no hex digits decode
// by the devices' lenient rule, and nothing beyond `count` is read.
std::optional<WefNybSettings> WefNybDecodeReadAnswer(const std::uint8_t* answer, std::size_t count);

// The return code at bytes 5-6 of a write answer of `count` bytes (0 means
// accepted): nullopt unless it is exactly 8 bytes.
std::optional<std::uint8_t> WefNybWriteReturnCode(const std::uint8_t* answer, std::size_t count);
