// For fuzz targets that drive a device over a sink (/dev/null) or with fed
// answers: every dispatching wait returns at once (a refused answer would
// otherwise have the line settle for seconds per input), and the port monitor
// and debug output go nowhere. Installed once per process.
#pragma once

#include "platform/ui_hooks.h"

#include <cstdint>
#include <string>

inline void QuietWaitsAndLogs() {
    static const bool installed = [] {
        ui::hooks().delayWithMessages = [](unsigned) {};
        ui::hooks().commViewLog = [](std::uint32_t, const std::uint8_t*, char) {};
        ui::hooks().debugOutput = [](const std::string&) {};
        return true;
    }();
    (void)installed;
}
