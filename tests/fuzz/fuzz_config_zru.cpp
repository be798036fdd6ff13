// Arbitrary bytes as the GUX unit's configuration file: the reader must stay
// inside its tables whatever the file holds, and leave a model whose counts
// and offsets the sampling pass and the page can index without checks.
#include "devices/Config_ZRU.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

// What every user of the model relies on.
void CheckModel(const CConfig_ZRU& m) {
    Require(m.portCount >= 0 && m.portCount <= CConfig_ZRU::MaxPorts);
    for (int i = 0; i < m.portCount; ++i) {
        const ZRUPortEntry& p = m.ports[i];
        Require(p.port >= 0 && p.port <= 10);
        Require(p.kind == 'S' || p.kind == 'R');
        Require(Terminated(p.settings, sizeof p.settings));
        Require(std::strlen(p.settings) <= 39);
    }
    Require(m.SignalTotal() >= 0 && m.SignalTotal() <= CConfig_ZRU::MaxSignals);
    long long sum = 0;
    for (const ZRUEquipRecord& e : m.equipments) {
        Require(e.signalCount >= 0);
        Require(e.firstSignal == sum);
        sum += e.signalCount;
        Require(Terminated(e.name, sizeof e.name));
    }
    Require(sum == m.SignalTotal());
    for (const ZRUSignalRecord& s : m.signalTable) {
        Require(Terminated(s.name, sizeof s.name));
        Require(s.state == 0 && s.kind == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A fresh model from the whole input.
    CConfig_ZRU fresh;
    Require(fresh.LoadText(text));
    CheckModel(fresh);

    // A model loaded before keeps what the new file lacks; the two files are
    // the input's halves, so sections of one meet the tables of the other.
    static CConfig_ZRU kept;
    const std::size_t half = size / 2;
    Require(kept.LoadText(text.substr(0, half)));
    CheckModel(kept);
    Require(kept.LoadText(text.substr(half)));
    CheckModel(kept);
    if (size % 7 == 0) kept.Clear();

    // The line routines on their own, as the page's tree would meet them.
    CConfig_ZRU::TextFile file{text, 0};
    std::string line, token;
    int lines = 0;
    while (CConfig_ZRU::ReadDataLine(file, line) && ++lines < 64) {
        Require(line.size() <= CConfig_ZRU::LineChars);
        CConfig_ZRU::NextToken(line, token);
        Require(token.size() <= CConfig_ZRU::LineChars);
        (void)CConfig_ZRU::ParseInt(token);
        (void)CConfig_ZRU::ParseFloat(token);
        for (const bool utf8 : {false, true}) {
            char name[40];
            CConfig_ZRU::CopyName(name, token, utf8);
            Require(std::strlen(name) <= CConfig_ZRU::NameChars);
        }
    }
    return 0;
}
