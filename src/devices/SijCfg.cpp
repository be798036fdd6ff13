#include "devices/SijCfg.h"

#include "devices/CfgLines.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"

#include <cctype>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr const char* FieldGap = "  ";
// The record floats the six parameters stand in.
constexpr int FirstParamFloat = 1;

// A byte column: a decimal integer 0 to 255, nothing else.
bool ByteToken(std::string_view token, std::uint8_t& value) {
    long long v = 0;
    if (!CfgIntIn(token, 0, 255, v)) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// A value column: a plain number, or one followed by other characters
// ("1,5" from a comma locale is 1), as files in the field hold; a token with
// no number in front is none.
bool ValueToken(std::string_view token, float& value) {
    if (StrictFloat(token, value)) return true;
    const std::string_view t = token.substr(token[0] == '+' || token[0] == '-' ? 1 : 0);
    const bool digit =
        !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) ||
                       (t.size() > 1 && t[0] == '.' && std::isdigit(static_cast<unsigned char>(t[1]))));
    if (!digit) return false;
    value = LenientFloat(token);
    return true;
}

} // namespace

std::string SijCfgAnalogLine(const SijCfg::Analog& analog) {
    std::string line = std::to_string(analog.state);
    for (float v : analog.params) {
        const std::string field = FormatFixed3(v, SijCfg::FieldWidth);
        // A value as wide as its field ("-5.67684212E+10") would run into the
        // one before it and the file would no longer read back: keep a blank.
        if (field.front() != ' ') line += ' ';
        line += field;
    }
    return line;
}

std::string WriteSijCfg(const SijCfg& cfg) {
    std::string text = std::string(SijCfg::Header) + LineEnd;
    for (const SijCfg::Analog& a : cfg.analog)
        text += SijCfgAnalogLine(a) + LineEnd;
    for (std::uint8_t level : cfg.levels)
        text += std::to_string(level) + FieldGap;
    text += LineEnd;
    for (std::uint8_t mask : cfg.masks)
        text += std::to_string(mask) + FieldGap;
    text += std::to_string(cfg.relationBits) + FieldGap + LineEnd;
    return text;
}

SijCfgReadResult ReadSijCfg(std::string_view text) {
    const SijCfgReadResult refused;
    const std::vector<CfgLine> lines = CfgLinesOf(text);
    if (lines.empty()) return refused;
    for (const CfgLine& line : lines)
        for (std::string_view token : line.tokens)
            if (token.size() > SijCfg::MaxToken) return refused;
    // The header stands alone on its line, then each group of values on its
    // own: a line with a value too many or too few, or a value that does not
    // fit its column, refuses the file instead of moving the later values
    // into other channels.
    if (lines[0].tokens[0].find(SijCfg::Header) == std::string_view::npos || lines[0].tokens.size() != 1)
        return refused;
    constexpr std::size_t LevelLine = 1 + SijCfg::AnalogChannels, MaskLine = LevelLine + 1;
    if (lines.size() <= MaskLine) return refused;

    SijCfgReadResult result;
    SijCfg& cfg = result.cfg;
    for (std::size_t i = 0; i < cfg.analog.size(); ++i) {
        const CfgLine& line = lines[1 + i];
        SijCfg::Analog& a = cfg.analog[i];
        if (line.tokens.size() != 1 + SijCfg::ParamCount || !ByteToken(line.tokens[0], a.state))
            return refused;
        for (std::size_t k = 0; k < a.params.size(); ++k)
            if (!ValueToken(line.tokens[1 + k], a.params[k])) return refused;
    }
    const CfgLine& levels = lines[LevelLine];
    if (levels.tokens.size() != cfg.levels.size()) return refused;
    for (std::size_t i = 0; i < cfg.levels.size(); ++i)
        if (!ByteToken(levels.tokens[i], cfg.levels[i])) return refused;
    const CfgLine& masks = lines[MaskLine];
    if (masks.tokens.size() != cfg.masks.size() + 1) return refused;
    for (std::size_t i = 0; i < cfg.masks.size(); ++i)
        if (!ByteToken(masks.tokens[i], cfg.masks[i])) return refused;
    if (!ByteToken(masks.tokens[cfg.masks.size()], cfg.relationBits)) return refused;
    result.ok = true;
    return result;
}

SijCfg SijCfgFrom(DVVOT13& device) {
    SijCfg cfg;
    for (int i = 0; i < SijCfg::AnalogChannels; ++i)
        if (const ChannelRecord* r = device.GetChannelRecord(i)) {
            SijCfg::Analog& a = cfg.analog[static_cast<std::size_t>(i)];
            a.state = r->type;
            for (int k = 0; k < SijCfg::ParamCount; ++k)
                a.params[static_cast<std::size_t>(k)] = r->FloatAt(FirstParamFloat + k);
        }
    for (int i = 0; i < SijCfg::SwitchInputs; ++i)
        if (const SwitchRecord* s = device.GetSwitchRecord(i))
            cfg.levels[static_cast<std::size_t>(i)] = s->type;
    static_assert(SijCfg::Masks == DVVOT13::MaskCount);
    cfg.masks = device.RelayMasks;
    cfg.relationBits = device.RelayRelationBits;
    return cfg;
}

void ApplySijCfg(DVVOT13& device, const SijCfg& cfg) {
    for (int i = 0; i < SijCfg::AnalogChannels; ++i)
        if (ChannelRecord* r = device.GetChannelRecord(i)) {
            const SijCfg::Analog& a = cfg.analog[static_cast<std::size_t>(i)];
            r->type = a.state;
            for (int k = 0; k < SijCfg::ParamCount; ++k)
                r->SetFloat(FirstParamFloat + k, a.params[static_cast<std::size_t>(k)]);
        }
    for (int i = 0; i < SijCfg::SwitchInputs; ++i)
        if (SwitchRecord* s = device.GetSwitchRecord(i)) s->type = cfg.levels[static_cast<std::size_t>(i)];
    device.RelayMasks = cfg.masks;
    device.RelayRelationBits = cfg.relationBits;
}
