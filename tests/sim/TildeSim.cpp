/*
 * Builds, parses and answers "~"-framed ASCII-hex frames, each made of version, address, CID1,
 * CID2 or return code, a length field with its own check nibble, the info text, a 16-bit checksum
 * and CR. handle parses a frame and applies the answerAs and answerChannelAs rewrites under
 * mutex_. It then calls the handler registered for the CID2 without that lock, shapes the reply
 * with the queued faults and passes it to deliver. Frames starting "~M" go instead to handleBlock,
 * which reads or writes the collector's blocks. installCollector routes eight CID2 values to
 * collectorAnswer, whose state sits under its own collectorMutex_.
 */
#include "sim/TildeSim.h"

#include <cstdio>

namespace sim {

// Each factory sets one field of an otherwise default Reply; handle checks silent first, then raw,
// and otherwise frames rtn with infoText.
TildeSim::Reply TildeSim::Reply::Ok(const std::vector<std::uint8_t>& bytes) {
    Reply r;
    r.infoText = Hex(bytes);
    return r;
}
TildeSim::Reply TildeSim::Reply::Text(std::string infoText) {
    Reply r;
    r.infoText = std::move(infoText);
    return r;
}
TildeSim::Reply TildeSim::Reply::Code(std::uint8_t rtn) {
    Reply r;
    r.rtn = rtn;
    return r;
}
TildeSim::Reply TildeSim::Reply::Silence() {
    Reply r;
    r.silent = true;
    return r;
}
TildeSim::Reply TildeSim::Reply::Raw(std::string bytes) {
    Reply r;
    r.raw = std::move(bytes);
    return r;
}

// Switch types hold the character '1', so the 0x6D answer reports them as type 31.
TildeSim::Collector::Collector() : configBlock(DefaultConfig(1)) {
    for (auto& t : switchTypes)
        t = '1';
}

std::string TildeSim::Collector::DefaultConfig(int version) {
    std::string block;
    // Version 1 gives 12 floats 0, 1.5, … 16.5; any other version gives 20 floats followed by the
    // 19 bytes 00 to 12 in hex.
    const int floats = version == 1 ? 12 : 20;
    for (int k = 0; k < floats; ++k)
        block += SimFloatHex(1.5f * static_cast<float>(k));
    if (version != 1)
        for (int j = 0; j < 19; ++j) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", j);
            block += pair;
        }
    return block;
}

TildeSim::TildeSim(int fd) : LineSim(fd, '~') {}

// stop() must run here, before this class's members are destroyed, so the thread cannot call
// handle on them from the base destructor.
TildeSim::~TildeSim() {
    stop();
}

void TildeSim::setVer(std::uint8_t v) {
    std::lock_guard lock(mutex_);
    ver_ = v;
}
void TildeSim::setAddress(std::uint8_t a) {
    std::lock_guard lock(mutex_);
    adr_ = a;
}
void TildeSim::setCid1(std::uint8_t c) {
    std::lock_guard lock(mutex_);
    cid1_ = c;
}
void TildeSim::setAnswerAll(bool all) {
    std::lock_guard lock(mutex_);
    answerAll_ = all;
}
void TildeSim::on(std::uint8_t cid2, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[cid2] = std::move(handler);
}
void TildeSim::misbehave(Fault fault, int times) {
    queueFault(static_cast<int>(fault), times);
}
void TildeSim::clearFaults() {
    clearQueuedFaults();
}

std::vector<TildeSim::Request> TildeSim::requests() const {
    std::vector<Request> out;
    for (const auto& frame : frames())
        out.push_back(Parse(frame));
    return out;
}

