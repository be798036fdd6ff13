// A simulated NYB2000 E1 module for both protocol generations: commands cut
// by their known lengths, the 20-byte record built from its configuration
// and alarm bytes, writes acknowledged (0x7F for 95, 0x00 for 98) or refused,
// the 98 write guard checked, the flash command recorded and left unanswered;
// silence, junk and answers cut short on demand.
#pragma once

#include "devices/NYB2000.h"
#include "sim/RawSim.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class NybSim : public RawSim {
public:
    explicit NybSim(int fd);
    ~NybSim() override;

    // The module's state (the defaults: all alarms clear, every port
    // "同步 64K", "使用", slot 2, "从E1口").
    void setAlarms(const NYBAlarmStatus& alarms);
    void setConfig(const std::array<std::uint8_t, NYBConfigSize>& config);
    std::array<std::uint8_t, NYBConfigSize> config() const;
    int flashWrites() const;

    // Answer shapes for the commands that follow, until changed.
    void setSilent(bool silent);
    // The read answer cut to its first n bytes (no cut: nullopt).
    void setCutTo(std::optional<std::size_t> n);
    // The read answer replaced by these bytes (any length, any values).
    void setReadAnswer(std::optional<std::string> bytes);
    // Junk bytes sent before every answer.
    void setJunk(std::string junk);
    // Writes refused: the other protocol's acknowledgement byte is sent.
    void setRefuseWrites(bool refuse);

private:
    void consume(std::string& pending) override;
    std::string record20() const;

    NYBAlarmStatus alarms_{};
    std::array<std::uint8_t, NYBConfigSize> config_{};
    int flashWrites_ = 0;
    bool silent_ = false;
    std::optional<std::size_t> cutTo_;
    std::optional<std::string> readAnswer_;
    std::string junk_;
    bool refuse_ = false;
};

// A DUV controller: records every 3-byte command (0xFF, address, code); it
// never answers.
class DuvSim : public RawSim {
public:
    explicit DuvSim(int fd);
    ~DuvSim() override;

private:
    void consume(std::string& pending) override;
};

} // namespace sim
