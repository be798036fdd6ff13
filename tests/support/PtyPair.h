// A pseudo-terminal pair for tests: the port end is mapped to a COM name
// (win::MapComPort), so code under test opens it as "\\.\COMn"; the device
// end is held here for a simulator or the test to talk through.
#pragma once

#include "support/ByteEnd.h"

#include <chrono>
#include <string>
#include <string_view>

namespace zebtest {

class PtyPair : public ByteEnd {
public:
    // Opens the pair, makes the line raw and maps the port end to the lowest
    // COM number (1..16) not yet mapped by another PtyPair of this process and
    // not overridden by $ZEB2000_COMn. Throws std::runtime_error on failure.
    PtyPair();
    ~PtyPair(); // unmaps the COM number, closes the device end
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int comNumber() const { return com_; }
    std::string comName() const;                          // "COM3"
    std::string portName() const;                         // "\\.\COM3", for win::CreateFile / CommCreateFile
    const std::string& portPath() const { return path_; } // "/dev/pts/7"
    int deviceFd() const { return master_; }

    // Device end. write sends all bytes (false on error).
    bool write(std::string_view bytes);
    std::string readExactly(std::size_t n, std::chrono::milliseconds timeout) override;
    // Discards whatever the port end has sent so far.
    void drain();

    // True while some descriptor holds the port end open.
    bool portOpen() const;
    // Waits until no descriptor holds the port end (the port was closed).
    bool waitPortClosed(std::chrono::milliseconds timeout) const;
    // Waits until the port end has been opened.
    bool waitPortOpen(std::chrono::milliseconds timeout) const;

private:
    int master_ = -1;
    int com_ = 0;
    std::string path_;
};

} // namespace zebtest
