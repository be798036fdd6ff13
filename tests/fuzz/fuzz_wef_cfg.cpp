// Arbitrary bytes as a WEF board configuration file, loaded on every kind of
// board: a refused file changes no record and names at most the one line
// that did not fit, and a board that took a file
// writes a file that loads back to the same file again.
#include "devices/WEFBoardCfg.h"
#include "devices/WEFChannelBoards.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

template <typename Board> void LoadOn(const std::string& bytes) {
    Board board;
    const std::string before = WEFBoardCfgBytes(board);
    const WEFBoardCfgLoad load = LoadWEFBoardCfg(bytes, board);
    const std::string after = WEFBoardCfgBytes(board);
    if (!load.ok) {
        Require(load.badTokens.size() <= 1);
        Require(after == before);
        return;
    }
    for (const auto& token : load.badTokens)
        Require(!token.empty() && bytes.find(token) != std::string::npos);
    Board again;
    Require(LoadWEFBoardCfg(after, again).ok);
    Require(WEFBoardCfgBytes(again) == after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    LoadOn<WEF_CPUABoard>(bytes);
    LoadOn<WEF_AIBoard>(bytes);
    LoadOn<WEF_BATBoard>(bytes);
    LoadOn<WEF_IOBoard>(bytes);
    LoadOn<WEF_DIBoard>(bytes);
    LoadOn<WEF_DOBoard>(bytes);
    return 0;
}
