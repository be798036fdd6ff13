// A locale whose decimal mark is a comma, made for the test itself, so the
// comma-decimal cases run on every machine: localedef (Debian's `locales`
// package, which build.sh installs) writes de_DE.UTF-8 into a private folder
// and LOCPATH points the C library at it. Root is not needed and nothing
// outside that folder changes.
#pragma once

#include "support/TempDir.h"

#include <optional>
#include <string>

namespace zebtest {

// For its lifetime LC_NUMERIC is the generated comma-decimal locale; the
// previous LC_NUMERIC and LOCPATH come back at the end.
class CommaDecimalNumeric {
public:
    CommaDecimalNumeric();
    ~CommaDecimalNumeric();
    CommaDecimalNumeric(const CommaDecimalNumeric&) = delete;
    CommaDecimalNumeric& operator=(const CommaDecimalNumeric&) = delete;

    // True when the locale is in force (the decimal mark reads ",").
    bool active() const { return active_; }
    // Why it is not, in words a person can act on.
    const std::string& error() const { return error_; }

private:
    TempDir dir_;
    std::string savedNumeric_;
    std::optional<std::string> savedLocpath_;
    bool active_ = false;
    std::string error_;
};

} // namespace zebtest
