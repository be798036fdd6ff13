// The raw byte commands of the NYB2000 E1 transmission module and its
// 20-byte configuration record, built and read by pure functions (no port,
// no checksum: the module takes the bytes as they stand).
//
// Two protocol generations: "95年协议" with single command bytes, and
// "98年协议" with the "NYQ" prefix and, on the two writing commands, a
// 3-byte guard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class NYBProtocol { P95 = 0, P98 = 1 };

// The guard the 98 protocol puts in front of the configuration of a write and
// alone after the flash command; the module ignores a write without it.
// The value has not been confirmed against a module yet.
inline constexpr std::array<std::uint8_t, 3> NYBWriteGuard = {0x5A, 0xA5, 0x98};

inline constexpr std::size_t NYBPortCount = 4;
inline constexpr std::size_t NYBRecordSize = 20;
inline constexpr std::size_t NYBConfigSize = 16;
inline constexpr std::size_t NYBAlarmSize = 4;
// The one-byte acknowledgement of a write.
inline constexpr std::uint8_t NYBAck95 = 0x7F;
inline constexpr std::uint8_t NYBAck98 = 0x00;
// Command bytes.
inline constexpr std::uint8_t NYBRead95 = 0x00;
inline constexpr std::uint8_t NYBWrite95 = 0x02;
inline constexpr std::uint8_t NYBRead98 = 0x01;
inline constexpr std::uint8_t NYBWrite98 = 0x02;
inline constexpr std::uint8_t NYBFlash98 = 0x08;
inline constexpr char NYBPrefix98[] = "NYQ"; // three ASCII letters, no terminator sent

// The highest value each port field takes (slot: 1..NYBSlotMax).
inline constexpr int NYBProgramIdMax = 3;
inline constexpr int NYBStateMax = 1;
inline constexpr int NYBDirectionMax = 1;
inline constexpr int NYBSlotMin = 1;
inline constexpr int NYBSlotMax = 31;

// Alarm bytes of the last read: slave E1 alarms 0..7, master 0..7, slave
// 8..15, master 8..15; bit n of a byte is alarm n (or 8 + n), 1 = alarm.
using NYBAlarmStatus = std::array<std::uint8_t, NYBAlarmSize>;

// The read answer, field by field (ports 1 to 4 in each array).
struct NYBConfigRecord {
    NYBAlarmStatus alarms{};
    std::array<std::uint8_t, NYBPortCount> programId{};
    std::array<std::uint8_t, NYBPortCount> state{};
    std::array<std::uint8_t, NYBPortCount> slot{};
    std::array<std::uint8_t, NYBPortCount> direction{};

    // bytes must hold NYBRecordSize bytes.
    static NYBConfigRecord FromBytes(const std::uint8_t* bytes);
    std::array<std::uint8_t, NYBRecordSize> Bytes() const;
    // Bytes 4 to 19: what a write carries.
    std::array<std::uint8_t, NYBConfigSize> Config() const;
};

std::vector<std::uint8_t> NYBReadCommand(NYBProtocol protocol);
std::vector<std::uint8_t> NYBWriteCommand(NYBProtocol protocol,
                                          const std::array<std::uint8_t, NYBConfigSize>& config);
// 98 protocol only.
std::vector<std::uint8_t> NYBFlashCommand();
std::uint8_t NYBWriteAck(NYBProtocol protocol);
// The lamp of column (0 slave, 1 master) and row (alarm 0..15): true = alarm.
bool NYBAlarmSet(const NYBAlarmStatus& status, int column, int row);
