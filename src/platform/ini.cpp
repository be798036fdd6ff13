/*
 * Parses ini text once into an ordered list of section, key and value entries, then answers every
 * lookup from that list in memory. Read fetches the bytes through files::ReadUserFile with the
 * MaxFileBytes limit and keeps its failure, and FromText does the parsing. Lookup scans the
 * entries in file order, comparing names without regard to case. Int and String turn a found value
 * into the result or fall back to the default. GetPrivateProfileInt and GetPrivateProfileString
 * read the file again on every call and set the thread's last error from that read.
 */
#include "platform/ini.h"

#include "platform/text_util.h"
#include "platform/win.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <string_view>

namespace win {
namespace {

using detail::Trim;

// Lengths must match first; then each byte is compared after std::tolower, so "PORT" equals
// "Port".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // byte-order mark
    bool inSection = false;
    std::string section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view l = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        l = Trim(l);
        // Only a line whose first non-blank character is ';' is a comment; a ';' later in a line
        // stays part of the value.
        if (l.empty() || l.front() == ';') continue;
        if (l.front() == '[') {
            const std::size_t close = l.find(']');
            // A '[' line without ']' is skipped, and the previous section stays in force for the
            // lines after it; any text after ']' is ignored.
            if (close == std::string_view::npos) continue;
            section = std::string(Trim(l.substr(1, close - 1)));
            inSection = true;
            continue;
        }
        // Key lines before the first section header belong to no section and are dropped.
        if (!inSection) continue;
        const std::size_t eq = l.find('=');
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c"; a line with no
        // '=' is skipped.
        if (eq == std::string_view::npos) continue;
        std::string_view v = Trim(l.substr(eq + 1));
        // A value wrapped in one pair of matching quotes loses them.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // Duplicate keys are all kept in file order, and Lookup returns the first of them.
        ini.entries_.push_back({section, std::string(Trim(l.substr(0, eq))), std::string(v)});
    }
    return ini;
}

IniFile IniFile::Read(const std::string& path) {
    std::string bytes;
    files::FileFailure failure = files::ReadUserFile(path, bytes, MaxFileBytes);
    // A failed read leaves no entries, so every lookup falls back to its default.
    IniFile ini = failure.failed() ? IniFile() : FromText(bytes);
    ini.failure_ = std::move(failure);
    return ini;
}

bool IniFile::Lookup(const std::string& section, const std::string& key, std::string& value) const {
    // The requested names are trimmed as well, so " Port " finds a key written "Port".
    const std::string_view wantSection = Trim(section), wantKey = Trim(key);
    // The first match wins.
    for (const Entry& e : entries_)
        if (SameName(e.section, wantSection) && SameName(e.key, wantKey)) {
            value = e.value;
            return true;
        }
    return false;
}

// Skips no leading blanks, because FromText has already trimmed the value. For example "12abc"
// gives 12, while "abc" or a lone "-" gives 0.
int IniValueInt(std::string_view v, int defaultValue) {
    // A key written without a value ("Equip3=") says no more than a missing
    // one: the default, never a silent 0.
    if (v.empty()) return defaultValue;
    bool negative = false;
    if (v.front() == '-' || v.front() == '+') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Clamping to INT_MAX + 1 keeps further digits from overflowing long long and lets
        // "-2147483648" come out as INT_MIN exactly; "99999999999" ends at INT_MAX through the
        // clamp below.
        if (n > INT_MAX) { // saturate instead of wrapping round
            n = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

int IniFile::Int(const std::string& section, const std::string& key, int defaultValue) const {
    std::string value;
    return Lookup(section, key, value) ? IniValueInt(value, defaultValue) : defaultValue;
}

std::string IniFile::String(const std::string& section, const std::string& key,
                            const std::string& defaultValue) const {
    std::string value;
    return Lookup(section, key, value) ? value : defaultValue;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    const IniFile ini = IniFile::Read(path);
    // The last error reflects only the file read: a readable file whose key is missing leaves it
    // at 0.
    SetLastError(ini.Failure().failed() ? ini.Failure().error : 0);
    return ini.Int(section, key, defaultValue);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
    const IniFile ini = IniFile::Read(path);
    SetLastError(ini.Failure().failed() ? ini.Failure().error : 0);
    return ini.String(section, key, defaultValue);
}

} // namespace win
