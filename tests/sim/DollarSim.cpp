/*
 * Simulates a device that answers '$' frames made of hex text: a two-digit address, a two-digit
 * command or return code, a four-character length field, hex INFO pairs, a four-digit checksum and
 * a CR. handle parses each frame handed to it, applies the scripted command and channel remaps,
 * drops frames that are malformed or meant for another address, and lets answer build the return
 * code and INFO from the shared Model. It then applies the queued faults and passes the reply text
 * to deliver. The setters, the remap tables and the model accessors all take mutex_, the same lock
 * that handle and answer hold while reading that state.
 */
#include "sim/DollarSim.h"

#include <cstdio>

namespace sim {

namespace {

// Appends the 32-bit encoded word most significant byte first, giving four INFO bytes per value.
void PutFloat(std::vector<std::uint8_t>& out, float value) {
    const std::uint32_t word = SimEncodeFloat(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Reverses PutFloat; the caller must ensure that at + 4 does not exceed in.size(), as the size
// checks in answer do.
float GetFloat(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | in[at + i];
    return SimDecodeFloat(word);
}

} // namespace

DollarSim::DollarSim(int fd, std::uint8_t address) : LineSim(fd, '$'), adr_(address) {}

DollarSim::~DollarSim() {
    stop();
}

void DollarSim::setAddress(std::uint8_t a) {
    std::lock_guard lock(mutex_);
    adr_ = a;
}
// Faults are queued with a count; handle takes them once per frame that it answers.
void DollarSim::misbehave(Fault fault, int times) {
    queueFault(static_cast<int>(fault), times);
}
void DollarSim::clearFaults() {
    clearQueuedFaults();
}
void DollarSim::setRtn(std::uint8_t rtn) {
    std::lock_guard lock(mutex_);
    rtn_ = rtn;
}
void DollarSim::setShortInfo(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    shortInfo_ = bytes;
}

DollarSim::Model DollarSim::model() const {
    std::lock_guard lock(mutex_);
    return model_;
}
void DollarSim::editModel(const std::function<void(Model&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(model_);
}

// Re-parses every frame the base recorded; a malformed frame still comes back, with raw set and
// wellFormed false.
std::vector<DollarSim::Request> DollarSim::requests() const {
    std::vector<Request> out;
    for (const auto& frame : frames())
        out.push_back(Parse(frame));
    return out;
}

// Sums the value of each two-character hex pair and keeps the low 16 bits; a trailing odd
// character is ignored. Example: "0142" gives 0x01 + 0x42 = 0x0043.
std::uint16_t DollarSim::Checksum(const std::string& pairs) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        sum += static_cast<unsigned>(SimHex(pairs, i, 2));
    return static_cast<std::uint16_t>(sum);
}

// The low 12 bits become three hex digits, prefixed by the sum of those three nibbles modulo 16.
// Example: 26 = 0x01A has nibbles 0, 1 and 10, which sum to 11, so the result is "B01A".
std::string DollarSim::Length(int len) {
    const int sum = ((len >> 8) & 0xF) + ((len >> 4) & 0xF) + (len & 0xF);
    char text[8];
    std::snprintf(text, sizeof text, "%X%03X", sum % 16, len & 0xFFF);
    return text;
}

// The length field counts INFO bytes unless the caller passes one in; the checksum covers
// everything between '$' and itself.
std::string DollarSim::Frame(std::uint8_t adr, std::uint8_t rtn, const std::vector<std::uint8_t>& info,
                             const std::string& length) {
    char head[8];
    std::snprintf(head, sizeof head, "%02X%02X", adr, rtn);
    std::string body = head + (length.empty() ? Length(static_cast<int>(info.size())) : length);
    char pair[3];
    for (auto b : info) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        body += pair;
    }
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
    return "$" + body + sum + "\r";
}

DollarSim::Request DollarSim::Parse(const std::string& raw) {
    Request r;
    r.raw = raw;
    // 14 is the fixed frame size: 1 for '$', 2 for the address, 2 for the command, 4 for the
    // length, 4 for the checksum and 1 for the CR; what remains must form whole hex pairs.
    if (raw.size() < 14 || raw[0] != '$' || raw.back() != '\r' || (raw.size() - 14) % 2 != 0) return r;
    const int adr = SimHex(raw, 1, 2), cmd = SimHex(raw, 3, 2), len = SimHex(raw, 6, 3);
    // The first character of the length field is only checked to be hex; len comes from the three
    // characters after it.
    if (adr < 0 || cmd < 0 || len < 0 || SimHex(raw, 5, 1) < 0) return r;
    r.adr = static_cast<std::uint8_t>(adr);
    r.cmd = static_cast<std::uint8_t>(cmd);
    r.length = raw.substr(5, 4);
    r.len = len;
    r.infoText = raw.substr(9, raw.size() - 14);
    for (std::size_t i = 0; i < r.infoText.size(); i += 2) {
        const int b = SimHex(r.infoText, i, 2);
        // On a bad pair the request returns with wellFormed false and info only partly filled.
        if (b < 0) return r;
        r.info.push_back(static_cast<std::uint8_t>(b));
    }
    // Compares the four hex digits before the CR with the sum over characters 1 to size-6, which
    // is the text between '$' and the checksum.
    r.checksumOk = SimHex(raw, raw.size() - 5, 4) == Checksum(raw.substr(1, raw.size() - 6));
    r.wellFormed = true;
    return r;
}

bool DollarSim::answer(const Request& r, std::uint8_t& rtn, std::vector<std::uint8_t>& info,
                       bool tooManyValues) {
    // Return codes used here: 1 for a bad checksum, 8 for a bad length, a scripted failure's own
    // code, 3 for an unknown command, 4 for a set command with the wrong INFO shape, and 9 for a
    // bad channel on 0x48.
    rtn = 0;
    if (!r.checksumOk) {
        rtn = 1;
        return true;
    }
    // Every command but the clock set counts its INFO in bytes.
    const bool clockSet = r.cmd == 0x59;
    // For the clock set the length counts the 12 INFO characters rather than the 6 bytes:
    // Length(12) is "C00C".
    if (clockSet ? r.length != "C00C" : static_cast<std::size_t>(r.len) != r.info.size()) {
        rtn = 8;
        return true;
    }
    std::lock_guard lock(mutex_);
    Model& m = model_;
    // A frame without INFO has channel -1, which matches only failures that have a negative
    // channel, meaning any channel.
    const int channel = r.info.empty() ? -1 : r.info[0];
    for (auto it = m.failures.begin(); it != m.failures.end(); ++it) {
        if (it->cmd != r.cmd || (it->channel >= 0 && it->channel != channel)) continue;
        rtn = it->rtn;
        // A positive count goes down with each use and the entry is removed at zero, while zero or
        // a negative count never runs out; the return that follows means the erased iterator is
        // never used again.
        if (it->times > 0 && --it->times == 0) m.failures.erase(it);
        return true;
    }
    switch (r.cmd) {
    case 0x42:
    case 0x43: {
        // TooManyValues asks for 41 values, and those past Model::Channels are sent as 0.0.
        const int count = tooManyValues ? 41 : m.valueCount;
        for (int i = 0; i < count; ++i)
            PutFloat(info, i < Model::Channels ? (r.cmd == 0x42 ? m.values[i] : m.raw[i]) : 0.0f);
        return true;
    }
    case 0x47:
        info.push_back(m.sampleMode);
        return true;
    case 0x4B:
        info.push_back(m.fuse);
        return true;
    case 0x4A:
        PutFloat(info, m.boost);
        return true;
    case 0x49:
        // The clock is kept as 12 hex characters and is sent back as six bytes.
        for (std::size_t i = 0; i < 12; i += 2)
            info.push_back(static_cast<std::uint8_t>(SimHex(m.clock, i, 2)));
        return true;
    case 0x48:
        if (r.info.size() != 1 || r.info[0] >= Model::Channels) {
            rtn = 9;
            return true;
        }
        info.push_back(r.info[0]);
        info.push_back(m.params[r.info[0]].type);
        for (float v : m.params[r.info[0]].values)
            PutFloat(info, v);
        return true;
    case 0x57:
        if (r.info.size() != 1) break;
        m.sampleMode = r.info[0];
        return true;
    case 0x58:
        // 26 bytes is the channel, the type and six floats of 4 bytes each (2 + 24).
        if (r.info.size() != 26 || r.info[0] >= Model::Channels) break;
        m.params[r.info[0]].type = r.info[1];
        for (int k = 0; k < 6; ++k)
            m.params[r.info[0]].values[k] = GetFloat(r.info, 2 + 4 * static_cast<std::size_t>(k));
        return true;
    case 0x59:
        // Checks the hex text, because the clock is stored as text.
        if (r.infoText.size() != 12) break;
        m.clock = r.infoText;
        return true;
    case 0x5A:
        if (r.info.size() != 4) break;
        m.boost = GetFloat(r.info, 0);
        return true;
    default:
        rtn = 3;
        return true;
    }
    rtn = 4;
    return true;
}

// The reply is built as for asCmd; times counts down the same way as a scripted failure.
void DollarSim::answerAs(std::uint8_t cmd, std::uint8_t asCmd, int times) {
    std::lock_guard lock(mutex_);
    answerAs_[cmd] = {asCmd, times};
}

void DollarSim::answerChannelAs(std::uint8_t cmd, std::uint8_t channel, std::uint8_t asChannel, int times) {
    std::lock_guard lock(mutex_);
    answerChannelAs_[{cmd, channel}] = {asChannel, times};
}

void DollarSim::handle(const std::string& frame) {
    Request request = Parse(frame);
    std::uint8_t adr, chosenRtn;
    std::size_t shortInfo;
    {
        std::lock_guard lock(mutex_);
        adr = adr_;
        chosenRtn = rtn_;
        shortInfo = shortInfo_;
        auto as = answerAs_.find(request.cmd);
        // The command remap runs first, so the channel lookup below is keyed on the remapped
        // command.
        if (request.wellFormed && request.adr == adr && as != answerAs_.end()) {
            request.cmd = as->second.first;
            if (as->second.second > 0 && --as->second.second == 0) answerAs_.erase(as);
        }
        auto swap = request.info.empty() ? answerChannelAs_.end()
                                         : answerChannelAs_.find({request.cmd, request.info[0]});
        if (request.wellFormed && request.adr == adr && swap != answerChannelAs_.end()) {
            // Both info[0] and infoText are rewritten, since the clock set reads infoText and the
            // other commands read info.
            request.info[0] = swap->second.first;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", unsigned(request.info[0]));
            request.infoText.replace(0, 2, hex);
            if (swap->second.second > 0 && --swap->second.second == 0) answerChannelAs_.erase(swap);
        }
    }
    // Frames that are malformed or meant for another address get no reply, and because the faults
    // are taken only after this check, such frames leave the queue untouched.
    if (!request.wellFormed || request.adr != adr) return;
    const std::vector<int> faults = takeFaults();
    auto has = [&](Fault f) { return Has(faults, static_cast<int>(f)); };

    std::uint8_t rtn = 0;
    std::vector<std::uint8_t> info;
    if (!answer(request, rtn, info, has(Fault::TooManyValues))) return;
    // The Rtn fault replaces the computed code with the one given to setRtn.
    if (has(Fault::Rtn)) rtn = chosenRtn;
    if (has(Fault::ShortInfo) && info.size() > shortInfo) info.resize(shortInfo);
    // Adding 1 wraps 255 around to 0 through the uint8_t cast.
    const std::uint8_t from = has(Fault::OtherAddress) ? static_cast<std::uint8_t>(adr + 1) : adr;
    // Set commands are answered without INFO, unless the clock set mirrors its request.
    const bool setCommand = request.cmd >= 0x57 && request.cmd <= 0x5A;
    std::string text;
    if (setCommand && has(Fault::ClockSetC00C) && request.cmd == 0x59)
        text = Frame(from, rtn, request.info, "C00C");
    else
        text = Frame(from, rtn, setCommand ? std::vector<std::uint8_t>{} : info);

    // Each queued fault becomes a flag for deliver, which also receives the request frame.
    Shape shape;
    shape.silence = has(Fault::Silence);
    shape.strayByte = has(Fault::StrayByte);
    shape.badChecksum = has(Fault::BadChecksum);
    shape.lowerCaseChecksum = has(Fault::LowerCaseChecksum);
    shape.echo = has(Fault::Echo);
    shape.noCr = has(Fault::NoCr);
    shape.slowChunks = has(Fault::SlowChunks);
    shape.leadingCr = has(Fault::LeadingCr);
    deliver(std::move(text), frame, shape);
}

} // namespace sim
