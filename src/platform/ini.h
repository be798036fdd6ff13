// Reading "zeb2000.ini"-style files with the private-profile rules: section
// and key names compare without regard to case, "key=value" lines are
// trimmed, ";" starts a comment line, the first match wins. Values are the
// file's bytes as they stand (UTF-8 or GB18030); only the names are ASCII.
#pragma once

#include "platform/whole_file.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// An ini file read once, through the one reader of user files, and then
// looked up from memory as often as needed (a list of many devices is one
// read, not one per key).
class IniFile {
public:
    // A settings file is a few kilobytes.
    static constexpr std::size_t MaxFileBytes = 64u << 10;

    // Reads path whole; a file that cannot be read (missing, a folder, a pipe,
    // larger than MaxFileBytes) gives an empty file whose Failure() says why.
    static IniFile Read(const std::string& path);
    // The same from the file's bytes.
    static IniFile FromText(std::string_view text);

    const files::FileFailure& Failure() const { return failure_; }
    // The lookups of GetPrivateProfileInt and GetPrivateProfileString.
    int Int(const std::string& section, const std::string& key, int defaultValue) const;
    std::string String(const std::string& section, const std::string& key,
                       const std::string& defaultValue) const;
    // The raw value, or false when the key or its section is missing.
    bool Lookup(const std::string& section, const std::string& key, std::string& value) const;

private:
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries_;
    files::FileFailure failure_;
};

// The leading integer of an ini value, as GetPrivateProfileInt reads it.
int IniValueInt(std::string_view value, int defaultValue);

// The leading integer of the value (an optional sign, then decimal digits;
// "12abc" gives 12). A value present but not starting with a number gives 0;
// an empty value, or a missing key, section or file, gives defaultValue.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);

// The value, trimmed, without one pair of matching quotes around it;
// defaultValue when the key, section or file is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

} // namespace win
