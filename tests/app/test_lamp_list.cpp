// The shared lamp list: the colours of the legend, nothing for an index
// outside it, and the alarm-code rule.
#include "app/LampList.h"

#include "support/QtApp.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Reads the single pixel at the lamp's middle, using the list's own Width and Height, so each
// colour check looks at one point of the fill whatever size the lamps are drawn.
QColor centre(const QPixmap& pm) {
    return pm.toImage().pixelColor(TLampList::Width / 2, TLampList::Height / 2);
}

TEST(LampList, NamedLampsHaveTheLegendsColours) {
    ensureQtApp();
    TLampList lamps;
    // "绿色:正常  黄色:低于下限  红色:高于上限  白色:未用  兰色:故障"
    const struct {
        int index;
        QColor colour;
    } legend[] = {{1, Qt::green}, {2, Qt::yellow}, {3, Qt::red}, {0, Qt::white}, {5, Qt::blue}};
    // Each legend entry must equal the list's own Colour() exactly and also sit within 64 of the
    // named Qt colour on every channel; for Qt::green, which is (0, 255, 0), a drawn green passes
    // when its green channel is above 191 and its red and blue are below 64.
    for (const auto& l : legend) {
        const QColor c = centre(lamps.Pixmap(l.index));
        // The hue family is what the legend names; green is a darker green.
        EXPECT_EQ(c, TLampList::Colour(l.index)) << l.index;
        EXPECT_LT(std::abs(c.red() - l.colour.red()), 64) << l.index;
        EXPECT_LT(std::abs(c.green() - l.colour.green()), 64) << l.index;
        EXPECT_LT(std::abs(c.blue() - l.colour.blue()), 64) << l.index;
    }
    // Indices not named in the legend must still give a pixmap and an icon, for every index from 0
    // up to Count - 1.
    for (int i = 0; i < TLampList::Count; ++i) {
        EXPECT_FALSE(lamps.Pixmap(i).isNull()) << i;
        EXPECT_FALSE(lamps.Icon(i).isNull()) << i;
    }
}

TEST(LampList, AnIndexOutsideTheListDrawsNothing) {
    ensureQtApp();
    TLampList lamps;
    // -1 is below the list, Count is the first index past its end, and 256 is far past it; for
    // each of them Draw must leave the black canvas untouched at (9, 9).
    for (int index : {-1, TLampList::Count, 256}) {
        EXPECT_TRUE(lamps.Pixmap(index).isNull()) << index;
        EXPECT_TRUE(lamps.Icon(index).isNull()) << index;
        QImage canvas(20, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        lamps.Draw(p, 1, 1, index);
        p.end();
        EXPECT_EQ(canvas.pixelColor(9, 9), QColor(Qt::black)) << index;
    }
    QImage canvas(20, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    // Index 3 drawn at (1, 1) shows its colour at the lamp's centre shifted by one, so the black
    // results above come from an index being refused, not from Draw painting somewhere else.
    lamps.Draw(p, 1, 1, 3);
    p.end();
    EXPECT_EQ(canvas.pixelColor(1 + TLampList::Width / 2, 1 + TLampList::Height / 2), TLampList::Colour(3));
}

TEST(LampList, AlarmCodesMapToLamps) {
    const struct {
        int code, lamp;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {0xF0, 5}, {0x20, 0}, {0xFF, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(TLampList::AlarmLamp(c.code), c.lamp) << c.code;
}

} // namespace
