#include "platform/ini.h"

#include "platform/win.h"
#include "platform/text_util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace win {
namespace {

using detail::Trim;

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The raw value of section/key, or nothing when missing.
std::optional<std::string> Lookup(const std::string& section, const std::string& key,
                                  const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetLastError(errno ? errno : ENOENT);
        return std::nullopt;
    }
    std::string_view wantSection = Trim(section), wantKey = Trim(key);
    bool inSection = false;
    bool first = true;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        if (first && l.starts_with("\xEF\xBB\xBF")) l.remove_prefix(3); // byte-order mark
        first = false;
        l = Trim(l);
        if (l.empty() || l.front() == ';') continue;
        if (l.front() == '[') {
            std::size_t close = l.find(']');
            if (close == std::string_view::npos) continue;
            inSection = SameName(Trim(l.substr(1, close - 1)), wantSection);
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        if (SameName(Trim(l.substr(0, eq)), wantKey)) {
            std::string_view v = Trim(l.substr(eq + 1));
            // A value wrapped in one pair of matching quotes loses them.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            SetLastError(0);
            return std::string(v);
        }
    }
    SetLastError(ENOENT);
    return std::nullopt;
}

} // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    auto value = Lookup(section, key, path);
    // A key written without a value ("Equip3=") says no more than a missing
    // one: the default, never a silent 0.
    if (!value || value->empty()) return defaultValue;
    std::string_view v = *value;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > INT_MAX) { // saturate instead of wrapping round
            n = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
    auto value = Lookup(section, key, path);
    return value ? *value : defaultValue;
}

} // namespace win
