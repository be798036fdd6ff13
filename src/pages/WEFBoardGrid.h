// The channel-grid target of a WEF board's grid: the shared board variant
// with the board's own records, by board kind.
#pragma once

#include "app/ChannelGrid.h"

class DVEquipment;
class TStringGrid;

// The board's records, copy and paste on AI, BAT and IO boards, DI and DO
// boards (switch records) written without confirmation. A board of no
// channel class (CPUA) keeps no records. The WEF page adds its refreshCell
// and its "控制输出".
ChannelGridTarget WEFBoardGridTarget(TStringGrid* grid, DVEquipment* board);
