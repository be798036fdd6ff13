/*
 * Generates de_DE.UTF-8 with localedef into the temporary folder, points LOCPATH there and selects
 * it for LC_NUMERIC, stopping at the first failing step with a readable error; the destructor
 * restores the saved LC_NUMERIC name and LOCPATH, unsetting LOCPATH if it was not set before.
 */
#include "support/CommaLocale.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zebtest {

namespace {

constexpr const char* LocaleName = "de_DE.UTF-8";

// Runs localedef; its warnings (and exit code 1 for them) do not matter as
// long as the numeric category was written.
void RunLocaledef(const std::string& target) {
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t pid = 0;
    // A spawn failure just returns; the missing LC_NUMERIC file then reports it.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return;
    int status = 0;
    // Waits for localedef to end, retrying only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

CommaDecimalNumeric::CommaDecimalNumeric() {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may return null here; "C" is restored then.
    savedNumeric_ = numeric ? numeric : "C";
    if (const char* locpath = std::getenv("LOCPATH")) savedLocpath_ = locpath;

    const std::filesystem::path target = dir_.path() / LocaleName;
    RunLocaledef(target.string());
    if (!std::filesystem::exists(target / "LC_NUMERIC")) {
        error_ = "localedef could not generate de_DE.UTF-8 (install Debian's locales package: "
                 "apt-get install locales)";
        return;
    }
    ::setenv("LOCPATH", dir_.str().c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, LocaleName)) {
        error_ = "the generated de_DE.UTF-8 locale cannot be selected";
        return;
    }
    const char* mark = std::localeconv()->decimal_point;
    // Only a decimal point reading exactly "," counts as active.
    active_ = mark && std::string(mark) == ",";
    if (!active_) error_ = "the generated de_DE.UTF-8 locale has no decimal comma";
}

CommaDecimalNumeric::~CommaDecimalNumeric() {
    std::setlocale(LC_NUMERIC, savedNumeric_.c_str());
    if (savedLocpath_)
        ::setenv("LOCPATH", savedLocpath_->c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

} // namespace zebtest
