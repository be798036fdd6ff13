// Every answer check against the legal range of its command. The list of
// checked commands is generated from the device classes themselves: each
// class is asked for the answer it expects to every command code, and every
// code with a check is one case. Each case takes the least, a middle and the
// most legal answer through the real receive path (a pseudo-terminal with a
// scripted device behind it), and refuses, with its code and changing
// nothing, the first count beyond each end, an answer that names another
// channel than the one asked for and a count byte that disagrees with the
// answer's length. A check with no legal range in the table below fails.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEFChannelBoards.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/LineSim.h"
#include "sim/TildeSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A device that answers the command under test with the INFO the case gives
// it, and every other command with its return code alone.
class ScriptedLine : public sim::LineSim {
public:
    using Answer = std::function<std::string(const std::string& request)>;
    ScriptedLine(int fd, char start) : LineSim(fd, start) {}
    ~ScriptedLine() override { stop(); }
    void answerWith(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

protected:
    void handle(const std::string& frame) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            answer = answer_;
        }
        const std::string text = answer ? answer(frame) : std::string();
        if (!text.empty()) deliver(text, frame, Shape{});
    }

private:
    Answer answer_;
};

enum class Family { Qdl3, Vot1V1, Vot1V2, Vot1V3, Kej1, Sij1, Joq1, Joq2, WefBoard, WefDi };

const char* NameOf(Family f) {
    switch (f) {
    case Family::Qdl3:
        return "QDL3";
    case Family::Vot1V1:
        return "VOT1v1";
    case Family::Vot1V2:
        return "VOT1v2";
    case Family::Vot1V3:
        return "VOT1v3";
    case Family::Kej1:
        return "KEJ1";
    case Family::Sij1:
        return "SIJ1";
    case Family::Joq1:
        return "JOQv1";
    case Family::Joq2:
        return "JOQv2";
    case Family::WefBoard:
        return "WEFboard";
    case Family::WefDi:
        return "WEFDIboard";
    }
    return "?";
}

const std::vector<Family>& Families() {
    static const std::vector<Family> all = {Family::Qdl3,     Family::Vot1V1, Family::Vot1V2, Family::Vot1V3,
                                            Family::Kej1,     Family::Sij1,   Family::Joq1,   Family::Joq2,
                                            Family::WefBoard, Family::WefDi};
    return all;
}

// Every device object of the tool, as the pages hold them.
struct Devices {
    DVQDL3 qdl3;
    DVVOT1 vot1;
    DVKEJ1 kej;
    DVVOT13 sij;
    DVJOQ joq;
    WEF_AIBoard board;
    WEF_DIBoard di;

    DVEquipment& of(Family f) {
        switch (f) {
        case Family::Qdl3:
            return qdl3;
        case Family::Vot1V1:
        case Family::Vot1V2:
        case Family::Vot1V3:
            return vot1;
        case Family::Kej1:
            return kej;
        case Family::Sij1:
            return sij;
        case Family::Joq1:
        case Family::Joq2:
            return joq;
        case Family::WefBoard:
            return board;
        case Family::WefDi:
            return di;
        }
        return qdl3;
    }
    void setUp(Family f) {
        if (f == Family::Vot1V1) vot1.SetVersion(1);
        if (f == Family::Vot1V2) vot1.SetVersion(2);
        if (f == Family::Vot1V3) vot1.SetVersion(3);
        if (f == Family::Joq1) joq.SetProtocolVersion(1);
        if (f == Family::Joq2) joq.SetProtocolVersion(2);
        if (f == Family::WefDi) di.SetVer(0x20); // the count-byte switch read
    }
};

struct Checked {
    Family family;
    int command;
};

std::ostream& operator<<(std::ostream& os, const Checked& c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(c.command));
    return os << NameOf(c.family) << "_" << text;
}

// The generated list: every command code whose answer a device class checks.
std::vector<Checked> GeneratedChecks() {
    std::vector<Checked> out;
    Devices d;
    for (Family f : Families()) {
        d.setUp(f);
        for (int command = 0; command <= 0xFF; ++command)
            if (!(d.of(f).ExpectedAnswer(command) == AnswerShape::Any())) out.push_back({f, command});
    }
    return out;
}

// ---- the legal ranges -------------------------------------------------------------

// One rig: a pseudo-terminal, the scripted device behind it and the objects.
struct Rig {
    zebtest::PtyPair pty;
    std::unique_ptr<ScriptedLine> line;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    Devices d;
    // What the reads hand their callers.
    std::uint8_t clock[8] = {};
    char kejClock[13] = {};
    int dateTime[6] = {};
    ShiftConfig shift;
    std::uint16_t relayMode = 0;
    JOQConfig config;
    static constexpr int ResultRoom = 50; // the page's buffer for the communication state
    std::uint8_t result[ResultRoom] = {};

