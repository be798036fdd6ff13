// The channel grids of the QDL-3, KEJ-1 and WEF pages: the one-record
// clipboard they share.
#pragma once

#include "devices/SampleBase.h"

// The two ways a channel record holds its six parameters: the collectors
// (QDL-3, KEJ-1) keep upper and lower limit in floats 2 and 3 and X1, Y1,
// X2, Y2 in floats 4 to 7; the WEF boards keep X1, Y1, X2, Y2 in floats 2 to
// 5 and the limits in floats 6 and 7.
enum class ParamLayout { Collector, WEF };

// One copied channel record, made at start-up by the record's constructor
// (type 1, subtype 1, floats 0), and whether anything was copied yet (set by
// the first copy, never cleared). ChannelClipboardLayout is the layout of
// the page it was copied on, so a paste on the other layout keeps each
// parameter's meaning.
extern ChannelRecord ChannelClipboard;
extern bool ChannelClipboardValid;
extern ParamLayout ChannelClipboardLayout;
