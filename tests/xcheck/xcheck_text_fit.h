// Text that must be readable at the tool's font, as the windows show it:
// the titles of every string grid (title row, title column and corner), the
// column titles of every list, and every label given a fixed width (the
// caption rows over the relay maps and the matrices) hold their whole text. Font metrics against the widths
// actually laid out, so it sees what the offscreen platform's fonts hide.
#pragma once

#include <QStringList>

class QWidget;

namespace xcheck {

// Every shown grid title and fixed-width label of the window whose text
// does not fit, one line each.
QStringList clippedTexts(QWidget* window);

// The gtest check of clippedTexts.
void ExpectTextFits(QWidget* window);

} // namespace xcheck
