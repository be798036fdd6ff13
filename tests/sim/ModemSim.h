// A simulated dial-up modem on the device end of a pseudo-terminal, served on
// its own thread. In command mode it answers AT command lines ("+++AT..."
// lines included, since the tool sends "+++" without guard times), answers a
// dial with "CONNECT" after a delay or never, honours a bare "+++" escape and
// "ATH"/"ATH0". In command mode it echoes what it receives unless told not to.
// Once connected it carries the device's bytes (echoed back by default). It
// records everything it received.
#pragma once

#include "sim/RequestLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ModemSim {
public:
    struct Options {
        bool lowerCase = false; // "ok" and "connect" instead of "OK" and "CONNECT"
        bool silent = false;    // answers nothing at all (records only)
        // In command mode the bytes received go back first, as a modem left
        // at its factory setting (echo on) does; false: echo off.
        bool echo = true;
        bool neverConnect = false;
        // Sent after a dial when neverConnect is set (empty: stay silent).
        std::string noConnectText = "NO CARRIER";
        std::chrono::milliseconds connectDelay{0};
        std::string connectSuffix = " 9600";
        // False: the line comes up (carrier) without a "CONNECT" text.
        bool announceConnect = true;
    };
    // Answer of the device once connected: given the bytes received, returns
    // the bytes to send back. The default echoes.
    using DataHandler = std::function<std::string(const std::string&)>;

    explicit ModemSim(int deviceFd);
    ModemSim(int deviceFd, Options options);
    ~ModemSim();
    ModemSim(const ModemSim&) = delete;
    ModemSim& operator=(const ModemSim&) = delete;

    void setDataHandler(DataHandler handler);
    void stop();

    // Everything received, byte for byte.
    std::string received() const;
    // Command lines received (CR LF removed; a bare escape shows as "+++").
    std::vector<std::string> commands() const;
    // Numbers dialled.
    std::vector<std::string> dialled() const;
    // Line up: set by the connect, cleared by a hang-up.
    bool carrier() const { return carrier_.load(); }
    // The carrier as the host's status line shows it: once the modem has
    // taken and acted on every byte sent to it, and on any command line it
    // has begun (for up to two seconds), as a real modem would have within
    // the host's real waits. A loaded machine may not have run the simulator
    // yet when a shortened wait asks.
    bool carrierOnceCaughtUp() const;
    bool dataMode() const { return dataMode_.load(); }
    // Waits until `needle` has been received (or the deadline passes).
    bool waitForReceived(const std::string& needle,
                         std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) const;
    // Sends device bytes to the host end.
    void sendToHost(const std::string& bytes);
    void clearRecord();

private:
    void run();
    void handleBytes(const std::string& bytes);
    void processCommandBuffer();
    void handleLine(const std::string& line);
    void reply(const std::string& word);
    void writeAll(const std::string& bytes);
    std::string word(const char* upper) const;

    const int fd_;
    const Options options_;
    DataHandler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> carrier_{false};
    std::atomic<bool> dataMode_{false};
    mutable std::mutex mutex_;
    sim::RequestLog<std::string> log_; // the command lines
    std::vector<std::string> dialled_;
    std::string pending_; // command-mode bytes not yet forming a line
    bool dialPending_ = false;
    std::chrono::steady_clock::time_point connectAt_;
    std::chrono::steady_clock::time_point lastByteAt_;
    std::mutex writeMutex_;
    std::thread thread_;
};
