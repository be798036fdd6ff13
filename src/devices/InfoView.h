// A bounds-checked view of the INFO field of one received answer. Every
// decoder reads an answer through it: a read beyond what was received, or
// beyond the answer's own length field, fails instead of reaching into the
// rest of the receive buffer, where an older answer may still stand.
#pragma once

#include "devices/Codecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class InfoView {
public:
    // An empty, invalid view: every read fails.
    InfoView() = default;
    // The INFO characters themselves (already bounded by the caller).
    explicit InfoView(std::string_view info) : info_(info), valid_(true) {}

    // The INFO of an answer of `length` characters in `buffer`: it starts at
    // character `start` and holds `chars` characters, followed by at least
    // `trailer` characters (checksum and CR) inside the answer. Invalid when
    // any of that lies outside the answer.
    static InfoView Of(const char* buffer, int length, int start, int chars, int trailer) {
        if (buffer == nullptr || length <= 0 || start < 0 || chars < 0 || trailer < 0) return {};
        const long long end = static_cast<long long>(start) + chars + trailer;
        if (end > length) return {};
        return InfoView(std::string_view(buffer + start, static_cast<std::size_t>(chars)));
    }

    // The INFO of a "~" answer (LENID at characters 10..12, INFO from 13,
    // then four checksum characters and CR).
    static InfoView OfTildeAnswer(const char* buffer, int length) {
        if (buffer == nullptr || length < 18) return {};
        return Of(buffer, length, 13, HexToInt(buffer + 10, 3), 5);
    }

    bool valid() const { return valid_; }
    // Number of INFO characters, and of whole bytes (two characters each).
    std::size_t size() const { return info_.size(); }
    std::size_t byteCount() const { return info_.size() / 2; }
    std::string_view text() const { return info_; }

    // True when characters [offset, offset + count) lie inside the INFO.
    bool has(std::size_t offset, std::size_t count) const {
        return valid_ && offset <= info_.size() && count <= info_.size() - offset;
    }
    // count characters from offset, or nothing when they lie outside.
    std::optional<std::string_view> chars(std::size_t offset, std::size_t count) const {
        if (!has(offset, count)) return std::nullopt;
        return info_.substr(offset, count);
    }
    // Byte `index` (characters 2 x index and 2 x index + 1).
    std::optional<std::uint8_t> byteAt(std::size_t index) const {
        if (index > info_.size() / 2 || !has(2 * index, 2)) return std::nullopt;
        return HexToByte(info_[2 * index], info_[2 * index + 1]);
    }
    // count bytes from byte `first` into out; false (out untouched) when any
    // lies outside.
    bool copyBytes(std::size_t first, std::size_t count, std::uint8_t* out) const {
        if (first > info_.size() / 2 || count > info_.size() / 2 || !has(2 * first, 2 * count)) return false;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = HexToByte(info_[2 * (first + i)], info_[2 * (first + i) + 1]);
        return true;
    }
    // The 8 characters of a float at character offset, decoded by `decode`
    // (a device class's DecodeFloat); nothing when they lie outside.
    template <typename Decode> std::optional<float> floatAt(std::size_t offset, Decode&& decode) const {
        auto hex = chars(offset, 8);
        if (!hex) return std::nullopt;
        return decode(*hex);
    }

private:
    std::string_view info_;
    bool valid_ = false;
};
