// Arbitrary bytes as an SIJ-1 configuration file: the reader never crashes,
// refuses with nothing changed or gives all 93 values, and reads CR LF and LF
// alike; what it gives is written as a file it reads whole again.
#include "devices/SijCfg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool SameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const SijCfg& a, const SijCfg& b) {
    for (std::size_t i = 0; i < a.analog.size(); ++i) {
        if (a.analog[i].state != b.analog[i].state) return false;
        for (std::size_t k = 0; k < a.analog[i].params.size(); ++k)
            if (!SameFloat(a.analog[i].params[k], b.analog[i].params[k])) return false;
    }
    return a.levels == b.levels && a.masks == b.masks && a.relationBits == b.relationBits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SijCfgReadResult r = ReadSijCfg(text);
    // A refusal hands back nothing.
    if (!r.ok && !Same(r.cfg, SijCfg{})) std::abort();

    // The same text with LF line ends reads the same.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    const SijCfgReadResult l = ReadSijCfg(lf);
    if (l.ok != r.ok || !Same(l.cfg, r.cfg)) std::abort();

    // What was read is written as a file the reader takes whole, with the
    // same bytes, masks and relation bits.
    if (r.ok) {
        const SijCfgReadResult again = ReadSijCfg(WriteSijCfg(r.cfg));
        if (!again.ok || again.cfg.levels != r.cfg.levels || again.cfg.masks != r.cfg.masks ||
            again.cfg.relationBits != r.cfg.relationBits)
            std::abort();
        for (std::size_t i = 0; i < r.cfg.analog.size(); ++i)
            if (again.cfg.analog[i].state != r.cfg.analog[i].state) std::abort();
    }
    return 0;
}
