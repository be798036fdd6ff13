// A simulated KEJ-1 battery monitor for tests: it serves the device end of a
// pseudo-terminal, parses and checks "$" requests, answers each command from
// its model with the answer lengths the monitor uses, and misbehaves on
// demand: silence, a stray leading byte, a bad or lower-case checksum,
// another address, an echo, no CR, an answer in pieces, an INFO shorter than
// the command reads, a chosen return code, more than 40 values, a clock-set
// answer carrying "C00C".
#pragma once

#include "sim/LineSim.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class DollarSim : public LineSim {
public:
    struct Request {
        std::string raw;
        bool wellFormed = false; // "$", hex fields, whole INFO pairs, CR
        bool checksumOk = false;
        std::uint8_t adr = 0, cmd = 0;
        std::string length;             // the LENGTH field as sent
        int len = 0;                    // its LEN
        std::string infoText;           // INFO characters (between LENGTH and CHKSUM)
        std::vector<std::uint8_t> info; // INFO as bytes
    };

    enum class Fault {
        Silence,
        StrayByte,
        BadChecksum,
        LowerCaseChecksum,
        Echo,
        NoCr,
        SlowChunks,
        OtherAddress,  // ADR of the next address
        ShortInfo,     // INFO cut to setShortInfo's bytes, LEN and checksum matching
        Rtn,           // the return code of setRtn, INFO as usual
        TooManyValues, // 41 values to 0x42 / 0x43
        ClockSetC00C,  // the clock set answered with "C00C" and the clock text
        LeadingCr,     // a CR ahead of the answer: the late tail of the one before
    };

    // The KEJ-1 model.
    struct Model {
        static constexpr int Channels = 40;
        int valueCount = 37; // values 0x42 and 0x43 answer with
        float values[Channels] = {};
        float raw[Channels] = {};
        struct Params {
            std::uint8_t type = '1';
            float values[6] = {}; // upper, lower, X1, Y1, X2, Y2
        };
        Params params[Channels];
        std::uint8_t sampleMode = 1;
        std::uint8_t fuse = 1;
        float boost = 2.25f;
        std::string clock = "000000010124"; // ss mm hh DD MM YY
        // Chosen failures: a request of cmd for channel (its first INFO byte;
        // -1 matches every request of cmd) answers rtn without INFO, `times`
        // times (-1: always).
        struct Failure {
            std::uint8_t cmd = 0;
            int channel = -1;
            std::uint8_t rtn = 5;
            int times = 1;
        };
        std::vector<Failure> failures;
    };

    explicit DollarSim(int fd, std::uint8_t address = 1);
    ~DollarSim() override;

    void setAddress(std::uint8_t a);
    void misbehave(Fault fault, int times = 1);
    // The next `times` requests of cmd (every one for -1) are answered as a
    // request of asCmd would be: another command's frame.
    void answerAs(std::uint8_t cmd, std::uint8_t asCmd, int times = 1);
    // The next `times` requests of cmd whose first INFO byte is channel
    // (every one for -1) are answered as a request for asChannel would be.
    void answerChannelAs(std::uint8_t cmd, std::uint8_t channel, std::uint8_t asChannel, int times = -1);
    void clearFaults();
    void setRtn(std::uint8_t rtn);
    void setShortInfo(std::size_t bytes);

    Model model() const;
    void editModel(const std::function<void(Model&)>& edit);

    std::vector<Request> requests() const;

    // The sim's own frame rules.
    static std::uint16_t Checksum(const std::string& pairs); // sum of the hex pairs' bytes
    static std::string Length(int len);
    // "$" ADR RTN LENGTH INFO CHKSUM CR, LENGTH given or by the rule.
    static std::string Frame(std::uint8_t adr, std::uint8_t rtn, const std::vector<std::uint8_t>& info,
                             const std::string& length = {});
    static Request Parse(const std::string& raw);

private:
    void handle(const std::string& frame) override;
    // The answer's return code and INFO; false for no answer.
    bool answer(const Request& r, std::uint8_t& rtn, std::vector<std::uint8_t>& info, bool tooManyValues);

    std::uint8_t adr_;
    std::uint8_t rtn_ = 5;
    std::size_t shortInfo_ = 0;
    Model model_;
    std::map<std::uint8_t, std::pair<std::uint8_t, int>> answerAs_; // cmd -> (as, times left)
    // (cmd, channel) -> (as channel, times left)
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::pair<std::uint8_t, int>> answerChannelAs_;
};

} // namespace sim