    ~Rig() {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        line.reset();
    }
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", unsigned(b));
        out += pair;
    }
    return out;
}

// n bytes that are neither all zero nor all alike.
std::vector<std::uint8_t> Filler(int n) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(0x11 * (i % 7 + 1)));
    return out;
}

// Where a legal answer of n items comes from.
enum class Layout {
    Bytes,      // n bytes
    Floats,     // n values of 8 characters
    States,     // n switch characters
    EchoBytes,  // n bytes, the first the request's first INFO byte
    CountBytes, // two bytes, the second n, then n items of itemBytes
    ZeroResult, // n bytes, the first (a result byte) 0
};

struct Legal {
    Family family;
    int command;
    Layout layout;
    int least, middle, most;
    int below; // code for least - 1; 0 when there is no count below
    int above; // code for most + 1; 0 when there is no count above
    int itemBytes = 1;
    std::function<bool(Rig&)> call;
    // The read judges the count itself and the answer has no shape to check
    // (any number of switch states is one): a row the generated list cannot
    // name, kept here so that its range is tested too.
    bool shapeFree = false;
};

// A second code that a refusal may carry: an answer longer than the receive
// waits for may be cut before its end came (13, its checksum cut off)
// instead of being seen whole (34). Either way it is refused.
bool CutShortToo(const Legal& l) {
    return l.family == Family::Kej1 || (l.command == 0x32 && l.layout == Layout::ZeroResult);
}

std::string InfoOf(const Legal& l, int n, const std::string& requestInfo, bool otherChannel = false,
                   int countByte = -1) {
    switch (l.layout) {
    case Layout::Bytes:
        return Hex(Filler(n));
    case Layout::Floats: {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += i % 2 == 0 ? "01400000" : "07640000"; // 1.0 and 100.0, either float kind a number
        return out;
    }
    case Layout::States: {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "01x"[i % 3];
        return out;
    }
    case Layout::EchoBytes: {
        std::vector<std::uint8_t> bytes = Filler(n);
        if (!bytes.empty() && requestInfo.size() >= 2) {
            bytes[0] = static_cast<std::uint8_t>(std::stoi(requestInfo.substr(0, 2), nullptr, 16));
            if (otherChannel) bytes[0] = static_cast<std::uint8_t>(bytes[0] + 1);
        }
        return Hex(bytes);
    }
    case Layout::CountBytes: {
        std::vector<std::uint8_t> bytes = {0, static_cast<std::uint8_t>(countByte >= 0 ? countByte : n)};
        const std::vector<std::uint8_t> items = Filler(n * l.itemBytes);
        bytes.insert(bytes.end(), items.begin(), items.end());
        return Hex(bytes);
    }
    case Layout::ZeroResult: {
        std::vector<std::uint8_t> bytes = Filler(n);
        if (!bytes.empty()) bytes[0] = 0;
        return Hex(bytes);
    }
    }
    return {};
}

// The answer frame to a request, in the request's own frame.
std::string AnswerTo(const std::string& request, const std::string& infoText) {
    if (!request.empty() && request[0] == '$') {
        const sim::DollarSim::Request r = sim::DollarSim::Parse(request);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < infoText.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(infoText.substr(i, 2), nullptr, 16)));
        return sim::DollarSim::Frame(r.adr, 0, bytes);
    }
    const sim::TildeSim::Request r = sim::TildeSim::Parse(request);
    return sim::TildeSim::Frame(r.ver, r.adr, r.cid1, 0, infoText);
}

int CommandOf(const std::string& request) {
    if (request.size() >= 5 && request[0] == '$') return std::stoi(request.substr(3, 2), nullptr, 16);
    if (request.size() >= 9 && request[0] == '~') return std::stoi(request.substr(7, 2), nullptr, 16);
    return -1;
}

std::string RequestInfoOf(const std::string& request) {
    if (!request.empty() && request[0] == '$') return sim::DollarSim::Parse(request).infoText;
    return sim::TildeSim::Parse(request).infoText;
}

