#include "devices/SijCfg.h"

#include "devices/CfgLines.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"

#include <iterator>
#include <vector>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr const char* FieldGap = "  ";
// The record floats the six parameters stand in.
constexpr int FirstParamFloat = 1;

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
    SijCfgReadResult result;
    // A value is a plain number, or one followed by other characters ("1,5"
    // from a comma locale is 1), as files in the field hold; a token with no
    // number in front is none.
    CfgRecordReader reader(text, CfgNumberRule::LeadingNumber, SijCfg::MaxToken);
    const auto refused = [&reader] {
        SijCfgReadResult r;
        r.fault = reader.Fault();
        return r;
    };
    const CfgLine* first = reader.Next();
    if (!first ||
        (reader.TokensFit(*first) && first->tokens[0].find(SijCfg::Header) == std::string_view::npos)) {
        reader.RefuseHeader(first);
        return refused();
    }
    if (reader.Fault()) return refused(); // a token too long
    // The header stands alone on its line, then each group of values on its
    // own: a line too many or too few, a value too many or too few on a
    // line, or a value that does not fit its column, refuses the file
    // instead of moving the later values into other channels.
    if (first->tokens.size() > 1) {
        reader.Refuse(*first, first->tokens[1]);
        return refused();
    }
    static constexpr CfgColumn AnalogColumns[] = {CfgByte,   CfgNumber, CfgNumber, CfgNumber,
                                                  CfgNumber, CfgNumber, CfgNumber};
    static_assert(std::size(AnalogColumns) == 1 + SijCfg::ParamCount);
    const std::vector<CfgColumn> levelColumns(SijCfg::SwitchInputs, CfgByte);
    const std::vector<CfgColumn> maskColumns(SijCfg::Masks + 1, CfgByte);
    SijCfg& cfg = result.cfg;
    std::vector<CfgValue> values;
    for (SijCfg::Analog& a : cfg.analog) {
        if (!reader.Record(AnalogColumns, values)) return refused();
        a.state = static_cast<std::uint8_t>(values[0].integer);
        for (std::size_t k = 0; k < a.params.size(); ++k)
            a.params[k] = values[1 + k].number;
    }
    if (!reader.Record(levelColumns, values)) return refused();
    for (std::size_t i = 0; i < cfg.levels.size(); ++i)
        cfg.levels[i] = static_cast<std::uint8_t>(values[i].integer);
    if (!reader.Record(maskColumns, values)) return refused();
    for (std::size_t i = 0; i < cfg.masks.size(); ++i)
        cfg.masks[i] = static_cast<std::uint8_t>(values[i].integer);
    cfg.relationBits = static_cast<std::uint8_t>(values[cfg.masks.size()].integer);
    if (!reader.End()) return refused();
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
