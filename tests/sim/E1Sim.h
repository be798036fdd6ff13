// A simulated E1 module of the WEF unit behind its "$QHF" commands: a write
// ("$QHFA0C" + six hex pairs + CR) is stored and answered "$QHFA" + a return
// code the test chooses + CR (8 bytes); a read ("$QHFB00" + CR) is answered
// with the 20-byte settings answer built from the stored fields. Commands are
// taken from "$" to CR; bytes before a "$" are line noise. On demand it stays
// silent, sends junk before an answer, cuts the answers to n bytes or sends
// any bytes in place of the read answer.
#pragma once

#include "sim/RawSim.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class E1Sim : public RawSim {
public:
    // The module's settings as the read answer carries them.
    struct Settings {
        std::uint8_t flags = 0;
        std::uint8_t firstSlot = 1;
        std::uint8_t secondSlot = 1;
        std::uint8_t video = 0;
        std::uint8_t divisor = 0x0C;
    };

    explicit E1Sim(int fd);
    ~E1Sim() override;

    void setSettings(const Settings& settings);
    Settings settings() const;
    int writes() const; // writes stored

    // Answer shapes for the commands that follow, until changed.
    void setReturnCode(std::uint8_t rtn); // of a write (0: accepted and stored)
    void setSilent(bool silent);
    void setCutTo(std::optional<std::size_t> n); // every answer cut to its first n bytes
    void setReadAnswer(std::optional<std::string> bytes);
    void setJunk(std::string junk);

    // The 20-byte read answer of these settings ("$QHFB0C" header, upper-case
    // hex pairs, 03, CR).
    static std::string ReadAnswer(const Settings& s);

private:
    void consume(std::string& pending) override;

    Settings settings_;
    int writes_ = 0;
    std::uint8_t rtn_ = 0;
    bool silent_ = false;
    std::optional<std::size_t> cutTo_;
    std::optional<std::string> readAnswer_;
    std::string junk_;
};

} // namespace sim