std::vector<Legal> CollectorRows(Family f) {
    auto dev = [f](Rig& r) -> DVQDL3& { return f == Family::Qdl3 ? r.d.qdl3 : r.d.vot1; };
    return {
        // n = LENID / 8 values, at most the 40 records.
        {f, 0x61, Layout::Floats, 0, 20, 40, 0, err::LengthOutOfRange, 1,
         [dev](Rig& r) { return dev(r).ReadQuantized(); }},
        {f, 0x62, Layout::Floats, 0, 20, 40, 0, err::LengthOutOfRange, 1,
         [dev](Rig& r) { return dev(r).ReadRaw(); }},
        // n = LENID characters, one a switch channel, at most 40.
        {f, 0x63, Layout::States, 0, 8, 40, 0, err::LengthOutOfRange, 1,
         [dev](Rig& r) { return dev(r).ReadDigital(); }, true},
        // The clock: 12 characters.
        {f, 0x6B, Layout::Bytes, 6, 6, 6, err::AnswerMismatch, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).ReadClock(r.clock, 6); }},
        // Channel and five zero bytes, the type byte, six floats: 31 bytes.
        {f, 0x6D, Layout::EchoBytes, 31, 31, 31, err::AnswerMismatch, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).ReadChannelParams(5); }},
        // The writes, the clock set and the output steps: the return code.
        {f, 0x65, Layout::Bytes, 0, 0, 0, 0, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).ControlOutput(1, 1, 0); }},
        {f, 0x6C, Layout::Bytes, 0, 0, 0, 0, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).SetClock("240102030405", 12); }},
        {f, 0x6E, Layout::Bytes, 0, 0, 0, 0, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).WriteChannelParams(5); }},
    };
}

std::vector<Legal> BoardRows(Family f) {
    auto dev = [f](Rig& r) -> WEF_CPUABoard& {
        if (f == Family::Sij1) return r.d.sij;
        if (f == Family::WefDi) return r.d.di;
        return r.d.board;
    };
    return {
        {f, 0x4D, Layout::Bytes, 7, 7, 7, err::AnswerMismatch, err::AnswerMismatch, 1,
         [dev](Rig& r) {
             int* t = r.dateTime;
             return dev(r).ReadDateTime(t[0], t[1], t[2], t[3], t[4], t[5]);
         }},
        {f, 0xE9, Layout::Bytes, 18, 18, 18, err::AnswerMismatch, err::AnswerMismatch, 1,
         [dev](Rig& r) { return dev(r).ReadShiftConfig(r.shift); }},
    };
}

std::vector<Legal> JoqRows(Family f) {
    // A read's output starts empty, so that a refusal is seen to leave it so.
    auto cleared = [](Rig& r) {
        std::memset(r.result, 0, sizeof r.result);
        return &r.d.joq;
    };
    return {
        {f, 0x53, Layout::Bytes, 554, 554, 554, err::AnswerMismatch, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.ReadConfig(r.config); }},
        {f, 0x28, Layout::Bytes, 32, 32, 32, err::AnswerMismatch, err::AnswerMismatch, 1,
         [cleared](Rig& r) { return cleared(r)->ReadControlResult(r.result, 32); }},
        {f, 0x54, Layout::Bytes, 33, 33, 33, err::AnswerMismatch, err::AnswerMismatch, 1,
         [cleared](Rig& r) { return cleared(r)->ReadEquipState(r.result, Rig::ResultRoom); }},
        // The data flag, then (flag not 1) the all-data read with no values.
        {f, 0x2C, Layout::Bytes, 1, 1, 1, err::DeviceDataLength, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.ReadAllData(); }},
        // The result byte is read but not judged, and may be missing.
        {f, 0x32, Layout::ZeroResult, 0, 1, 1, 0, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.DownloadSignalAttributes(); }},
        {f, 0x41, Layout::ZeroResult, 1, 1, 1, err::DeviceDataLength, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.DownloadDriverBlock(JOQDriverBlock{}); }},
        {f, 0x42, Layout::ZeroResult, 1, 1, 1, err::DeviceDataLength, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.ClearDriver(); }},
        {f, 0x52, Layout::ZeroResult, 1, 1, 1, err::DeviceDataLength, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.SetBaudRate(9600); }},
        {f, 0x55, Layout::ZeroResult, 1, 1, 1, err::DeviceDataLength, err::AnswerMismatch, 1,
         [](Rig& r) { return r.d.joq.WriteProductNo("SN-1"); }},
    };
}

