// A simulated "~" device for tests: it serves the device end of a
// pseudo-terminal or a connected socket, answers each request frame through
// a handler per CID2, and misbehaves on demand (silence, stray bytes, bad or
// lower-case checksum, another address, an echo, no CR, bytes after the CR,
// short frames, a LENID longer than the INFO, slow chunks).
//
// installCollector() puts a QDL-3 / VOT-1 collector behind the handlers; the
// collector's "~M" block frames are answered from its stored blocks whether
// or not it is installed, with the same faults.
#pragma once

#include "sim/LineSim.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class TildeSim : public LineSim {
public:
    // One parsed request.
    struct Request {
        std::string raw;         // the frame as received, with its CR
        bool wellFormed = false; // header, hex fields and CR present
        bool checksumOk = false; // CHKSUM matches
        std::uint8_t ver = 0, adr = 0, cid1 = 0, cid2 = 0;
        int lenid = 0;                  // LENID of the request
        std::string infoText;           // the INFO characters
        std::vector<std::uint8_t> info; // INFO as bytes (when it is hex)
    };
    // What the device answers.
    struct Reply {
        std::uint8_t rtn = 0;
        std::string infoText; // INFO characters as sent (hex or not)
        bool silent = false;  // no answer at all
        std::string raw;      // when set, sent as is instead of a frame
        // The answering device's VER, ADR and CID1 when it is not the
        // simulator's own (several devices on one line).
        std::optional<std::uint8_t> ver, adr, cid1;

        static Reply Ok(const std::vector<std::uint8_t>& bytes = {});
        static Reply Text(std::string infoText);
        static Reply Code(std::uint8_t rtn);
        static Reply Silence();
        static Reply Raw(std::string bytes);
    };
    using Handler = std::function<Reply(const Request&)>;

    enum class Fault {
        Silence,       // no answer
        StrayByte,     // one noise byte before "~"
        TwoStrayBytes, // two noise bytes before "~"
        BadChecksum,   // one CHKSUM digit changed
        LowerCaseChecksum,
        OtherAddress,  // ADR of the next address
        Echo,          // the request sent back
        NoCr,          // the frame without its CR
        TrailingBytes, // bytes after the CR
        SlowChunks,    // the answer in chunks (see setChunking)
        TooShort,      // "~" plus a CR only
        LongLenid,     // LENID 2 characters longer than the INFO, checksum right
        Jumper,        // "~M3\r", the collector's answer in its debug jumper position
    };

    // How the collector answers a block write.
    enum class BlockAnswer {
        Accept,     // "~M4\r"
        AcceptNoCr, // "~M4"
        Refuse,     // "~M3\r"
        Other,      // "~M9\r"
    };

    // The QDL-3 / VOT-1 collector model.
    struct Collector {
        static constexpr int Channels = 39;
        static constexpr int Switches = 40;
        static constexpr int LastChannel = Channels + Switches - 1;
        struct Params {
            std::uint8_t type = '1';
            float values[6] = {}; // upper, lower, X1, Y1, X2, Y2
        };
        float values[Channels] = {};
        float raw[Channels] = {};
        // How many values 0x61 and 0x62 answer with (more than 39: zeros).
        int valueCount = Channels;
        // The characters 0x63 answers with, one a switch channel.
        std::string switchStates = std::string(Switches, '0');
        Params analog[Channels];
        std::uint8_t switchTypes[Switches];
        std::uint8_t clock[6] = {0x24, 0x01, 0x02, 0x03, 0x04, 0x05};
        // Output: the return code a first step gets (0 accepts it), the
        // step accepted and waiting for its second step, and what the second
        // step carried out (-1 while none).
        std::uint8_t outputRefusal = 0;
        int pendingChannel = -1, pendingValue = -1;
        int outputChannel = -1, outputValue = -1;
        // Every first step of an output as it came, accepted or not, with
        // the time it arrived.
        struct Output {
            int channel = -1, value = -1;
            bool accepted = false;
            std::chrono::steady_clock::time_point at;
        };
        std::vector<Output> outputs;
        // Chosen failures: a request of cid2 at index answers rtn, `times`
        // times (-1: always). The index is the channel of 0x6D and 0x6E and
        // channel * 256 + value of an output's first step (0x65); -1 matches
        // every request of cid2.
        struct Failure {
            std::uint8_t cid2 = 0;
            int index = -1;
            std::uint8_t rtn = 4;
            int times = 1;
        };
        std::vector<Failure> failures;
        // The "~M" blocks: the configuration block of the version (96
        // characters at version 1, 160 + 38 otherwise) and the 26-character
        // switching block. A write of another size is refused.
        int blockVersion = 1;
        std::string configBlock;
        std::string shiftBlock = "00000000000000000000000000";
        BlockAnswer writeAnswer = BlockAnswer::Accept;
        int blockWrites = 0; // writes stored

        Collector();
        static std::size_t ConfigChars(int version) { return version == 1 ? 96 : 198; }
        // A configuration block of the version's size: floats 1.5 x k and bytes k.
        static std::string DefaultConfig(int version);
    };

    // Serves fd (not owned; it must stay open until stop or destruction).
    explicit TildeSim(int fd);
    ~TildeSim() override;

    // Identity: answers only requests to its address (any address when
    // setAnswerAll), with its VER and CID1.
    void setVer(std::uint8_t v);
    void setAddress(std::uint8_t a);
    void setCid1(std::uint8_t c);
    void setAnswerAll(bool all);

    // The handler of one CID2; unknown CID2s get return code 4.
    void on(std::uint8_t cid2, Handler handler);
    // The next `times` answers (every answer for -1) misbehave so.
    void misbehave(Fault fault, int times = 1);
    // The next `times` requests of cid2 (every one for -1) are answered as
    // the handler of asCid2 answers: another command's frame.
    void answerAs(std::uint8_t cid2, std::uint8_t asCid2, int times = 1);
    // The next `times` requests of cid2 whose first INFO byte is channel
    // (every one for -1) are answered as a request for asChannel would be:
    // another channel's record, in time.
    void answerChannelAs(std::uint8_t cid2, std::uint8_t channel, std::uint8_t asChannel, int times = -1);
    void clearFaults();

    // Puts the collector behind the handlers of 0x61, 0x62, 0x63, 0x65,
    // 0x6B, 0x6C, 0x6D and 0x6E. Reads must carry the sim's CID1, writes and
    // the clock set CID1 00 (else return code 7).
    void installCollector();
    Collector collector() const;
    void editCollector(const std::function<void(Collector&)>& edit);

    // Requests seen so far (every frame ended by CR, answered or not).
    std::vector<Request> requests() const;

    // Frame builders (the sim's own, independent of the device code).
    static std::uint16_t Checksum(const std::string& afterSoi);
    static std::string Length(int lenid);
    // "~" VER ADR CID1 RTN LENGTH INFO CHKSUM CR.
    static std::string Frame(std::uint8_t ver, std::uint8_t adr, std::uint8_t cid1, std::uint8_t rtnOrCid2,
                             const std::string& infoText);
    static std::string Hex(const std::vector<std::uint8_t>& bytes);
    static Request Parse(const std::string& raw);
    // A "~M" read answer: "~M", the command digit, the block, CHKSUM, CR.
    static std::string BlockAnswerFrame(char command, const std::string& block);

private:
    void handle(const std::string& frame) override;
    void handleBlock(const std::string& frame);
    Shape shapeOf(const std::vector<int>& faults) const;
    Reply collectorAnswer(const Request& request);

    std::uint8_t ver_ = 0, adr_ = 1, cid1_ = 0x90;
    bool answerAll_ = false;
    std::map<std::uint8_t, Handler> handlers_;
    std::map<std::uint8_t, std::pair<std::uint8_t, int>> answerAs_; // cid2 -> (as, times left)
    // (cid2, channel) -> (as channel, times left)
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::pair<std::uint8_t, int>> answerChannelAs_;
    mutable std::mutex collectorMutex_;
    Collector collector_;
};

} // namespace sim