std::uint16_t TildeSim::Checksum(const std::string& afterSoi) {
    unsigned sum = 0;
    for (unsigned char c : afterSoi)
        sum += c;
    // Two's complement of the byte sum, so the text's sum plus the checksum is 0 mod 65536: "1"
    // (0x31) gives 0xFFCF, and empty text gives 0.
    return static_cast<std::uint16_t>((0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

std::string TildeSim::Length(int lenid) {
    // The check nibble makes the three length digits plus it sum to 0 mod 16: lenid 18 (0x012) has
    // digit sum 3, so the field is "D012"; lenid 0 gives "0000".
    const int sum = ((lenid >> 8) & 0xF) + ((lenid >> 4) & 0xF) + (lenid & 0xF);
    char text[8];
    std::snprintf(text, sizeof text, "%X%03X", (16 - sum % 16) % 16, lenid & 0xFFF);
    return text;
}

std::string TildeSim::Frame(std::uint8_t ver, std::uint8_t adr, std::uint8_t cid1, std::uint8_t rtnOrCid2,
                            const std::string& infoText) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X%02X%02X%02X", ver, adr, cid1, rtnOrCid2);
    // A whole frame is 18 characters plus the info text: "~", 8 head digits, 4 length digits,
    // info, 4 sum digits and CR.
    const std::string body = head + Length(static_cast<int>(infoText.size())) + infoText;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
    return "~" + body + sum + "\r";
}

std::string TildeSim::Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

TildeSim::Request TildeSim::Parse(const std::string& raw) {
    Request r;
    r.raw = raw;
    if (raw.size() < 18 || raw[0] != '~' || raw.back() != '\r') return r;
    // Position 9 holds the length's check nibble; lenid is read from the three digits after it,
    // and a negative SimHex result marks a field as not hex.
    const int ver = SimHex(raw, 1, 2), adr = SimHex(raw, 3, 2), cid1 = SimHex(raw, 5, 2),
              cid2 = SimHex(raw, 7, 2), lenid = SimHex(raw, 10, 3);
    if (ver < 0 || adr < 0 || cid1 < 0 || cid2 < 0 || lenid < 0) return r;
    // 13 characters precede the info and 5 follow it, so lenid 4 requires a 22-character frame.
    if (13u + static_cast<unsigned>(lenid) + 5u != raw.size()) return r;
    r.ver = static_cast<std::uint8_t>(ver);
    r.adr = static_cast<std::uint8_t>(adr);
    r.cid1 = static_cast<std::uint8_t>(cid1);
    r.cid2 = static_cast<std::uint8_t>(cid2);
    r.lenid = lenid;
    r.infoText = raw.substr(13, static_cast<std::size_t>(lenid));
    // Info bytes are decoded pair by pair; an odd last digit is ignored and the first non-hex pair
    // ends the list, so info may be shorter than half of infoText.
    for (std::size_t i = 0; i + 1 < r.infoText.size(); i += 2) {
        const int b = SimHex(r.infoText, i, 2);
        if (b < 0) break;
        r.info.push_back(static_cast<std::uint8_t>(b));
    }
    const int sum = SimHex(raw, raw.size() - 5, 4);
    // A wrong checksum still leaves the request well-formed; the handler decides, and
    // collectorAnswer answers it with code 1.
    r.checksumOk = sum == Checksum(raw.substr(1, raw.size() - 6));
    r.wellFormed = true;
    return r;
}

std::string TildeSim::BlockAnswerFrame(char command, const std::string& block) {
    // Block answers have no version, address or length field: "~M", the command, the block, a
    // checksum over everything after "~", then CR.
    const std::string body = std::string("M") + command + block;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
    return "~" + body + sum + "\r";
}

LineSim::Shape TildeSim::shapeOf(const std::vector<int>& faults) const {
    auto has = [&](Fault f) { return Has(faults, static_cast<int>(f)); };
    Shape shape;
    shape.silence = has(Fault::Silence);
    shape.strayByte = has(Fault::StrayByte);
    shape.twoStrayBytes = has(Fault::TwoStrayBytes);
    shape.badChecksum = has(Fault::BadChecksum);
    shape.lowerCaseChecksum = has(Fault::LowerCaseChecksum);
    shape.echo = has(Fault::Echo);
    shape.noCr = has(Fault::NoCr);
    shape.trailingBytes = has(Fault::TrailingBytes);
    shape.slowChunks = has(Fault::SlowChunks);
    return shape;
}

void TildeSim::answerAs(std::uint8_t cid2, std::uint8_t asCid2, int times) {
    std::lock_guard lock(mutex_);
    // A positive times counts down in handle and erases the rewrite at zero; zero or a negative
    // count keeps it for good.
    answerAs_[cid2] = {asCid2, times};
}

void TildeSim::answerChannelAs(std::uint8_t cid2, std::uint8_t channel, std::uint8_t asChannel, int times) {
    std::lock_guard lock(mutex_);
    answerChannelAs_[{cid2, channel}] = {asChannel, times};
}

void TildeSim::handle(const std::string& frame) {
    // Block frames are recognised before parsing, since they do not have the normal layout.
    if (frame.size() >= 3 && frame[0] == '~' && frame[1] == 'M') {
        handleBlock(frame);
        return;
    }
    const Request request = Parse(frame);
    Request asked = request; // as the handler sees it: answerAs changes its CID2
    Handler handler;
    std::uint8_t ver, adr, cid1;
    bool answerAll;
    {
        std::lock_guard lock(mutex_);
        ver = ver_;
        adr = adr_;
        cid1 = cid1_;
        answerAll = answerAll_;
        if (request.wellFormed) {
            auto as = answerAs_.find(request.cid2);
            // Rewrites count down only for requests this sim answers, so a request to another
            // address leaves the counts as they were.
            if (as != answerAs_.end() && (answerAll_ || request.adr == adr_)) {
                asked.cid2 = as->second.first;
                if (as->second.second > 0 && --as->second.second == 0) answerAs_.erase(as);
            }
            // The channel rewrite is looked up with the CID2 after answerAs, and it patches both
            // info[0] and the first two infoText digits so that a handler reading either sees the
            // same channel.
            auto swap = asked.info.empty() ? answerChannelAs_.end()
                                           : answerChannelAs_.find({asked.cid2, asked.info[0]});
            if (swap != answerChannelAs_.end() && (answerAll_ || request.adr == adr_)) {
                asked.info[0] = swap->second.first;
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", unsigned(asked.info[0]));
                asked.infoText.replace(0, 2, hex);
                if (swap->second.second > 0 && --swap->second.second == 0) answerChannelAs_.erase(swap);
            }
            auto it = handlers_.find(asked.cid2);
            if (it != handlers_.end()) handler = it->second;
        }
    }
    if (!request.wellFormed) return;
    if (!answerAll && request.adr != adr) return;

    // The handler runs without mutex_ held, since collectorAnswer itself locks mutex_; with no
    // handler the answer is return code 4.
    const Reply reply = handler ? handler(asked) : Reply::Code(4);
    if (reply.silent) return;
    if (reply.ver) ver = *reply.ver;
    if (reply.adr) adr = *reply.adr;
    if (reply.cid1) cid1 = *reply.cid1;
    // Faults are taken only after a silent reply has returned, so a silent reply leaves the queued
    // faults for the next answer.
    const std::vector<int> faults = takeFaults();
    auto has = [&](Fault f) { return Has(faults, static_cast<int>(f)); };
    Shape shape = shapeOf(faults);

    std::string text;
    if (!reply.raw.empty()) {
        text = reply.raw;
        // Raw reply bytes take the place of every fault-built text, and they are never echoed; the
        // other shape faults still apply to them.
        shape.echo = false;
    } else if (has(Fault::Jumper)) {
        text = "~M3\r";
    } else if (has(Fault::TooShort)) {
        text = "~\r";
    } else if (has(Fault::LongLenid)) {
        char head[16];
        std::snprintf(head, sizeof head, "%02X%02X%02X%02X", ver, adr, cid1, reply.rtn);
        const std::string body = head + Length(static_cast<int>(reply.infoText.size()) + 2) + reply.infoText;
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
        text = "~" + body + sum + "\r";
    } else {
        // adr + 1 wraps as a byte, so address 0xFF answers as 0x00.
        const std::uint8_t from = has(Fault::OtherAddress) ? static_cast<std::uint8_t>(adr + 1) : adr;
        text = Frame(ver, from, cid1, reply.rtn, reply.infoText);
    }
    deliver(std::move(text), frame, shape);
}

void TildeSim::handleBlock(const std::string& frame) {
    const char command = frame[2];
    std::string text;
    {
        std::lock_guard lock(collectorMutex_);
        Collector& c = collector_;
        if (frame == "~M1\r") {
            text = BlockAnswerFrame(command, c.configBlock);
        } else if (frame == "~M6\r") {
            text = BlockAnswerFrame(command, c.shiftBlock);
        } else if ((command == '0' || command == '5') && frame.size() >= 8) {
            // Drops the three-character "~M" prefix and the five-character sum-and-CR suffix,
            // leaving the block alone.
            const std::string block = frame.substr(3, frame.size() - 8);
            const bool checksumOk =
                SimHex(frame, frame.size() - 5, 4) == Checksum(frame.substr(1, frame.size() - 6));
            const std::size_t size = command == '0' ? Collector::ConfigChars(c.blockVersion) : 26;
            // A wrong checksum or size answers "~M3\r" and leaves the collector unchanged.
            if (!checksumOk || block.size() != size) {
                text = "~M3\r";
            } else {
                (command == '0' ? c.configBlock : c.shiftBlock) = block;
                ++c.blockWrites;
                // The block is already stored and counted whatever writeAnswer chooses, Refuse
                // included.
                switch (c.writeAnswer) {
                case BlockAnswer::Accept:
                    text = "~M4\r";
                    break;
                case BlockAnswer::AcceptNoCr:
                    text = "~M4";
                    break;
                case BlockAnswer::Refuse:
                    text = "~M3\r";
                    break;
                case BlockAnswer::Other:
                    text = "~M9\r";
                    break;
                }
            }
        } else {
            // Any other "~M" frame gets no answer and takes no queued fault.
            return; // not a block request
        }
    }
    const std::vector<int> faults = takeFaults();
    // Jumper is applied after TooShort, so it wins when both are queued.
    if (Has(faults, static_cast<int>(Fault::TooShort))) text = "~\r";
    if (Has(faults, static_cast<int>(Fault::Jumper))) text = "~M3\r";
    deliver(std::move(text), frame, shapeOf(faults));
}

// ---- the collector ------------------------------------------------------------

void TildeSim::installCollector() {
    // Replaces any handler already set for these CID2 values, each through on() under mutex_.
    for (std::uint8_t cid2 : {0x61, 0x62, 0x63, 0x65, 0x6B, 0x6C, 0x6D, 0x6E})
        on(cid2, [this](const Request& r) { return collectorAnswer(r); });
}

TildeSim::Collector TildeSim::collector() const {
    std::lock_guard lock(collectorMutex_);
    return collector_;
}

void TildeSim::editCollector(const std::function<void(Collector&)>& edit) {
    std::lock_guard lock(collectorMutex_);
    edit(collector_);
}

TildeSim::Reply TildeSim::collectorAnswer(const Request& r) {
    std::uint8_t ownCid1;
    {
        std::lock_guard lock(mutex_);
        ownCid1 = cid1_;
    }
    if (!r.checksumOk) return Reply::Code(1);
    const bool fixedCid1 = r.cid2 == 0x6C || r.cid2 == 0x6E;
    // 0x6C and 0x6E must carry CID1 0; every other collector command must carry the sim's own
    // CID1, or else the answer is code 7.
    if (r.cid1 != (fixedCid1 ? 0 : ownCid1)) return Reply::Code(7);

    std::lock_guard lock(collectorMutex_);
    Collector& c = collector_;
    const std::string& info = r.infoText;
    auto floatAt = [&](std::size_t pos) {
        return SimDecodeFloat(static_cast<std::uint32_t>(SimHex(info, pos, 8)));
    };
    // The request's index, for the chosen failures.
    int index = -1;
    if ((r.cid2 == 0x6D || r.cid2 == 0x6E) && !r.info.empty()) index = r.info[0];
    // For 0x65 with two info bytes the index joins them: 0C 01 gives 12 * 256 + 1 = 3073.
    if (r.cid2 == 0x65 && r.lenid == 4 && r.info.size() == 2) index = r.info[0] * 256 + r.info[1];
    for (auto it = c.failures.begin(); it != c.failures.end(); ++it) {
        // A chosen failure with a negative index matches every request of its CID2.
        if (it->cid2 != r.cid2 || (it->index >= 0 && it->index != index)) continue;
        const std::uint8_t rtn = it->rtn;
        if (r.cid2 == 0x65 && index >= 0)
            c.outputs.push_back({index / 256, index % 256, false, std::chrono::steady_clock::now()});
        // The erased iterator is never used again, since the function returns on the next line; a
        // count of zero or below fails forever.
        if (it->times > 0 && --it->times == 0) c.failures.erase(it);
        return Reply::Code(rtn);
    }
    switch (r.cid2) {
    case 0x61:
    case 0x62: {
        std::string text;
        for (int i = 0; i < c.valueCount; ++i)
            text += SimFloatHex(i < Collector::Channels ? (r.cid2 == 0x61 ? c.values[i] : c.raw[i]) : 0.0f);
        return Reply::Text(text);
    }
    case 0x63:
        return Reply::Text(c.switchStates);
    case 0x6B:
        return Reply::Ok(std::vector<std::uint8_t>(c.clock, c.clock + 6));
    case 0x6C:
        if (r.lenid != 12 || r.info.size() != 6) return Reply::Code(4);
        for (int i = 0; i < 6; ++i)
            c.clock[i] = r.info[i];
        return Reply::Ok();
    case 0x6D: {
        if (r.info.size() != 1 || r.info[0] > Collector::LastChannel) return Reply::Code(9);
        const int ch = r.info[0];
        char head[16];
        std::string text;
        if (ch < Collector::Channels) {
            // Channel, ten zeros and type make 14 digits, then six 8-digit floats, 62 in all, the
            // same layout a 0x6E write takes.
            std::snprintf(head, sizeof head, "%02X0000000000%02X", ch, c.analog[ch].type);
            text = head;
            for (float v : c.analog[ch].values)
                text += SimFloatHex(v);
        } else {
            std::snprintf(head, sizeof head, "%02X0000000000%02X", ch,
                          c.switchTypes[ch - Collector::Channels]);
            text = head + std::string(48, '0');
        }
        return Reply::Text(text);
    }
    case 0x6E: {
        // The type digits follow the ten zeros after the channel; the floats start at digit 14, so
        // an analog write must have lenid 62 and a switch write lenid 14.
        const int ch = SimHex(info, 0, 2), type = SimHex(info, 12, 2);
        if (ch < 0 || type < 0) return Reply::Code(4);
        if (ch < Collector::Channels && r.lenid == 62) {
            c.analog[ch].type = static_cast<std::uint8_t>(type);
            for (int k = 0; k < 6; ++k)
                c.analog[ch].values[k] = floatAt(14 + 8 * static_cast<std::size_t>(k));
            return Reply::Ok();
        }
        if (ch >= Collector::Channels && ch <= Collector::LastChannel && r.lenid == 14) {
            c.switchTypes[ch - Collector::Channels] = static_cast<std::uint8_t>(type);
            return Reply::Ok();
        }
        return Reply::Code(9);
    }
    case 0x65: {
        // QDL-3: "C004" channel value, then "E002" "4F". VOT-1: "D003"
        // channel and one action digit, then "F001" "O".
        const bool first = (r.lenid == 4) || (r.lenid == 3 && info[2] >= '0' && info[2] <= '9');
        const bool second = (r.lenid == 2 && info == "4F") || (r.lenid == 1 && info == "O");
        if (first) {
            const int channel = static_cast<int>(SimHex(info, 0, 2));
            const int value = r.lenid == 4 ? static_cast<int>(SimHex(info, 2, 2)) : info[2] - '0';
            c.outputs.push_back({channel, value, c.outputRefusal == 0, std::chrono::steady_clock::now()});
            // A non-zero outputRefusal refuses every first step with that code and leaves the
            // pending output as it was.
            if (c.outputRefusal != 0) return Reply::Code(c.outputRefusal);
            c.pendingChannel = channel;
            c.pendingValue = value;
            return Reply::Ok();
        }
        // The second step commits the pending output and clears it to -1, so a second step with
        // nothing pending answers code 4.
        if (second && c.pendingChannel >= 0) {
            c.outputChannel = c.pendingChannel;
            c.outputValue = c.pendingValue;
            c.pendingChannel = c.pendingValue = -1;
            return Reply::Ok();
        }
        return Reply::Code(4);
    }
    default:
        return Reply::Code(4);
    }
}

} // namespace sim