const std::vector<Legal>& LegalRanges() {
    static const std::vector<Legal> rows = [] {
        std::vector<Legal> out;
        for (Family f : {Family::Qdl3, Family::Vot1V1, Family::Vot1V2, Family::Vot1V3})
            for (Legal& l : CollectorRows(f))
                out.push_back(std::move(l));
        const Family k = Family::Kej1;
        const std::vector<Legal> kej = {
            // count = LEN / 4 values: 0 or above 40 is 17 for the measured
            // values; the raw read stores nothing for 0.
            {k, 0x42, Layout::Floats, 1, 20, 40, err::LengthOutOfRange, err::LengthOutOfRange, 1,
             [](Rig& r) { return r.d.kej.ReadQuantized(); }},
            {k, 0x43, Layout::Floats, 0, 20, 40, 0, err::LengthOutOfRange, 1,
             [](Rig& r) { return r.d.kej.ReadRaw(); }},
            {k, 0x47, Layout::Bytes, 1, 1, 1, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.kej.ReadSampleMode(); }},
            {k, 0x4B, Layout::Bytes, 1, 1, 1, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.kej.ReadFuseState(); }},
            // Channel, type byte, six floats.
            {k, 0x48, Layout::EchoBytes, 26, 26, 26, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.kej.ReadChannelParams(5); }},
            {k, 0x49, Layout::Bytes, 6, 6, 6, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.kej.ReadClock(r.kejClock, sizeof r.kejClock); }},
            {k, 0x4A, Layout::Bytes, 4, 4, 4, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.kej.ReadBoostThreshold(); }},
        };
        out.insert(out.end(), kej.begin(), kej.end());
        const Family s = Family::Sij1;
        const std::vector<Legal> sij = {
            // Byte 1 counts the values (statuses) after the two leading bytes;
            // any count a byte holds, the records keep what they can.
            {s, 0x41, Layout::CountBytes, 0, 9, 255, 0, 0, 4, [](Rig& r) { return r.d.sij.ReadQuantized(); }},
            {s, 0x43, Layout::CountBytes, 0, 18, 255, 0, 0, 1, [](Rig& r) { return r.d.sij.ReadDigital(); }},
            {s, 0xEE, Layout::Bytes, 40, 40, 40, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.sij.FastCall(); }},
            {s, 0xEB, Layout::Bytes, 38, 38, 38, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.sij.ReadChannelParams(19); }},
            {s, 0xED, Layout::Bytes, 2, 2, 2, err::AnswerMismatch, err::AnswerMismatch, 1,
             [](Rig& r) { return r.d.sij.ReadRelayMode(r.relayMode); }},
        };
        out.insert(out.end(), sij.begin(), sij.end());
        for (Family f : {Family::Sij1, Family::WefBoard, Family::WefDi})
            for (Legal& l : BoardRows(f))
                out.push_back(std::move(l));
        // VER 0x20: n = byte 1, statuses from byte 2, the channels keep what
        // they can.
        out.push_back({Family::WefDi, 0x43, Layout::CountBytes, 0, 14, 255, 0, 0, 1,
                       [](Rig& r) { return r.d.di.ReadSamples(); }});
        for (Family f : {Family::Joq1, Family::Joq2})
            for (Legal& l : JoqRows(f))
                out.push_back(std::move(l));
        return out;
    }();
    return rows;
}

// The cases: every generated check, and the rows whose count the read
// judges without a shape.
std::vector<Checked> Cases() {
    std::vector<Checked> out = GeneratedChecks();
    for (const Legal& l : LegalRanges()) {
        const bool listed = std::any_of(out.begin(), out.end(), [&](const Checked& c) {
            return c.family == l.family && c.command == l.command;
        });
        if (l.shapeFree && !listed) out.push_back({l.family, l.command});
    }
    return out;
}

const Legal* LegalRangeOf(const Checked& c) {
    for (const Legal& l : LegalRanges())
        if (l.family == c.family && l.command == c.command) return &l;
    return nullptr;
}

// Everything a read can change: the records of every device and what the
// reads hand their callers.
template <typename T> std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string Snapshot(Rig& r) {
    std::string s;
    for (DVEquipment* d : {static_cast<DVEquipment*>(&r.d.qdl3), static_cast<DVEquipment*>(&r.d.vot1),
                           static_cast<DVEquipment*>(&r.d.kej), static_cast<DVEquipment*>(&r.d.sij),
                           static_cast<DVEquipment*>(&r.d.board), static_cast<DVEquipment*>(&r.d.di)})
        for (int i = 0; i < 40; ++i) {
            if (const ChannelRecord* c = d->GetChannelRecord(i)) s += BytesOf(*c);
            if (const SwitchRecord* w = d->GetSwitchRecord(i)) s += BytesOf(*w);
        }
    s += BytesOf(r.clock) + BytesOf(r.kejClock) + BytesOf(r.dateTime) + BytesOf(r.shift) +
         BytesOf(r.relayMode);
    s += BytesOf(r.result) + std::to_string(r.config.address) + "/" + std::to_string(r.config.deviceBaud);
    s += BytesOf(r.d.sij.RelayMasks) + char(r.d.sij.RelayRelationBits) + BytesOf(r.d.di.Records());
    return s;
}

