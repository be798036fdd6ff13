// Arbitrary bytes as "JOQ.CFG": the reader gives a table inside the limits
// the page relies on, or nothing, and a table it gives writes back to a file
// that reads as the same table.
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto table = ParseJOQCfg(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!table) return 0;
    Require(table->period <= DVJOQ::MaxPeriodSeconds);
    Require(table->entries.size() <= static_cast<std::size_t>(DVJOQ::MaxEquip));
    for (const auto& e : table->entries) {
        Require(e.flags.size() <= static_cast<std::size_t>(DVJOQ::MaxSignalsV2));
        Require(!e.name.empty());
        for (auto f : e.flags)
            Require((f & ~(EquipSignal::SwitchBit | EquipSignal::KeptBit)) == 0);
    }
    const auto again = ParseJOQCfg(WriteJOQCfg(*table));
    Require(again && again->period == table->period && again->entries.size() == table->entries.size());
    for (std::size_t i = 0; i < table->entries.size(); ++i)
        Require(again->entries[i].flags == table->entries[i].flags &&
                again->entries[i].name == table->entries[i].name &&
                again->entries[i].address == table->entries[i].address);
    return 0;
}
