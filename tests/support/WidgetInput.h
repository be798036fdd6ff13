// Mouse input on real widgets, as a user gives it: a slider's handle dragged
// by its grip.
#pragma once

class QSlider;

namespace zebtest {

// Presses the left button on the slider's handle, moves dx pixels along it
// and releases. False when the handle is not where the mouse can take it.
bool DragSliderHandle(QSlider* slider, int dx);

} // namespace zebtest
