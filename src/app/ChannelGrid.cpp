#include "app/ChannelGrid.h"

ChannelRecord ChannelClipboard;
bool ChannelClipboardValid = false;
ParamLayout ChannelClipboardLayout = ParamLayout::Collector;
