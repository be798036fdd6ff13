// What the "~" fuzz targets share: an answer built around the fuzzer's bytes
// (well-formed but for what the input chooses), and a receive that puts the
// answer where ReceiveFrame would and poisons the buffer after it, so a
// decoder that reads past what was received is caught.
#pragma once

#include "devices/DVEquipment.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// "~" VER ADR CID1 0x90 RTN, a LENID off by lenidSkew, the bytes as INFO
// (at most 1500), a right checksum and CR.
inline std::string FramedTildeAnswer(const std::uint8_t* data, std::size_t size, std::uint8_t ver,
                                     std::uint8_t adr, std::uint8_t rtn, int lenidSkew) {
    std::string info;
    char pair[3];
    for (std::size_t i = 0; i < size && i < 1500; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        info += pair;
    }
    const int lenid = (static_cast<int>(info.size()) + lenidSkew) & 0xFFF;
    const int digits = (lenid >> 8) + ((lenid >> 4) & 0xF) + (lenid & 0xF);
    char head[16];
    std::snprintf(head, sizeof head, "%02X%02X%02X%02X%X%03X", ver, adr, 0x90u, rtn, (16 - digits % 16) % 16,
                  lenid);
    const std::string body = head + info;
    unsigned sum = 0;
    for (unsigned char c : body)
        sum += c;
    char trailer[8];
    std::snprintf(trailer, sizeof trailer, "%04X\r", (0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
    return "~" + body + trailer;
}

// ReceiveFrame's result for `answer` in buffer (size bytes): a frame cut
// after its last CR, maxLen when that many characters came first, else
// minus what came. What was received, and the NUL after it, stays readable.
inline int TakePoisonedAnswer(const std::string& answer, char* buffer, std::size_t size, int maxLen,
                              char start) {
    ASAN_UNPOISON_MEMORY_REGION(buffer, size);
    std::memset(buffer, 0, size);
    std::size_t n = std::min(answer.size(), size - 1);
    std::memcpy(buffer, answer.data(), n);
    int length = -static_cast<int>(n);
    if (std::memchr(buffer, '\r', n) != nullptr) {
        length = DVEquipment::FinishFrame(buffer, static_cast<int>(n), start);
        n = static_cast<std::size_t>(length);
    } else if (n >= static_cast<std::size_t>(maxLen)) {
        length = maxLen;
    }
    ASAN_POISON_MEMORY_REGION(buffer + n + 1, size - n - 1);
    return length;
}
