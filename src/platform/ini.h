// Reading "zeb2000.ini"-style files with the private-profile rules: section
// and key names compare without regard to case, "key=value" lines are
// trimmed, ";" starts a comment line, the first match wins. Values are the
// file's bytes as they stand (UTF-8 or GB18030); only the names are ASCII.
#pragma once

#include <string>

namespace win {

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
