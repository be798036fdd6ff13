// A simulated QDL-2 collector bus on the device end of a pseudo-terminal or a
// connected socket: modules at their addresses answer ">" requests, analog
// modules "L" with their 16 raw values (channel 15 first, each + 4096),
// switch modules "M" with their 16-bit word, each with its sum; the address
// query "A" is answered by one character and CR. On demand the next answers
// misbehave: silence, junk before the answer, a wrong sum, short data, "A"
// and CR alone, "N" with a number, a long run of bytes without CR; and the
// address query can be answered at every address. Answers can leave late:
// a fixed time after their request, or just after the tool gave the request
// up; the bus carries one answer at a time, so answers to later requests
// leave behind a held one.
//
// The simulator runs its own thread from start() to stop() (or destruction).
// Every setter may be called while it runs.
#pragma once

#include "sim/HeldAnswers.h"
#include "sim/RequestLog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class QDL2Sim {
public:
    using RawValues = std::array<int, 16>; // index = channel

    enum class Fault {
        Silence,    // no answer
        Junk,       // two noise bytes before the answer
        BadSum,     // the last sum digit changed
        ShortData,  // the data without its last 4 digits, sum right
        AcceptOnly, // "A" and CR alone
        Refuse,     // "N" + the refusal number + CR
        LongRun,    // a run of bytes without CR (see setLongRun)
    };

    // One request as received.
    struct Request {
        std::string raw;    // up to and including its CR
        bool valid = false; // ">", hex address, command, right sum, CR
        std::uint32_t address = 0;
        char command = 0;
    };

    explicit QDL2Sim(int fd); // fd: the device end; not owned
    ~QDL2Sim();
    QDL2Sim(const QDL2Sim&) = delete;
    QDL2Sim& operator=(const QDL2Sim&) = delete;

    void start();
    void stop();

    // ---- the bus -----------------------------------------------------------
    // An analog module (raw values per channel) or a switch module; each
    // answers the address query with queryAnswer.
    void addAnalog(std::uint32_t address, const RawValues& raw, char queryAnswer = 'A');
    void addSwitch(std::uint32_t address, std::uint16_t word, char queryAnswer = 'M');
    void setRaw(std::uint32_t address, int channel, int raw);
    void removeModule(std::uint32_t address);
    // Answers the address query at every address with this character (0: only
    // the modules answer).
    void setAnswerAll(char queryAnswer);

    // ---- misbehaviour --------------------------------------------------------
    // The next `times` answers (every answer for -1) misbehave so.
    void misbehave(Fault fault, int times = 1);
    void clearFaults();
    void setRefusal(int number);            // the number of Fault::Refuse (5 by default)
    void setLongRun(std::size_t bytes);     // the length of Fault::LongRun (1100 by default)
    void sendRaw(const std::string& bytes); // writes to the line now

    // ---- late answers ------------------------------------------------------
    // Answers to requests from now on leave `late` after their request came
    // (0: at once).
    void setLateBy(std::chrono::milliseconds late);
    // Answers to requests from now on are held until `giveUps` (a count of
    // the reads the tool gave up) has grown past what it was when the request
    // came, and then leave `after` later: an answer just past the tool's
    // time-out, however long a loaded machine made that time-out. An empty
    // giveUps ends it for later requests; answers already held keep theirs.
    void answerOnceGivenUp(std::function<long()> giveUps,
                           std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // Answers still held.
    std::size_t heldAnswers() const;

    // ---- what came ---------------------------------------------------------
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // From the request of index n on (counted since the last clearLog) no
    // answer goes out.
    void silenceFrom(std::size_t n);
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    std::string received() const; // every byte, raw
    void clearLog();

    // ---- the sim's own frame builders (independent of the device code) -----
    static std::uint8_t Sum(const std::string& text);
    static std::string RequestFrame(std::uint32_t address, char command); // ">01LAD\r"
    static std::string Answer(const std::string& data);                   // "A" data sum CR
    static std::string AnalogData(const RawValues& raw);                  // 64 digits
    static std::string SwitchData(std::uint16_t word);                    // 4 digits
    static Request Parse(const std::string& raw);

private:
    struct Module {
        bool analog = true;
        RawValues raw{};
        std::uint16_t word = 0;
        char queryAnswer = 'A';
    };
    void run();
    void handle(const std::string& frame);
    void writeAll(const std::string& bytes);
    // Sends the held answers that are due, in order; how long to poll until
    // the next may be.
    std::chrono::milliseconds sendDue();

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    std::map<std::uint32_t, Module> modules_;
    char answerAll_ = 0;
    std::deque<std::pair<Fault, int>> faults_;
    int refusal_ = 5;
    std::size_t longRun_ = 1100;
    RequestLog<Request> log_;
    std::string pending_;
    std::chrono::milliseconds late_{0};
    std::function<long()> giveUps_;
    std::chrono::milliseconds afterGiveUp_{0};
    HeldAnswers held_;
};

} // namespace sim
