// Simulated WEF boards on one "~" line: each board has its address, board
// code (and so its kind), VER, CID1 and six status bytes, and a model that
// answers every board command: samples in the layout its VER selects (the IO
// board in both firmware forms), channel parameters in both answer forms,
// parameter writes, outputs, alarm status, date and time, maker information,
// the modem text, alarm relations, control mode, the switching block,
// battery groups and history groups. A reset or a mode change with a wrong
// guard code is refused.
//
// A board of code 0x31 is an SIJ-1 collector: nine analog channels, ten
// switch inputs, eight relays with the relay map and its relation flags, the
// relay mode (its control mode: in its own, automatic mode it refuses relay
// commands with return code 10), the quick read and the switching block.
//
// Every board answers the unit's board scan (CID2 0x72 at VER 0, 0xE3 at any
// other VER: its board code and six status bytes) and the address query
// 0x50 (the header alone), whatever VER they carry.
//
// On demand it refuses a command with a return code, cuts an answer's INFO
// short, reports wrong battery counts or a history count beyond its INFO,
// lets one board answer what is sent to another address (or to every
// address); a board's code may be one no kind has. The "~" faults (silence,
// checksum, address, echo, ...) come from the TildeSim it serves through.
#pragma once

#include "sim/TildeSim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class WEFBoardSim {
public:
    // One analog channel of the AI, BAT and IO models, by device channel.
    struct Analog {
        std::uint8_t type = 1;
        std::uint8_t subtype = 1;
        float value = 0;
        // A channel in use keeps its upper limit above its lower one: the
        // boards refuse (and the tool never writes) anything else.
        std::array<float, 6> params{0, 0, 1, 1, 100, 0}; // X1, Y1, X2, Y2, upper, lower
    };
    // One switch channel of the DI and DO models.
    struct Switch {
        std::uint8_t type = 16;
        std::uint8_t subtype = 1;
        std::uint8_t status = 0;
        std::uint8_t oldInputCode = 1; // the input code of the old (0x6D) answer
    };
    struct Board {
        std::uint8_t address = 1;
        std::uint8_t code = 0x34; // the board code of a scan answer: the kind
        std::uint8_t ver = 0x20;
        std::uint8_t cid1 = 0x90;
        std::array<std::uint8_t, 6> info{};

        std::array<Analog, 30> analog{};
        std::array<bool, 3> ioOutputs{}; // IO channels 13..15
        std::array<Switch, 14> switches{};
        int batteryGroups = 1;

        std::array<std::uint8_t, 7> clock{0x07, 0xD3, 0x01, 0x01, 0, 0, 0};
        std::vector<std::uint8_t> makerInfo = std::vector<std::uint8_t>(32, 0);
        std::vector<std::uint8_t> modem{0}; // flag byte, then the text
        std::vector<std::uint8_t> alarmCodes;
        std::array<std::array<std::uint8_t, 2>, 13> relations{}; // output, OR flag
        std::array<std::uint8_t, 2> controlMode{};               // as last set
        std::array<std::uint8_t, 18> shift{};
        // History groups of 9-byte records; the last group is flagged so.
        std::vector<std::vector<std::array<std::uint8_t, 9>>> history;

        // Faults on demand: counts reported in place of the model's (-1:
        // the model's), and a history flag in place of the right one.
        int sentGroupCount = -1, sentCellCount = -1, sentTemperatureCount = -1;
        int sentHistoryCount = -1, sentHistoryFlag = -1;
        // The history group at this index (-1: none) says it holds 200
        // records, far more than its answer carries.
        int oversizedHistoryGroup = -1;
        // Silent to every command but the scans and the address query that
        // does not carry this board's CID1 (as a BAT board that listens to
        // 0x46 only).
        bool ownCid1Only = false;

        // The SIJ-1 collector (code 0x31); its analog channels 0..8 are
        // analog[0..8], its relay mode controlMode, its block shift.
        struct Sij {
            std::array<std::uint8_t, 10> levels{}; // alarm level code of each switch input
            std::array<std::uint8_t, 10> inputs{}; // switch input statuses
            std::array<bool, 8> relays{};
            std::array<std::array<std::uint8_t, 2>, 19> relayMap{}; // mask, relation flag
            std::uint8_t airState = 0;
            // The count n of the 0x43 answer in place of the model's 18
            // (inputs and relays); statuses beyond those read 0xEE.
            int sentDigitalCount = -1;
        } sij;

        // What the board was told.
        std::vector<std::array<std::uint8_t, 3>> outputsSet;
        int resets = 0;
        int lastHistoryGroup = -1;
    };

    // Serves every request on line (answering for any address it holds).
    explicit WEFBoardSim(TildeSim& line);

    void add(const Board& board);
    // A copy of the board at address, and a change to it under the lock.
    Board board(std::uint8_t address) const;
    void edit(std::uint8_t address, const std::function<void(Board&)>& change);

    // The next `times` answers to cid2 carry return code rtn; with
    // firstInfoByte, only the answers to requests whose INFO begins with that
    // byte (a channel number).
    void refuse(std::uint8_t cid2, std::uint8_t rtn, int times = 1, int firstInfoByte = -1);
    // The next `times` answers to cid2 carry only the first `bytes` INFO bytes.
    void cutInfo(std::uint8_t cid2, std::size_t bytes, int times = 1);
    // The next `times` requests (-1: every one; 0 ends it), to whatever
    // address, are answered by the board at `address`, as itself.
    void answerInsteadBy(std::uint8_t address, int times = 1);

    // The IO board's relation cases: the next request of cid2 (0xEB read,
    // 0xEA write) for input (0..12) is answered with return code rtn, with
    // its INFO cut to `cut` bytes, or with a line fault (silence, a bad
    // checksum, another address ...); each once. The other inputs answer as
    // the model does.
    struct RelationCase {
        std::optional<std::uint8_t> rtn;
        std::optional<std::size_t> cut;
        std::optional<TildeSim::Fault> fault;
    };
    void relationCase(std::uint8_t cid2, int input, const RelationCase& c);

    // Numbers the value reads (0x41, 0x61 and the quick read 0xEE) from 1 on,
    // whatever the board: with a step, each analog value they answer is the
    // board's value plus step times the read's number, so an answer taken for
    // a later read shows. Keep values and steps whole and below 65536 (the
    // quick read drops a float's lowest byte). 0 ends the shift.
    void numberValueReads(float step);
    // The value reads received so far.
    int valueReads() const;

    // The board's kind by its code (the kind table of the boards).
    static int KindOf(std::uint8_t code);
    // The return code with which a wrong guard code is refused.
    static constexpr std::uint8_t RefusedRtn = 0x06;

