// A simulated GUX converter unit on the device end of a pseudo-terminal (or
// any byte stream): it reads binary 0x7E frames and answers them per command,
// keeps a file store that it lists, receives and sends in 960-byte blocks,
// answers sampling requests per equipment, and misbehaves on demand.
//
// The simulator runs its own thread from start() to stop() (or destruction).
// Every setter may be called while it runs.
#pragma once

#include "sim/RequestLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class GuxSim {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Ways to answer wrongly, each applied to one answer.
    enum class Fault {
        None,         // answer normally (a gap in a queue of faults)
        Silence,      // no answer at all
        JunkByte,     // one stray byte before the frame
        BadChecksum,  // the checksum off by one
        WrongAddress, // ADDR + 1
        WrongCommand, // CMD with bit 0 flipped
        Refuse,       // result byte 0 (blocks to the unit: accepted 0)
        ShortBlock,   // a 0x34 answer with LEN 6 (toggle echo only)
        WrongToggle,  // the toggle echo of a block inverted
        CutFrame,     // only the first half of the frame
        OversizeLen,  // a header with LEN 8098, then nothing
        LongLen,      // the whole frame, its LEN field claiming 65535 bytes
    };

    // One request as received, with the bytes that followed it in the same
    // fixed-size block (a 0x33 block is 970 bytes whatever its LEN).
    struct Request {
        Bytes bytes;
        std::chrono::steady_clock::time_point at;
        std::uint8_t cmd() const { return bytes.size() > 5 ? bytes[5] : 0; }
        std::uint16_t addr() const {
            return bytes.size() > 4 ? static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8) : 0;
        }
    };

    // fd: the device end; not owned.
    explicit GuxSim(int fd, std::uint16_t unitAddress = 1);
    ~GuxSim();
    GuxSim(const GuxSim&) = delete;
    GuxSim& operator=(const GuxSim&) = delete;

    void start();
    void stop();

    // ---- configuration --------------------------------------------------------
    void setAddress(std::uint16_t unitAddress);
    // Result byte of the simple commands (0x22, 0x23, 0x31, 0x32, 0x71, 0x72); 1 by default.
    void setResult(std::uint8_t cmd, std::uint8_t result);
    // The 0x06 answer.
    void setInfo(std::uint32_t versionX1000, std::uint32_t freeBytes, std::uint32_t seconds,
                 std::uint16_t id);
    // Block size of files sent to the tool (960 by default).
    void setBlockSize(std::size_t bytes);
    // The file store, names as the unit's bytes.
    void putFile(const std::string& name, const Bytes& content);
    std::optional<Bytes> file(const std::string& name) const;
    std::vector<std::string> fileNames() const;
    // Extra list entries with any name bytes (13 bytes, unterminated when full)
    // and a count byte other than the real count.
    void setListOverride(std::optional<std::int8_t> countByte, std::vector<Bytes> rawNames = {});

    // Sampling: the answer for unit number unitNo (4 bytes per value).
    void setSamples(std::uint8_t unitNo, const std::vector<std::uint32_t>& values);
    void setSampleFloats(std::uint8_t unitNo, const std::vector<float>& values);
    // Answer 0x88 for unitNo.
    void failSampling(std::uint8_t unitNo, bool fail = true);

    // Misbehave on the next `times` answers to cmd (answer-less commands
    // included; -1: any command). Faults queue in order.
    void inject(Fault fault, int cmd = -1, int times = 1);
    // Refuse the next `times` blocks sent to the unit (accepted = 0).
    void refuseBlocks(int times) { inject(Fault::Refuse, 0x33, times); }

    // ---- what happened ----------------------------------------------------------
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // From the request of index n on (counted since the last clearRequests)
    // no answer goes out.
    void silenceFrom(std::size_t n);
    // Requests of one command.
    std::vector<Request> requestsOf(std::uint8_t cmd) const;
    void clearRequests();
    // Waits until at least n requests arrived, or the deadline passes.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Answers written (each whole write, faults applied).
    std::vector<Bytes> answers() const;

    // Frame helpers for tests.
    static std::uint16_t Checksum(const std::uint8_t* frame, std::size_t lenPlusOne);
    static Bytes Frame(std::uint16_t addr, std::uint8_t cmd, const Bytes& data);

private:
    void run();
    void handle(const Bytes& frame);
    void answer(std::uint8_t cmd, Bytes frame, bool applyFaults = true);
    std::optional<Fault> takeFault(std::uint8_t cmd);
    Bytes listData();

    int fd_;
    std::thread thread_;
    std::atomic<bool> running_{false};

    mutable std::mutex mutex_;
    std::uint16_t address_;
    std::map<std::uint8_t, std::uint8_t> results_;
    std::uint32_t version_ = 2500, free_ = 100000, seconds_ = 3723;
    std::uint16_t id_ = 7;
    std::size_t blockSize_ = 960;
    std::map<std::string, Bytes> files_;
    std::optional<std::int8_t> listCount_;
    std::vector<Bytes> listExtra_;
    std::map<std::uint8_t, Bytes> samples_;
    std::map<std::uint8_t, bool> sampleFail_;
    struct Pending {
        Fault fault;
        int cmd;
        int times;
    };
    std::deque<Pending> faults_;
    sim::RequestLog<Request> log_;
    std::vector<Bytes> answers_;

    // Transfer state.
    std::string incomingName_;
    Bytes incoming_;
    bool receiving_ = false;
    std::uint8_t expectToggle_ = 0;
    std::string outgoingName_;
    Bytes outgoing_;
    std::size_t outgoingPos_ = 0, blockStart_ = 0;
    int lastToggle_ = -1;
    bool sending_ = false;
    // Bytes of a 0x33 block still to skip after its frame (its filler).
    std::size_t skip_ = 0;
};