class AnswerRanges : public ::testing::TestWithParam<Checked> {
protected:
    void TearDown() override { ui::resetHooks(); }
};

TEST_P(AnswerRanges, TheWholeLegalRangeIsTakenAndOnlyWhatLiesBeyondIsRefused) {
    const Checked& c = GetParam();
    const Legal* legal = LegalRangeOf(c);
    ASSERT_NE(legal, nullptr) << "a check with no legal range: " << c;
    const Legal& l = *legal;

    zebtest::FastSleep fast(10);
    Rig rig;
    const bool dollar = c.family == Family::Kej1;
    rig.line = std::make_unique<ScriptedLine>(rig.pty.deviceFd(), dollar ? '$' : '~');
    rig.line->start();
    rig.handle = OpenCommPort(rig.pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(rig.handle, win::INVALID_HANDLE_VALUE);
    DVEquipment& device = rig.d.of(c.family);
    rig.d.setUp(c.family);
    ASSERT_TRUE(device.SetPort(rig.handle, 1));

    // Serves the command under test with `make` (of the request's INFO),
    // every other command with its return code alone.
    auto serve = [&](std::function<std::string(const std::string&)> make) {
        rig.line->answerWith([command = c.command, make](const std::string& request) {
            const std::string info = CommandOf(request) == command ? make(RequestInfoOf(request)) : "";
            return AnswerTo(request, info);
        });
    };
    auto taken = [&](const char* what, std::function<std::string(const std::string&)> make) {
        SCOPED_TRACE(what);
        serve(std::move(make));
        EXPECT_TRUE(l.call(rig)) << device.GetErrorText();
    };
    auto refused = [&](const char* what, int code, std::function<std::string(const std::string&)> make) {
        SCOPED_TRACE(what);
        serve(std::move(make));
        // The JOQ reads hand back a result that starts as zeros.
        std::memset(rig.result, 0, sizeof rig.result);
        const std::string before = Snapshot(rig);
        EXPECT_FALSE(l.call(rig));
        if (CutShortToo(l) && code == err::AnswerMismatch && device.GetError() == err::BadChecksum)
            code = err::BadChecksum;
        EXPECT_EQ(device.GetError(), code) << device.GetErrorText();
        EXPECT_TRUE(Snapshot(rig) == before) << "a refused answer changes nothing";
    };

    taken("least", [&](const std::string& ri) { return InfoOf(l, l.least, ri); });
    taken("middle", [&](const std::string& ri) { return InfoOf(l, l.middle, ri); });
    taken("most", [&](const std::string& ri) { return InfoOf(l, l.most, ri); });
    if (l.below != 0)
        refused("one below the least", l.below,
                [&](const std::string& ri) { return InfoOf(l, l.least - 1, ri); });
    if (l.above != 0)
        refused("one beyond the most", l.above,
                [&](const std::string& ri) { return InfoOf(l, l.most + 1, ri); });
    if (l.layout == Layout::EchoBytes)
        refused("another channel's answer", err::AnswerMismatch,
                [&](const std::string& ri) { return InfoOf(l, l.most, ri, true); });
    if (l.layout == Layout::CountBytes) {
        refused("a count byte one more than the items", err::AnswerMismatch,
                [&](const std::string& ri) { return InfoOf(l, l.middle, ri, false, l.middle + 1); });
        refused("a count byte one less than the items", err::AnswerMismatch,
                [&](const std::string& ri) { return InfoOf(l, l.middle, ri, false, l.middle - 1); });
    }
    // And the device is read as usual after the refusals.
    taken("least again", [&](const std::string& ri) { return InfoOf(l, l.least, ri); });
}

INSTANTIATE_TEST_SUITE_P(EveryCheckedCommand, AnswerRanges, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

// The table has no row that the classes do not check (a row whose check was
// dropped would test nothing) but the reads that judge their count alone.
TEST(AnswerRangesTable, EveryRowIsACheckTheClassesKeep) {
    std::set<std::pair<int, int>> generated;
    for (const Checked& c : GeneratedChecks())
        generated.insert({static_cast<int>(c.family), c.command});
    for (const Legal& l : LegalRanges())
        EXPECT_NE(generated.count({static_cast<int>(l.family), l.command}) > 0, l.shapeFree)
            << NameOf(l.family) << " " << l.command;
}

} // namespace
