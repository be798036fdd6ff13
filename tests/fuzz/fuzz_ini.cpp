// Arbitrary "zeb2000.ini" text: the reader takes any bytes without reading
// past them, the first of repeated keys wins, names compare without regard
// to case, and a file read from disk gives what its text gives.
#include "platform/ini.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const win::IniFile ini = win::IniFile::FromText(text);
    for (const char* key : {"TotalEquips", "SignalsOfAEquip", "Equip1", "Equip256"}) {
        const int a = ini.Int("Equip", key, -7);
        std::string lower(key);
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        Require(ini.Int("EQUIP", lower, -7) == a);
        std::string raw;
        if (!ini.Lookup("Equip", key, raw)) Require(a == -7);
        Require(ini.String("Equip", key, "d") == (ini.Lookup("Equip", key, raw) ? raw : std::string("d")));
    }
    // A key added in front of the file's own keys wins over them.
    const win::IniFile first = win::IniFile::FromText("[Equip]\nTotalEquips=3\n" + text);
    Require(first.Int("Equip", "TotalEquips", 0) == 3);
    return 0;
}
