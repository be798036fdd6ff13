/*
 * Simulates a set of addressed boards behind one TildeSim line: the constructor routes every frame
 * to handle(), which picks the board at the request's address (or a redirected one), filters by
 * CID1 and VER, and lets answer() build the INFO bytes. answer() handles the scans and commands
 * every board shares, tries the collector's own commands first for a VOT board, then the channel
 * commands of the board's kind. After that, handle() applies the queued test faults (relation
 * cases, refusals, cuts) and frames the reply with the board's VER, ADR and CID1. All board state
 * and fault queues live behind mutex_, which the test-side setters lock too.
 */
#include "sim/WEFBoardSim.h"

#include "devices/WEFGuardCodes.h"

#include <bit>

namespace sim {

namespace {

// The order matters: answer() tests kind >= AI && kind != VOT, so CPUA (0) and an unknown code
// (-1) never reach the channel parameter commands.
enum Kind { CPUA = 0, AI = 1, DI = 2, DO = 3, BAT = 4, VOT = 5, IO = 6 };

// Return codes of the boards.
constexpr std::uint8_t RtnVer = 0x01;
constexpr std::uint8_t RtnUnknownCommand = 0x04;
constexpr std::uint8_t RtnInvalidData = 0x06;
// The collector refuses remote relay control while in its own mode.
constexpr std::uint8_t RtnNotPermitted = 0x0A;

// Stores the IEEE bits lowest byte first, e.g. 1.0f (0x3F800000) is pushed as 00 00 80 3F.
void PutFloat(std::vector<std::uint8_t>& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Reverses PutFloat, with in[at + 3] as the most significant byte; the callers' size checks
// provide the four bytes, e.g. writeParams requires 27 bytes, so the sixth float starts at 3 + 4 *
// 5 = 23 and ends at 26.
float GetFloat(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | in[at + static_cast<std::size_t>(i)];
    return std::bit_cast<float>(bits);
}

// These kinds keep per-channel Analog records; DI and DO use the switches records in readParams
// and writeParams.
bool IsAnalogKind(int kind) {
    return kind == AI || kind == BAT || kind == IO;
}

// The output channels of a board (record numbers).
bool IsOutput(int kind, int c) {
    // c is the zero-based record index, so the IO outputs 13..15 are channels 14..16 in a
    // request's INFO.
    switch (kind) {
    case DI:
        return c == 12 || c == 13;
    case DO:
        return c >= 0 && c < 12;
    case IO:
        return c >= 13 && c <= 15;
    default:
        return false;
    }
}

// Bounds the one-based channel byte of 0xE5, 0x6D and 0xE4; kinds not listed get 0.
int ChannelsOf(int kind) {
    switch (kind) {
    case AI:
        return 13;
    case DI:
        return 14;
    case DO:
        return 12;
    case BAT:
        return 30;
    case IO:
        return 16;
    default:
        return 0;
    }
}

} // namespace

// Answering all addresses and registering a handler for all 256 CID2s lets this class decide
// silence and return code 4 itself; the lambdas capture this, so the line calls back into this
// object.
WEFBoardSim::WEFBoardSim(TildeSim& line) : line_(line) {
    line_.setAnswerAll(true);
    for (int cid2 = 0; cid2 < 256; ++cid2)
        line_.on(static_cast<std::uint8_t>(cid2), [this](const TildeSim::Request& r) { return handle(r); });
}

// Each family has two codes (e.g. 0x01 and 0x34 are both AI); writeParams compares KindOf of the
// sent code, so either code of the board's family is accepted.
int WEFBoardSim::KindOf(std::uint8_t code) {
    switch (code) {
    case 0x30:
        return CPUA;
    case 0x01:
    case 0x34:
        return AI;
    case 0x02:
    case 0x38:
        return DI;
    case 0x03:
    case 0x3C:
        return DO;
    case 0x04:
    case 0x46:
        return BAT;
    case 0x31:
        return VOT;
    case 0x35:
        return IO;
    default:
        return -1;
    }
}

// A board at the same address is replaced.
void WEFBoardSim::add(const Board& board) {
    std::lock_guard lock(mutex_);
    boards_[board.address] = board;
}

// std::map::at throws std::out_of_range for an address with no board.
WEFBoardSim::Board WEFBoardSim::board(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    return boards_.at(address);
}

void WEFBoardSim::edit(std::uint8_t address, const std::function<void(Board&)>& change) {
    std::lock_guard lock(mutex_);
    change(boards_.at(address));
}

// One refusal per CID2; a new call replaces the old one. A negative firstInfoByte matches any
// request, and a negative times is never brought to zero by the decrement in handle(), so it keeps
// refusing.
void WEFBoardSim::refuse(std::uint8_t cid2, std::uint8_t rtn, int times, int firstInfoByte) {
    std::lock_guard lock(mutex_);
    refusals_[cid2] = {rtn, times, firstInfoByte};
}

// The count works as in refuse(): the entry goes when it reaches zero, so a negative count stays.
void WEFBoardSim::cutInfo(std::uint8_t cid2, std::size_t bytes, int times) {
    std::lock_guard lock(mutex_);
    cuts_[cid2] = {bytes, times};
}

// A negative times redirects every request; 0 turns the redirection off.
void WEFBoardSim::answerInsteadBy(std::uint8_t address, int times) {
    std::lock_guard lock(mutex_);
    insteadBy_ = address;
    insteadTimes_ = times;
}

// Keyed by CID2 and the zero-based input, i.e. the request's channel byte minus one; each case is
// used once.
void WEFBoardSim::relationCase(std::uint8_t cid2, int input, const RelationCase& c) {
    std::lock_guard lock(mutex_);
    relationCases_[{cid2, input}] = c;
}

// Runs with mutex_ held from handle(). Only 0xEB and 0xEA with INFO are matched; the entry is
// erased on its first match.
void WEFBoardSim::applyRelationCase(const TildeSim::Request& request, Answer& a) {
    if ((request.cid2 != 0xEB && request.cid2 != 0xEA) || request.info.empty()) return;
    const auto it = relationCases_.find({request.cid2, request.info[0] - 1});
    if (it == relationCases_.end()) return;
    const RelationCase c = it->second;
    relationCases_.erase(it);
    // A replacing return code leaves the INFO empty, so the cut that follows has nothing left to
    // shorten.
    if (c.rtn) a = Answer{*c.rtn, {}, false};
    if (c.cut && a.info.size() > *c.cut) a.info.resize(*c.cut);
    // The line shapes this very answer: the fault is taken after the reply.
    if (c.fault) line_.misbehave(*c.fault);
}

// Each value read shifts every analog value by step times the reads so far, e.g. step 0.5 makes
// the third read see each value raised by 1.5.
void WEFBoardSim::numberValueReads(float step) {
    std::lock_guard lock(mutex_);
    readStep_ = step;
}

int WEFBoardSim::valueReads() const {
    std::lock_guard lock(mutex_);
    return valueReads_;
}

TildeSim::Reply WEFBoardSim::handle(const TildeSim::Request& request) {
    std::lock_guard lock(mutex_);
    std::uint8_t to = request.adr;
    // While a redirection is active, the board at insteadBy_ answers whatever address the request
    // carries.
    if (insteadTimes_ != 0) {
        to = insteadBy_;
        if (insteadTimes_ > 0) --insteadTimes_;
    }
    auto it = boards_.find(to);
    if (it == boards_.end()) return TildeSim::Reply::Silence(); // nobody at that address
    Board& b = it->second;
    // A board that listens to its own CID1 only hears the scans and the
    // address query (which every board answers) and nothing else sent
    // otherwise.
    const bool scanOrQuery = request.cid2 == 0x72 || request.cid2 == 0xE3 || request.cid2 == 0x50;
    // A board that listens to its own CID1 only stays silent for every other command sent with
    // another CID1.
    if (b.ownCid1Only && !scanOrQuery && request.cid1 != b.cid1) return TildeSim::Reply::Silence();
    const bool valueRead = request.cid2 == 0x41 || request.cid2 == 0x61 || request.cid2 == 0xEE;
    if (valueRead) ++valueReads_;
    // The shift is added only for the duration of answer() and taken off again, so the stored
    // values stay as the test set them.
    const float shift = valueRead ? readStep_ * static_cast<float>(valueReads_) : 0.0f;
    for (Analog& v : b.analog)
        v.value += shift;
    Answer a = answer(b, request);
    for (Analog& v : b.analog)
        v.value -= shift;
    // Applied before refusals and cuts, so a refusal queued for the same CID2 still replaces this
    // answer.
    applyRelationCase(request, a);
    if (a.silent) return TildeSim::Reply::Silence();

    if (auto r = refusals_.find(request.cid2); r != refusals_.end()) {
        const int first = r->second.firstInfoByte;
        // The refusal is counted down only when its first-byte filter matches.
        if (first < 0 || (!request.info.empty() && request.info[0] == first)) {
            a = Answer{r->second.rtn, {}, false};
            if (--r->second.times == 0) refusals_.erase(r);
        }
    }
    if (auto c = cuts_.find(request.cid2); c != cuts_.end()) {
        if (a.info.size() > c->second.first) a.info.resize(c->second.first);
        // The cut is counted down on every request of that CID2, even when the INFO was already
        // short enough.
        if (--c->second.second == 0) cuts_.erase(c);
    }
    TildeSim::Reply reply;
    reply.rtn = a.rtn;
    reply.infoText = TildeSim::Hex(a.info);
    // Giving the board's identity makes the line frame the reply as this board rather than with
    // its own VER, ADR and CID1.
    reply.ver = b.ver;
    reply.adr = b.address;
    reply.cid1 = b.cid1;
    return reply;
}

WEFBoardSim::Answer WEFBoardSim::answer(Board& b, const TildeSim::Request& request) {
    const int kind = KindOf(b.code);
    const Bytes& in = request.info;
    const std::uint8_t cid2 = request.cid2;
    // The scans and the address query come with the unit's VER; every
    // other command must carry the board's own, but the protocol-version
    // read that learns it.
    const bool ver0Scan = cid2 == 0x72 && request.ver == 0 && request.cid1 == 0x41;
    // Either form of scan answers the board code followed by the board's info bytes, regardless of
    // the board's VER.
    if (ver0Scan || (cid2 == 0xE3 && request.ver != 0)) {
        Bytes out{b.code};
        out.insert(out.end(), b.info.begin(), b.info.end());
        return {0, out};
    }
    // 0x50 is answered empty before the version check.
    if (cid2 == 0x50) return {};
    // Only 0x4F is exempt from the version check.
    if (cid2 != 0x4F && request.ver != b.ver) return {RtnVer, {}};
    // A VOT board answers its own commands first; collector() returning false falls through to the
    // shared ones.
    if (kind == VOT) {
        Answer out;
        if (collector(b, request, out)) return out;
    }

    switch (cid2) {
    case 0x4F:
        return {};
    case 0x44: {
        Bytes out{static_cast<std::uint8_t>(b.alarmCodes.size())};
        out.insert(out.end(), b.alarmCodes.begin(), b.alarmCodes.end());
        return {0, out};
    }
    case 0x4D:
        return {0, Bytes(b.clock.begin(), b.clock.end())};
    case 0x4E:
        // The clock is written only as exactly 7 bytes.
        if (in.size() != 7) return {RtnInvalidData, {}};
        std::copy(in.begin(), in.end(), b.clock.begin());
        return {};
    case 0x51:
        return {0, b.makerInfo};
    case 0xE1:
        return {0, b.modem};
    case 0xE0:
        if (in.empty()) return {RtnInvalidData, {}};
        b.modem = in;
        return {};
    case 0xEB: {
        // Channels 1..13 select relations[0..12].
        if (in.size() != 1 || in[0] < 1 || in[0] > 13) return {RtnInvalidData, {}};
        const auto& r = b.relations[in[0] - 1u];
        return {0, Bytes{r[0], r[1]}};
    }
    case 0xEA:
        if (in.size() != 3 || in[0] < 1 || in[0] > 13) return {RtnInvalidData, {}};
        b.relations[in[0] - 1u] = {in[1], in[2]};
        return {};
    case 0xED:
        return {0, Bytes(b.controlMode.begin(), b.controlMode.end())};
    case 0xEC: {
        const Bytes automatic(wefguard::AutomaticControlMode.begin(), wefguard::AutomaticControlMode.end());
        const Bytes remote(wefguard::RemoteControlMode.begin(), wefguard::RemoteControlMode.end());
        // Only an exact match of one of the two mode sequences is stored.
        if (in != automatic && in != remote) return {RefusedRtn, {}};
        std::copy(in.begin(), in.end(), b.controlMode.begin());
        return {};
    }
    case 0xE8:
        // The shift table is written only as exactly 18 bytes.
        if (in.size() != 18) return {RtnInvalidData, {}};
        std::copy(in.begin(), in.end(), b.shift.begin());
        return {};
    case 0xE9:
        return {0, Bytes(b.shift.begin(), b.shift.end())};
    case 0xEF: {
        const Bytes confirmation(wefguard::ResetConfirmation.begin(), wefguard::ResetConfirmation.end());
        if (in != confirmation) return {RefusedRtn, {}};
        ++b.resets;
        return {};
    }
    default:
        break;
    }

    // The channel commands of the kinds that have them.
    switch (cid2) {
    case 0x41:
        // A BAT board answers 0x41 only when the INFO is the single byte FF.
        if (kind == AI || kind == IO || (kind == BAT && in == Bytes{0xFF})) return samples(b, cid2);
        break;
    case 0x61:
        if (kind == AI || kind == BAT) return samples(b, cid2);
        break;
    case 0xF0:
        if (kind == IO) return samples(b, cid2);
        break;
    case 0x43:
    case 0x63:
        if (kind == DI || kind == DO) return samples(b, cid2);
        break;
    case 0xE5:
    case 0x6D:
        // Any other INFO on a channel kind gets invalid data; CPUA and VOT fall through to unknown
        // command.
        if (kind >= AI && kind != VOT && in.size() == 1 && in[0] >= 1 && in[0] <= ChannelsOf(kind))
            return readParams(b, cid2, in[0] - 1);
        if (kind >= AI && kind != VOT) return {RtnInvalidData, {}};
        break;
    case 0xE4:
        if (kind >= AI && kind != VOT) return writeParams(b, in);
        break;
    case 0x45:
        // IsOutput takes the zero-based index: DO channel 1 is record 0, and IO channel 14 sets
        // ioOutputs[0] from bit 0 of the action byte.
        if (in.size() == 3 && IsOutput(kind, in[0] - 1)) {
            b.outputsSet.push_back({in[0], in[1], in[2]});
            if (kind == IO) b.ioOutputs[in[0] - 14u] = (in[1] & 1) != 0;
            return {};
        }
        if (kind == DI || kind == DO || kind == IO) return {RtnInvalidData, {}};
        break;
    case 0x4A:
        if (kind == BAT) return history(b, in);
        break;
    default:
        break;
    }
    // Every command not handled above, and every channel command the board's kind lacks, ends
    // here.
    return {RtnUnknownCommand, {}};
}

// Returns true with out filled when the command is one of the collector's; false sends it on to
// the shared commands.
bool WEFBoardSim::collector(Board& b, const TildeSim::Request& request, Answer& out) {
    const Bytes& in = request.info;
    auto& m = b.sij;
    switch (request.cid2) {
    case 0x41: // quantized values
        // Header 0 and count 9, then nine floats: 2 + 9 * 4 = 38 bytes.
        out = {0, Bytes{0, 9}};
        for (int c = 0; c < 9; ++c)
            PutFloat(out.info, b.analog[static_cast<std::size_t>(c)].value);
        return true;
    case 0x43: { // switch inputs, then relays
        Bytes statuses(m.inputs.begin(), m.inputs.end());
        for (bool r : m.relays)
            statuses.push_back(r ? 1 : 0);
        // A sentDigitalCount of zero or more replaces the real count: resize truncates the
        // statuses or pads them with 0xEE, e.g. a sent count of 3 keeps only the first three.
        const int n = m.sentDigitalCount >= 0 ? m.sentDigitalCount : static_cast<int>(statuses.size());
        statuses.resize(static_cast<std::size_t>(n), 0xEE);
        out = {0, Bytes{0, static_cast<std::uint8_t>(n)}};
        out.info.insert(out.info.end(), statuses.begin(), statuses.end());
        return true;
    }
    case 0x46: { // one channel's parameters: [c, 0]
        // Channels 0..8 are analog and answer type, six floats and a trailing 0; 9..18 answer one
        // level byte.
        if (in.size() != 2 || in[0] > 18) {
            out = {RtnInvalidData, {}};
            return true;
        }
        if (in[0] >= 9) {
            out = {0, Bytes{m.levels[in[0] - 9u]}};
            return true;
        }
        const Analog& a = b.analog[in[0]];
        out = {0, Bytes{a.type}};
        for (float f : a.params)
            PutFloat(out.info, f);
        out.info.push_back(0);
        return true;
    }
    case 0x48: // [c, 0] and the block, or [c, 0, level, 0]
        // The parameter block form: type at byte 2, six floats from byte 3.
        if (in.size() == 28 && in[0] < 9) {
            Analog& a = b.analog[in[0]];
            a.type = in[2];
            for (std::size_t k = 0; k < 6; ++k)
                a.params[k] = GetFloat(in, 3 + 4 * k);
            out = {};
        } else if (in.size() == 4 && in[0] >= 9 && in[0] <= 18) {
            m.levels[in[0] - 9u] = in[2];
            out = {};
        } else {
            out = {RtnInvalidData, {}};
        }
        return true;
    case 0xEB: // the relay map
        out = {0, {}};
        // The map is sent flattened, two bytes per channel.
        for (const auto& pair : m.relayMap)
            out.info.insert(out.info.end(), pair.begin(), pair.end());
        return true;
    case 0xEA: // [channel, mask, relation flag]
        if (in.size() != 3 || in[0] > 18) {
            out = {RtnInvalidData, {}};
            return true;
        }
        m.relayMap[in[0]] = {in[1], in[2]};
        out = {};
        return true;
    case 0x45: { // [relay + 18, action + 16, parameter]
        // Relays are addressed as 19..26, stored at relays[0..7]; actions 0x10..0x12.
        if (in.size() != 3 || in[0] < 19 || in[0] > 26 || in[1] < 0x10 || in[1] > 0x12) {
            out = {RtnInvalidData, {}};
            return true;
        }
        const Bytes automatic(wefguard::AutomaticControlMode.begin(), wefguard::AutomaticControlMode.end());
        // In automatic control mode the collector refuses relay control with RtnNotPermitted.
        if (Bytes(b.controlMode.begin(), b.controlMode.end()) == automatic) {
            out = {RtnNotPermitted, {}};
            return true;
        }
        b.outputsSet.push_back({in[0], in[1], in[2]});
        // Only action 0x11 leaves the relay set; 0x10 and 0x12 clear it.
        m.relays[in[0] - 19u] = in[1] == 0x11; // a pulse ends open
        out = {};
        return true;
    }
    case 0xEE: { // the quick read
        // Layout: 0x5A, then for each of nine channels the float's upper three bytes (the lowest
        // is dropped, so 1.0f gives 00 80 3F), the inputs, a byte with bit j for relay j, and the
        // air state.
        out = {0, Bytes{0x5A}};
        for (int c = 0; c < 9; ++c) {
            const auto bits = std::bit_cast<std::uint32_t>(b.analog[static_cast<std::size_t>(c)].value);
            for (int k = 1; k < 4; ++k)
                out.info.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
        }
        out.info.insert(out.info.end(), m.inputs.begin(), m.inputs.end());
        std::uint8_t relayBits = 0;
        for (std::size_t j = 0; j < m.relays.size(); ++j)
            relayBits = static_cast<std::uint8_t>(relayBits | (m.relays[j] ? 1u << j : 0u));
        out.info.push_back(relayBits);
        out.info.push_back(m.airState);
        return true;
    }
    default:
        return false; // the board commands every board shares
    }
}

// Builds the value answers of the non-collector kinds; the layout depends on the kind and on the
// CID2 asked.
WEFBoardSim::Answer WEFBoardSim::samples(Board& b, std::uint8_t cid2) {
    const int kind = KindOf(b.code);
    Bytes out;
    auto values = [&](int first, int last) {
        for (int c = first; c <= last; ++c)
            PutFloat(out, b.analog[static_cast<std::size_t>(c)].value);
    };
    if (kind == DI || kind == DO) {
        if (cid2 == 0x43) {
            const int n = ChannelsOf(kind);
            // 0x43 answers header 0, the channel count, then one status per channel.
            out = {0, static_cast<std::uint8_t>(n)};
            for (int c = 0; c < n; ++c)
                out.push_back(b.switches[static_cast<std::size_t>(c)].status);
        } else {
            // The old answer always carries 14 statuses; 4 marks a channel not used.
            for (const auto& s : b.switches)
                out.push_back(s.status == 0x20 ? 4 : s.status);
        }
        return {0, out};
    }
    if (kind == IO) {
        // 0xF0 answers header 0, thirteen floats and a byte of the three IO outputs as bits 0..2;
        // 0x41 answers header 0, 13 and the floats.
        out = cid2 == 0xF0 ? Bytes{0} : Bytes{0, 13};
        values(0, 12);
        if (cid2 == 0xF0)
            out.push_back(
                static_cast<std::uint8_t>(b.ioOutputs[0] | b.ioOutputs[1] << 1 | b.ioOutputs[2] << 2));
        return {0, out};
    }
    if (kind == AI) {
        // 0x41 gets the header 0, 13; 0x61 gets the thirteen floats bare.
        if (cid2 == 0x41) out = {0, 13};
        values(0, 12);
        return {0, out};
    }
    // BAT: flat in device-channel order, or grouped at VER 0x20.
    if (b.ver != 0x20) {
        // Without VER 0x20 all 30 values go out flat.
        values(0, 29);
        return {0, out};
    }
    // A sent count of zero or more overrides the model's count in the frame while the values stay
    // the same.
    auto count = [&](int sent, int model) {
        out.push_back(static_cast<std::uint8_t>(sent >= 0 ? sent : model));
    };
    out.push_back(0);
    count(b.sentGroupCount, b.batteryGroups);
    // One group: header 0, group count, cell count and channels 0..24, then the temperature count
    // 3 followed by channels 25..29.
    if (b.batteryGroups == 1) {
        count(b.sentCellCount, 25);
        values(0, 24);
        count(b.sentTemperatureCount, 3);
        values(25, 29);
    } else {
        // Two groups: group 0 sends cells 0..11 then channels 25, 27 and 29; group 1 sends cells
        // 13..24 then 26, 28 and 29.
        for (int g = 0; g < 2; ++g) {
            count(b.sentCellCount, 12);
            values(13 * g, 13 * g + 11);
            count(b.sentTemperatureCount, 1);
            values(25 + g, 25 + g);
            values(27 + g, 27 + g);
            values(29, 29);
        }
    }
    return {0, out};
}

// c is zero-based; the channel byte in the answer is c + 1.
WEFBoardSim::Answer WEFBoardSim::readParams(Board& b, std::uint8_t cid2, int c) {
    const int kind = KindOf(b.code);
    const auto ch = static_cast<std::uint8_t>(c + 1);
    if (IsAnalogKind(kind)) {
        const Analog& a = b.analog[static_cast<std::size_t>(c)];
        // The new form sends channel, board code and type, then six floats unless the channel is
        // an output.
        if (cid2 == 0xE5) {
            Bytes out{ch, b.code, a.type};
            if (!IsOutput(kind, c))
                for (float f : a.params)
                    PutFloat(out, f);
            return {0, out};
        }
        // The old form: the type at byte 1 (AI) or byte 4 (BAT), the other
        // one a filler, byte 6 4 for a channel not used, the limits, then
        // the calibration points.
        const bool unused = a.type == 0x20;
        const std::uint8_t filler = 0xEE;
        // Seven header bytes then six floats: params[4] and params[5] first, then params[0..3], 31
        // bytes in all.
        Bytes out{ch,
                  kind == BAT ? filler : a.type,
                  0,
                  0,
                  kind == BAT ? a.type : filler,
                  0,
                  static_cast<std::uint8_t>(unused ? 4 : 0)};
        PutFloat(out, a.params[4]);
        PutFloat(out, a.params[5]);
        for (int k = 0; k < 4; ++k)
            PutFloat(out, a.params[static_cast<std::size_t>(k)]);
        return {0, out};
    }
    const Switch& s = b.switches[static_cast<std::size_t>(c)];
    if (cid2 == 0xE5) return {0, Bytes{ch, b.code, s.type, s.subtype}};
    const bool unused = s.type == 0x20;
    // The old code is 4 for an unused switch, 1 for type 16, otherwise type minus 14, e.g. type 17
    // gives 3.
    const std::uint8_t code = unused ? 4 : s.type == 16 ? 1 : static_cast<std::uint8_t>(s.type - 14);
    return {0, Bytes{ch, 0, s.oldInputCode, static_cast<std::uint8_t>(unused ? 4 : 0), 0, 0, code}};
}

// Byte 0 is the one-based channel, byte 1 a board code of the same family, byte 2 the type. Analog
// channels need 3 + 6 * 4 = 27 bytes; IO outputs and switches need 7, of which only the type (and,
// for switches, the subtype at byte 3) is stored.
WEFBoardSim::Answer WEFBoardSim::writeParams(Board& b, const Bytes& in) {
    const int kind = KindOf(b.code);
    if (in.size() < 3 || in[0] < 1 || in[0] > ChannelsOf(kind) || KindOf(in[1]) != kind)
        return {RtnInvalidData, {}};
    const int c = in[0] - 1;
    if (IsAnalogKind(kind)) {
        Analog& a = b.analog[static_cast<std::size_t>(c)];
        if (kind == IO && IsOutput(kind, c)) {
            if (in.size() != 7) return {RtnInvalidData, {}};
            a.type = in[2];
            return {};
        }
        if (in.size() != 27) return {RtnInvalidData, {}};
        a.type = in[2];
        for (std::size_t k = 0; k < 6; ++k)
            a.params[k] = GetFloat(in, 3 + 4 * k);
        return {};
    }
    if (in.size() != 7) return {RtnInvalidData, {}};
    Switch& s = b.switches[static_cast<std::size_t>(c)];
    s.type = in[2];
    s.subtype = in[3];
    return {};
}

// The oversized group reports OversizedHistoryCount; otherwise sentHistoryCount when zero or more,
// else the real number of records.
int WEFBoardSim::HistoryCountSent(const Board& b, int group, std::size_t records) {
    if (group == b.oversizedHistoryGroup) return OversizedHistoryCount;
    return b.sentHistoryCount >= 0 ? b.sentHistoryCount : static_cast<int>(records);
}

WEFBoardSim::Answer WEFBoardSim::history(Board& b, const Bytes& in) {
    if (in.size() != 2) return {RtnInvalidData, {}};
    const int groups = static_cast<int>(b.history.size());
    // Mode 0 starts at the first group, 1 goes on with the next, 2 asks
    // for the last.
    int group = 0;
    // Any mode other than 1 or 2 starts at group 0.
    if (in[0] == 1) group = b.lastHistoryGroup < 0 ? 0 : b.lastHistoryGroup + 1;
    // With no groups recorded, mode 2 gives group -1 and the answer for nothing recorded.
    if (in[0] == 2) group = groups - 1;
    // Stored even when out of range, so mode 1 past the end keeps answering nothing until mode 0
    // or 2 starts again.
    b.lastHistoryGroup = group;
    if (group < 0 || group >= groups) return {0, Bytes{1}}; // nothing recorded
    const auto& records = b.history[static_cast<std::size_t>(group)];
    const bool last = group == groups - 1;
    // The flag byte is 1 on the last group and 0 before it unless sentHistoryFlag overrides; then
    // 0, the count and the records back to back.
    Bytes out{static_cast<std::uint8_t>(b.sentHistoryFlag >= 0 ? b.sentHistoryFlag
                                        : last                 ? 1
                                                               : 0),
              0, static_cast<std::uint8_t>(HistoryCountSent(b, group, records.size()))};
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return {0, out};
}

} // namespace sim
