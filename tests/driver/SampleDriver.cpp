// A sample device-protocol driver library for the driver-library page's
// tests. It speaks a small protocol of its own over the descriptor the host
// hands it, so the simulated device on the other end of the pseudo-terminal
// or socket sees every request, and it reports what the device answers
// through every branch of the result callback.
//
// Request:  "#" op ";" address ";" mode ";" tag-hex ";" argument "\r"
//           op Q (Query, argument = firstLine), C (Control, argument = the
//           command text), T (Test, argument = 0).
// Answer:   "!" address ";" body "\r"
//           body "E" code ";" message: the call fails with that code and
//             ReturnMessage gives the message;
//           otherwise "OK" followed by results, each "|" item:
//             N<ch>=<value>   numeric result
//             S<ch>=<text>    text result (kind 2)
//             Z<ch>           text result with a null text
//             I<ch>           invalid data (channel + 0x8000)
//             K<ch>=<hi>,<lo> card number (channel + 0x4000000), hex words
//             X<ch>=<value>   a numeric result reported from another thread
// No answer within the time-out: Query and Control fail with code 9, Test
// returns 0.
// Like a library in the field, its own texts are GB18030; the device's texts
// (messages and text results) are passed on as the device sent them.
//
// Built twice: once whole, once with SAMPLE_DRIVER_NO_QUERY (a library
// without DLLInfo, Query and Test).
#include "drivertest/ZebDriver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kNoAnswerCode = 9;
std::string lastMessage;

int timeoutMs() {
    const char* text = std::getenv("ZEB_SAMPLE_TIMEOUT_MS");
    int ms = text ? std::atoi(text) : 0;
    return ms > 0 ? ms : 300;
}

// snprintf rather than std::to_string: the latter brings a GNU unique symbol
// that would keep the library from ever being unloaded.
std::string decimal(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    int64_t deadline = nowMs() + timeoutMs();
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        int left = int(deadline - nowMs());
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    return true;
}

// Reads up to and including the next CR; false on time-out or error.
bool readLine(int fd, std::string& line) {
    line.clear();
    int64_t deadline = nowMs() + timeoutMs();
    for (;;) {
        int left = int(deadline - nowMs());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        line += c;
        if (c == '\r') return true;
        if (line.size() > 4096) return false;
    }
}

