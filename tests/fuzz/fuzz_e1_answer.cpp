// Arbitrary answers of the two E1 modules: the NYB2000's 20-byte
// configuration record and its write acknowledgement, and the WEF unit's E1
// module's read answer and write return code. The decoders read nothing
// beyond the bytes received (the rest of the buffer is poisoned), take only
// answers of their exact length, and what they decode encodes back to the
// same fields.
#include "devices/NYB2000.h"
#include "devices/WEFNyb.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::size_t BufferBytes = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t count = size < BufferBytes ? size : BufferBytes;
    auto buffer = std::make_unique<std::uint8_t[]>(BufferBytes);
    if (count) std::memcpy(buffer.get(), data, count);
    ASAN_POISON_MEMORY_REGION(buffer.get() + count, BufferBytes - count);

    // NYB2000: the page takes a record only when exactly 20 bytes came.
    if (count == NYBRecordSize) {
        const NYBConfigRecord record = NYBConfigRecord::FromBytes(buffer.get());
        const auto bytes = record.Bytes();
        Require(std::memcmp(bytes.data(), buffer.get(), NYBRecordSize) == 0);
        const auto config = record.Config();
        Require(std::memcmp(config.data(), buffer.get() + NYBAlarmSize, NYBConfigSize) == 0);
        for (int column = 0; column < 2; ++column)
            for (int row = 0; row < 16; ++row)
                (void)NYBAlarmSet(record.alarms, column, row);
    }

    // WEF E1: a read answer decodes only at its exact length, and what it
    // decodes writes back with the same fields.
    const auto settings = WefNybDecodeReadAnswer(buffer.get(), count);
    Require(!settings || count == wefnyb::ReadAnswerSize);
    if (settings) {
        Require(settings->firstSlot >= 0 && settings->firstSlot <= wefnyb::SlotMask);
        Require(settings->videoIndex >= -1 && settings->videoIndex <= 3);
        Require(settings->dataIndex >= -1 && settings->dataIndex < wefnyb::DataRates);
        if (settings->videoIndex >= 0 && settings->videoIndex < wefnyb::VideoRates) {
            const auto command = WefNybWriteCommand(*settings);
            Require(command.has_value() && command->size() == wefnyb::CommandSize);
            const auto again = WefNybDecodeReadAnswer(reinterpret_cast<const std::uint8_t*>(command->data()),
                                                      command->size());
            Require(again.has_value() && again->flags == settings->flags &&
                    again->firstSlot == settings->firstSlot && again->videoIndex == settings->videoIndex);
        }
    }
    const auto code = WefNybWriteReturnCode(buffer.get(), count);
    Require(!code || count == wefnyb::WriteAnswerSize);

    ASAN_UNPOISON_MEMORY_REGION(buffer.get() + count, BufferBytes - count);
    return 0;
}
