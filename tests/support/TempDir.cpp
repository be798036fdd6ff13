/*
 * Creates a uniquely named folder for a test under TMPDIR, or /tmp when TMPDIR is unset or empty.
 * Files are written and read by name relative to it, and the whole tree is deleted on destruction.
 * ScopedChdir records the current directory before switching and returns to it when destroyed.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace zebtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zeb2000-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into writable,
    // NUL-terminated storage.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps remove_all from throwing in a destructor; failures are
    // ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
    return (path_ / name).string();
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    auto p = path_ / name;
    // For a plain name the parent is the folder itself, which already exists; create_directories
    // throws if it cannot create a folder.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // A missing file leaves the stream failed and the range empty, giving "".
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
    return std::filesystem::exists(path_ / name);
}

// previous_ is taken before chdir, so a throwing constructor leaves the working directory
// unchanged.
ScopedChdir::ScopedChdir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir.string());
}

ScopedChdir::~ScopedChdir() {
    if (::chdir(previous_.c_str()) != 0) {
        // Nothing sensible to do in a destructor; the next test sets its own.
    }
}

} // namespace zebtest
