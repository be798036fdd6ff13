// The blocks the WEF boards exchange as whole byte runs: the six status bytes
// of a board-scan answer, the air-conditioner switching block and the battery
// history record. Each is read from and written to its bytes field by field
// (floats as IEEE singles, least significant byte first), never as a copied
// struct, so the layout on the wire does not depend on the compiler's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The six status bytes of a board, from its scan answer; 0 means normal.
struct WEFBoardInfo {
    enum Index {
        WatchDog = 0,
        Eprom,
        ClockState,
        ZeroReference,
        PositiveReference,
        NegativeReference,
        Count
    };
    std::array<std::uint8_t, Count> bytes{};
};

// The air-conditioner switching block of the IO board (and of the SIJ-1
// collector): 18 bytes on the wire.
struct ShiftConfig {
    static constexpr std::size_t Size = 18;

    std::uint8_t mode = 0;      // 0 none, 1 automatic, 2 both on, 3 both off, 4 by time
    std::uint8_t shiftTime = 0; // in 10 minutes; 0 is 24 hours
    std::uint8_t pulseTime = 0; // start pulse in 10 ms; 0 starts by level
    std::uint8_t temperatureChannel = 0;
    std::uint8_t air1CurrentChannel = 0;
    std::uint8_t air2CurrentChannel = 0;
    float temperatureLimit = 0; // above it both units run
    float air1Current = 0;      // working-state thresholds
    float air2Current = 0;

    void ToBytes(std::uint8_t* out) const; // out holds Size bytes
    static ShiftConfig FromBytes(const std::uint8_t* in);
};

// One battery history record: 9 bytes on the wire.
struct HisDataRecord {
    static constexpr std::size_t Size = 9;

    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    float value = 0;

    void ToBytes(std::uint8_t* out) const;
    static HisDataRecord FromBytes(const std::uint8_t* in);
};