std::string tagHex(const uint8_t* tag) {
    std::string hex;
    char two[3];
    for (int i = 0; i < ZEB_CALLER_TAG_SIZE; ++i) {
        std::snprintf(two, sizeof two, "%02X", tag ? tag[i] : 0);
        hex += two;
    }
    return hex;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

struct CardRecord {
    uint32_t reserved[2];
    uint32_t high;
    uint32_t low;
};

void report(const std::string& item, ZebResultCallback callback, const void* data) {
    if (item.empty()) return;
    char what = item[0];
    size_t eq = item.find('=');
    int channel = std::atoi(item.substr(1, eq == std::string::npos ? std::string::npos : eq - 1).c_str());
    std::string rest = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    switch (what) {
    case 'N':
        callback(channel, 0, std::strtof(rest.c_str(), nullptr), 0, nullptr, data);
        break;
    case 'S':
        callback(channel, ZEB_KIND_TEXT, 0.0f, int32_t(rest.size()), rest.c_str(), data);
        break;
    case 'Z':
        callback(channel, ZEB_KIND_TEXT, 0.0f, 0, nullptr, data);
        break;
    case 'I':
        callback(channel + ZEB_CHANNEL_INVALID, 0, 0.0f, 0, nullptr, data);
        break;
    case 'K': {
        CardRecord record{{0, 0}, 0, 0};
        size_t comma = rest.find(',');
        record.high = uint32_t(std::strtoul(rest.substr(0, comma).c_str(), nullptr, 16));
        if (comma != std::string::npos)
            record.low = uint32_t(std::strtoul(rest.substr(comma + 1).c_str(), nullptr, 16));
        callback(channel + ZEB_CHANNEL_CARD, 0, 0.0f, int32_t(sizeof record),
                 reinterpret_cast<const char*>(&record), data);
        break;
    }
    case 'X': {
        float value = std::strtof(rest.c_str(), nullptr);
        std::thread other([&] { callback(channel, 0, value, 0, nullptr, data); });
        other.join();
        break;
    }
    default:
        break;
    }
}

// One exchange. Returns 1 on "OK", the device's code on "E", kNoAnswerCode
// when nothing (or something unreadable) came back.
uint8_t exchange(char op, int32_t handle, int32_t address, int32_t mode, uint8_t* tag,
                 ZebResultCallback callback, const std::string& argument, const void* data) {
    std::string request = std::string("#") + op + ";" + decimal(address) + ";" + decimal(mode) + ";" +
                          tagHex(tag) + ";" + argument + "\r";
    // Scribble over the tag: the host must rewrite it before the next call.
    if (tag) std::memset(tag, 'x', ZEB_CALLER_TAG_SIZE);
    if (!writeAll(handle, request)) {
        lastMessage = "\xD0\xB4\xB6\xCB\xBF\xDA\xCA\xA7\xB0\xDC"; // 写端口失败
        return kNoAnswerCode;
    }
    if (callback) callback(0, ZEB_KIND_SENT, 0.0f, int32_t(request.size()), nullptr, request.data());

    std::string answer;
    if (!readLine(handle, answer)) {
        lastMessage = "\xC9\xE8\xB1\xB8\xCE\xDE\xD3\xA6\xB4\xF0"; // 设备无应答
        return kNoAnswerCode;
    }
    if (callback) callback(0, ZEB_KIND_RECEIVED, 0.0f, int32_t(answer.size()), nullptr, answer.data());

    std::string prefix = "!" + decimal(address) + ";";
    if (answer.compare(0, prefix.size(), prefix) != 0) {
        lastMessage = "\xD3\xA6\xB4\xF0\xB5\xD8\xD6\xB7\xB2\xBB\xB7\xFB"; // 应答地址不符
        return kNoAnswerCode;
    }
    std::string body = answer.substr(prefix.size(), answer.size() - prefix.size() - 1);
    if (!body.empty() && body[0] == 'E') {
        size_t semi = body.find(';');
        int code = std::atoi(body.substr(1, semi).c_str());
        lastMessage = semi == std::string::npos ? std::string() : body.substr(semi + 1);
        return uint8_t(code);
    }
    if (body.compare(0, 2, "OK") != 0) {
        lastMessage = "\xD3\xA6\xB4\xF0\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3"; // 应答格式错误
        return kNoAnswerCode;
    }
    if (callback)
        for (const std::string& item : split(body.substr(2), '|'))
            report(item, callback, data);
    lastMessage.clear();
    return 1;
}

} // namespace

#ifndef SAMPLE_DRIVER_NO_QUERY
ZEB_DRIVER_EXPORT const char* DLLInfo(void) {
    // A blank line that adds nothing, a 200-character line the host cuts to
    // 128, and a tail after the last line end that is never shown.
    static const std::string info = "SampleDriver V1.0\r\n\n" + std::string(120, 'A') + std::string(80, 'B') +
                                    "\rZeb2000 test library\nunterminated tail";
    return info.c_str();
}

ZEB_DRIVER_EXPORT uint8_t Query(int32_t handle, int32_t address, int32_t mode, uint8_t* tag,
                                ZebResultCallback callback, int32_t firstLine) {
    return exchange('Q', handle, address, mode, tag, callback, decimal(firstLine),
                    reinterpret_cast<const void*>(intptr_t(firstLine)));
}

ZEB_DRIVER_EXPORT uint8_t Test(int32_t handle, int32_t address, int32_t mode, uint8_t* tag,
                               ZebResultCallback callback, int32_t reserved) {
    uint8_t code = exchange('T', handle, address, mode, tag, callback, decimal(reserved), nullptr);
    return code == kNoAnswerCode ? uint8_t(ZEB_TEST_NOTHING_RECEIVED) : code;
}
#endif

ZEB_DRIVER_EXPORT uint8_t Control(int32_t handle, int32_t address, const char* command, int32_t mode,
                                  uint8_t* tag, ZebResultCallback callback, int32_t reserved) {
    return exchange('C', handle, address, mode, tag, callback, command ? command : "", nullptr);
}

ZEB_DRIVER_EXPORT const char* ReturnMessage(int32_t handle, int32_t address) {
    return lastMessage.c_str();
}
