/*
 * Builds the channel-grid target for a WEF board's grid. It starts from the shared board variant
 * and, by the board's runtime class, adds record access, copy and paste, or switch records. A
 * board of none of these classes keeps the defaults of ForBoard.
 */
#include "pages/WEFBoardGrid.h"

#include "devices/WEFChannelBoards.h"

namespace {

// The lambda captures the board and not its records, so each call indexes Records() as they stand
// then; an index outside 0..size-1 gives null.
template <class Board> auto RecordsOf(Board* b) {
    return [b](int i) -> decltype(&b->Records()[0]) {
        return i >= 0 && i < static_cast<int>(b->Records().size())
                   ? &b->Records()[static_cast<std::size_t>(i)]
                   : nullptr;
    };
}

} // namespace

// The casts are tried in order and the first match wins.
ChannelGridTarget WEFBoardGridTarget(TStringGrid* grid, DVEquipment* board) {
    ChannelGridTarget t = ChannelGridTarget::ForBoard(grid, board);
    if (auto* ai = dynamic_cast<WEF_AIBoard*>(board)) { // the BAT board too
        t.channelRecord = RecordsOf(ai);
        t.copyable = true;
    } else if (auto* io = dynamic_cast<WEF_IOBoard*>(board)) {
        t.channelRecord = RecordsOf(io);
        t.copyable = true;
    } else if (auto* di = dynamic_cast<WEF_DIBoard*>(board)) { // the DO board too
        t.switchRecords = true;
        t.switchRecord = RecordsOf(di);
        t.confirmWrite = false;
    }
    return t;
}
