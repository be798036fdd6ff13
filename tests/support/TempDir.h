// A temporary folder removed with everything in it at the end of the test,
// and a guard that makes it (or any folder) the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zebtest {

class TempDir {
public:
    TempDir(); // a fresh folder under $TMPDIR or /tmp; throws on failure
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // path() / name as text.
    std::string file(std::string_view name) const;
    // Writes bytes to path() / name (creating folders on the way); returns the path.
    std::string write(std::string_view name, std::string_view bytes) const;
    // The bytes of path() / name; empty when missing.
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// Changes the working directory for its lifetime, then restores it.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::filesystem::path& dir); // throws when dir cannot be entered
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace zebtest
