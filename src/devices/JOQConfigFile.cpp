#include "devices/JOQConfigFile.h"

#include "devices/JOQ.h"

#include <cctype>
#include <charconv>

namespace {

const char* const Header = "[JOQ.CFG]";
constexpr std::size_t MaxSkippedLine = 199;
static_assert(JOQCfgMaxSignals == DVJOQ::MaxSignalsV2, "an entry holds what a version-2 table sends");

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads the file word by word, as a stream of blank-separated tokens.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    std::optional<std::string_view> Next() {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
        if (pos_ >= text_.size()) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // A decimal integer word (an optional sign, then digits only).
    std::optional<long long> Number() {
        const auto w = Next();
        if (!w || w->empty() || w->size() > 18) return std::nullopt;
        std::string_view digits = *w;
        if (digits.front() == '+') digits.remove_prefix(1);
        long long v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        return v;
    }
    // Skips the rest of the current line (a bounded amount of it).
    void SkipLine() {
        std::size_t skipped = 0;
        while (pos_ < text_.size() && text_[pos_] != '\n' && skipped < MaxSkippedLine) {
            ++pos_;
            ++skipped;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::string WriteJOQCfg(const JOQCfgTable& table) {
    std::string out = std::string(Header) + "\r\n";
    out += std::to_string(table.entries.size()) + "\t" + std::to_string(table.period) + "\r\n";
    for (const auto& e : table.entries) {
        out += std::to_string(e.address) + "\t" + std::to_string(e.flags.size()) + "\t" + e.name + "\r\n";
        for (std::uint8_t f : e.flags) {
            out += (f & EquipSignal::SwitchBit) ? "1\t" : "0\t";
            out += (f & EquipSignal::KeptBit) ? "1\t-\r\n" : "0\t-\r\n";
        }
    }
    return out;
}

std::optional<JOQCfgTable> ParseJOQCfg(std::string_view text) {
    Words words(text);
    for (;;) {
        const auto w = words.Next();
        if (!w) return std::nullopt;
        if (w->find(Header) != std::string_view::npos) break;
        if (w->front() != '/') return std::nullopt;
    }
    const auto count = words.Number();
    const auto period = words.Number();
    if (!count || !period || *count < 0 || *period < 0 || *period > DVJOQ::MaxPeriodSeconds)
        return std::nullopt;

    JOQCfgTable table;
    table.period = static_cast<std::uint16_t>(*period);
    for (long long i = 0; i < *count; ++i) {
        const auto address = words.Number();
        const auto signals = words.Number();
        const auto name = words.Next();
        if (!address || !signals || !name || *address < 0 || *address > 255 || *signals < 0 ||
            *signals > JOQCfgMaxSignals)
            return std::nullopt;
        JOQCfgEntry entry;
        entry.address = static_cast<std::uint8_t>(*address);
        entry.name = std::string(*name);
        entry.flags.reserve(static_cast<std::size_t>(*signals));
        for (long long k = 0; k < *signals; ++k) {
            const auto type = words.Number();
            const auto kept = words.Number();
            if (!type || !kept) return std::nullopt;
            std::uint8_t f = 0;
            if (*type & 1) f |= EquipSignal::SwitchBit;
            if (*kept & 1) f |= EquipSignal::KeptBit;
            entry.flags.push_back(f);
            words.SkipLine();
        }
        if (table.entries.size() < static_cast<std::size_t>(DVJOQ::MaxEquip))
            table.entries.push_back(std::move(entry));
    }
    return table;
}
