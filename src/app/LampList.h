// The lamp images the pages share (the main window's ImageList2): small
// round lamps drawn into grid cells and list rows.
//
// Images 0 to 12; the ones with a meaning:
//   0 white  channel not used ("未用")
//   1 green  normal ("正常")
//   2 yellow below the lower limit ("低于下限")
//   3 red    above the upper limit ("高于上限")
//   5 blue   fault ("故障")
//   7 purple an OR-combined output of the IO relay matrix
//   9 grey   relay open ("继电器断开")
//  10 orange relay closed ("继电器接通")
//  11 an analogue signal (a wave), 12 a switch signal (a switch), not lamps
// 4, 6 and 8 have no meaning of their own; an unknown alarm code can land on
// them (AlarmLamp). An index outside 0..12 draws nothing and gives a null
// pixmap or icon.
//
// How a page uses it:
//   grid->SetLamp(2, r, TLampList::AlarmLamp(code));     // a grid cell (StringGrid.h)
//   item->setIcon(0, Main().ImageList2.Icon(image));     // a list row
//   Main().ImageList2.Draw(painter, rect.left() + 1, rect.top() + 1, image);
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

class TLampList {
public:
    static constexpr int Count = 13;
    static constexpr int Width = 16;
    static constexpr int Height = 16;

    enum : int {
        LampUnused = 0,
        LampNormal = 1,
        LampBelowLower = 2,
        LampAboveUpper = 3,
        LampFault = 5,
        LampOrOutput = 7,
        LampRelayOpen = 9,
        LampRelayClosed = 10,
        AnalogSignal = 11,
        SwitchSignal = 12,
    };

    // Needs a running QGuiApplication (the images are drawn here).
    TLampList();

    static bool Has(int index) { return index >= 0 && index < Count; }
    // The lamps proper are images 0 to 10; an alarm code whose lamp would lie
    // beyond them shows no lamp rather than a signal-kind picture.
    static constexpr int LampCount = 11;
    static bool HasLamp(int index) { return index >= 0 && index < LampCount; }
    // The lamp's fill colour; invalid outside the list.
    static QColor Colour(int index);
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;
    // Draws image index with its top left at (x, y); nothing outside the list.
    void Draw(QPainter& canvas, int x, int y, int index) const;

    // The lamp of an alarm code: c shows as c + 1, 0xF0 as the fault lamp,
    // 0x20 as the unused lamp.
    static int AlarmLamp(int code);

private:
    QPixmap pixmaps_[Count];
    QIcon icons_[Count];
};
