/*
 * Builds the NYB2000 module's raw command frames and converts its 20-byte configuration record
 * between bytes and fields. A read answer is parsed by FromBytes. A write sends Config(), the 16
 * bytes after the alarms, through NYBWriteCommand, and NYBWriteAck gives the reply byte to expect
 * for the same protocol. In the 98 protocol, every frame starts with the three prefix letters and
 * the command byte, and writes and flash add the guard.
 */
#include "devices/NYB2000.h"

#include <algorithm>

namespace {

void appendPrefix(std::vector<std::uint8_t>& frame, std::uint8_t command) {
    // Only the three letters are copied; the array's terminating NUL is left out.
    frame.insert(frame.end(), NYBPrefix98, NYBPrefix98 + 3);
    frame.push_back(command);
}

} // namespace

NYBConfigRecord NYBConfigRecord::FromBytes(const std::uint8_t* bytes) {
    NYBConfigRecord r;
    std::copy_n(bytes, NYBAlarmSize, r.alarms.begin());
    // The record layout: alarms at 0-3, program ids at 4-7, states at 8-11, slots at 12-15,
    // directions at 16-19.
    std::copy_n(bytes + 4, NYBPortCount, r.programId.begin());
    std::copy_n(bytes + 8, NYBPortCount, r.state.begin());
    std::copy_n(bytes + 12, NYBPortCount, r.slot.begin());
    std::copy_n(bytes + 16, NYBPortCount, r.direction.begin());
    return r;
}

std::array<std::uint8_t, NYBRecordSize> NYBConfigRecord::Bytes() const {
    std::array<std::uint8_t, NYBRecordSize> out{};
    std::copy(alarms.begin(), alarms.end(), out.begin());
    const auto config = Config();
    std::copy(config.begin(), config.end(), out.begin() + NYBAlarmSize);
    return out;
}

std::array<std::uint8_t, NYBConfigSize> NYBConfigRecord::Config() const {
    std::array<std::uint8_t, NYBConfigSize> out{};
    auto at = out.begin();
    // This order must match the offsets FromBytes reads, so that Bytes() and FromBytes round-trip
    // a record.
    for (const auto* field : {&programId, &state, &slot, &direction})
        at = std::copy(field->begin(), field->end(), at);
    return out;
}

std::vector<std::uint8_t> NYBReadCommand(NYBProtocol protocol) {
    if (protocol == NYBProtocol::P95) return {NYBRead95};
    std::vector<std::uint8_t> frame;
    appendPrefix(frame, NYBRead98);
    return frame;
}

std::vector<std::uint8_t> NYBWriteCommand(NYBProtocol protocol,
                                          const std::array<std::uint8_t, NYBConfigSize>& config) {
    std::vector<std::uint8_t> frame;
    if (protocol == NYBProtocol::P95) {
        frame.push_back(NYBWrite95);
    } else {
        appendPrefix(frame, NYBWrite98);
        frame.insert(frame.end(), NYBWriteGuard.begin(), NYBWriteGuard.end());
    }
    frame.insert(frame.end(), config.begin(), config.end());
    return frame;
}

std::vector<std::uint8_t> NYBFlashCommand() {
    std::vector<std::uint8_t> frame;
    appendPrefix(frame, NYBFlash98);
    frame.insert(frame.end(), NYBWriteGuard.begin(), NYBWriteGuard.end());
    return frame;
}

std::uint8_t NYBWriteAck(NYBProtocol protocol) {
    return protocol == NYBProtocol::P95 ? NYBAck95 : NYBAck98;
}

bool NYBAlarmSet(const NYBAlarmStatus& status, int column, int row) {
    if (column < 0 || column > 1 || row < 0 || row > 15) return false;
    // Row 10 in column 1 reads index 1 + 2 x 1 = 3 (master 8..15), bit 2. Out-of-range positions
    // read as no alarm.
    const std::uint8_t byte = status[static_cast<std::size_t>(column + 2 * (row / 8))];
    return (byte >> (row % 8)) & 1;
}
