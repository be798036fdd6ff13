// The lines of a text the tool writes with CR LF line ends, each without its
// end; a text whose last line has no CR LF fails the calling test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zebtest {

inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

} // namespace zebtest
