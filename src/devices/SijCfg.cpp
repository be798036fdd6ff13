#include "devices/SijCfg.h"

#include "devices/CollectorCfg.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr const char* FieldGap = "  ";
// The record floats the six parameters stand in.
constexpr int FirstParamFloat = 1;

std::uint8_t LowByte(std::string_view token) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(LenientInt(token)) & 0xFF);
}

// Takes the next token of a value; false when the file ends or the token is
// longer than any the format can hold.
bool NextValue(std::string_view text, std::size_t& pos, std::string_view& token) {
    return NextCfgToken(text, pos, token) && token.size() <= SijCfg::MaxToken;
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
    std::size_t pos = 0;
    std::string_view token;
    if (!NextValue(text, pos, token) || token.find(SijCfg::Header) == std::string_view::npos) return refused;

    SijCfgReadResult result;
    SijCfg& cfg = result.cfg;
    for (SijCfg::Analog& a : cfg.analog) {
        if (!NextValue(text, pos, token)) return refused;
        a.state = LowByte(token);
        for (float& v : a.params) {
            if (!NextValue(text, pos, token)) return refused;
            if (!StrictFloat(token, v)) v = LenientFloat(token);
        }
    }
    for (std::uint8_t& level : cfg.levels) {
        if (!NextValue(text, pos, token)) return refused;
        level = LowByte(token);
    }
    for (std::uint8_t& mask : cfg.masks) {
        if (!NextValue(text, pos, token)) return refused;
        mask = LowByte(token);
    }
    if (!NextValue(text, pos, token)) return refused;
    cfg.relationBits = LowByte(token);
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