private:
    using Bytes = std::vector<std::uint8_t>;
    struct Answer {
        std::uint8_t rtn = 0;
        Bytes info;
        bool silent = false;
    };
    TildeSim::Reply handle(const TildeSim::Request& request);
    Answer answer(Board& b, const TildeSim::Request& request);
    Answer samples(Board& b, std::uint8_t cid2);
    Answer readParams(Board& b, std::uint8_t cid2, int channel);
    Answer writeParams(Board& b, const Bytes& in);
    Answer history(Board& b, const Bytes& in);
    // The count byte of a history group's answer, faults included.
    static int HistoryCountSent(const Board& b, int group, std::size_t records);
    static constexpr int OversizedHistoryCount = 200;
    // The SIJ-1 collector's own commands; false for any other.
    bool collector(Board& b, const TildeSim::Request& request, Answer& out);
    // Applies a pending relation case to the answer of request.
    void applyRelationCase(const TildeSim::Request& request, Answer& a);

    TildeSim& line_;
    mutable std::mutex mutex_;
    std::map<std::uint8_t, Board> boards_;
    struct Refusal {
        std::uint8_t rtn = 0;
        int times = 0;
        int firstInfoByte = -1;
    };
    std::map<std::uint8_t, Refusal> refusals_;
    std::map<std::uint8_t, std::pair<std::size_t, int>> cuts_;
    std::uint8_t insteadBy_ = 0;
    int insteadTimes_ = 0;
    float readStep_ = 0;
    int valueReads_ = 0;
    std::map<std::pair<std::uint8_t, int>, RelationCase> relationCases_;
};

} // namespace sim
