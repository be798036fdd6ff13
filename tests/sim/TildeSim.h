// A simulated "~" device for tests: it serves the device end of a
// pseudo-terminal or a connected socket, answers each request frame through
// a handler per CID2, and misbehaves on demand (silence, stray bytes, bad or
// lower-case checksum, another address, an echo, no CR, bytes after the CR,
// short frames, a LENID longer than the INFO, slow chunks).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class TildeSim {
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
    };

    // Serves fd (not owned; it must stay open until stop or destruction).
    explicit TildeSim(int fd);
    ~TildeSim();
    TildeSim(const TildeSim&) = delete;
    TildeSim& operator=(const TildeSim&) = delete;

    void start();
    void stop();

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
    void clearFaults();
    // SlowChunks: the answer goes out in pieces of `size` bytes. With a gap
    // the simulator sends them itself that far apart; without one each piece
    // waits for releaseChunk(), which writes it at once from the caller's
    // thread (deterministic tests of the idle count).
    void setChunking(std::size_t size, std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    // Writes the next held piece; false when none is held.
    bool releaseChunk();
    std::size_t heldChunks() const;

    // Writes raw bytes to the line now.
    void sendRaw(const std::string& bytes);

    // Requests seen so far (every frame ended by CR, answered or not).
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits up to timeout until at least n requests came.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Every byte received so far, raw.
    std::string received() const;
    void clearLog();

    // Frame builders (the sim's own, independent of the device code).
    static std::uint16_t Checksum(const std::string& afterSoi);
    static std::string Length(int lenid);
    // "~" VER ADR CID1 RTN LENGTH INFO CHKSUM CR.
    static std::string Frame(std::uint8_t ver, std::uint8_t adr, std::uint8_t cid1, std::uint8_t rtnOrCid2,
                             const std::string& infoText);
    static std::string Hex(const std::vector<std::uint8_t>& bytes);
    static Request Parse(const std::string& raw);

private:
    void run();
    void handle(const std::string& frame);
    void writeAll(const std::string& bytes);

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::mutex writeMutex_;
    std::uint8_t ver_ = 0, adr_ = 1, cid1_ = 0x90;
    bool answerAll_ = false;
    std::map<std::uint8_t, Handler> handlers_;
    std::deque<std::pair<Fault, int>> faults_;
    std::size_t chunkSize_ = 4;
    std::chrono::milliseconds chunkGap_{0};
    std::deque<std::string> held_;
    std::vector<Request> requests_;
    std::string received_;
    std::string pending_;
};

} // namespace sim
