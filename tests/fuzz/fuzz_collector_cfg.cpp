// Arbitrary bytes as a QDL-3 or KEJ-1 configuration file: the reader never
// crashes, refuses with nothing (naming at most the one token of the line
// that did not fit) or gives every record, and reads CR LF and LF alike.
#include "devices/CollectorCfg.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

static void Check(CollectorCfgKind kind, std::string_view text) {
    const CollectorCfgReadResult r = ReadCollectorCfg(kind, text);
    if (!r.ok && (!r.records.empty() || r.formatErrors.size() > 1)) std::abort();
    if (r.ok && static_cast<int>(r.records.size()) != CollectorCfg::RecordsRead(kind)) std::abort();
    for (const std::string& token : r.formatErrors)
        if (token.empty() || token.size() > CollectorCfg::MaxToken) std::abort();

    // The same text with LF line ends reads the same (when it has CR LF ones).
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    const CollectorCfgReadResult l = ReadCollectorCfg(kind, lf);
    if (l.ok != r.ok || l.formatErrors != r.formatErrors) std::abort();
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        if (l.records[i].type != r.records[i].type) std::abort();
        for (int k = 0; k < CollectorCfg::ParamCount; ++k) {
            const float a = l.records[i].params[k], b = r.records[i].params[k];
            if (!(a == b) && !(a != a && b != b)) std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(CollectorCfgKind::QDL3, text);
    Check(CollectorCfgKind::KEJ1, text);
    return 0;
}
