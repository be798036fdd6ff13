// The history curve window "HisDataForm": the battery history of one channel
// as a list and as a polyline in a frame, with a cursor that a track bar and
// an up-down move together and a line that reads out the chosen point. The
// WEF page hands it a completed read and shows it non-modally.
#pragma once

#include "devices/WEFRecords.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <vector>

class QCloseEvent;
class QFrame;
class QLabel;
class QPaintEvent;
class QShowEvent;
class QPainter;
class QSlider;
class QSpinBox;
class QTreeWidget;

// The plot of records in a frame: what the window paints, worked out
// without painting. Point i lies at x0 + i * dx; the scale runs from
// min(0, values) to max(0, values), at least 1.0 wide; the base line is two
// pixels above the frame's bottom.
struct HisCurve {
    std::vector<QPoint> points;
    float max = 0, min = 0; // the scale's ends, 0 always included
    double range = 1.0;     // max - min, widened to 1.0
    int x0 = 0;             // the first point's column
    int dx = 0;             // (width - 2) div (N - 1)
    int yb = 0;             // the base line (the scale's min)
    double sy = 0;          // pixels per unit

    // The cursor's column at point p.
    int CursorX(int p) const { return x0 + p * dx; }
};
// Fewer than two records, or a value that is no finite number, give no
// points.
HisCurve HisCurvePoints(const std::vector<HisDataRecord>& records, const QRect& frame);

// The list's time text ("%02d月%02d日 %02d:%02d:%02d"), its value text
// ("%12.3f") and the read-out of the cursor's point.
QString HisDataTimeText(const HisDataRecord& r);
QString HisDataValueText(const HisDataRecord& r);
QString HisDataPointText(const HisDataRecord& r);

class THisDataForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxRecords = 90;
    // The stored layout: client area and the plot frame.
    static constexpr int ClientWidth = 467;
    static constexpr int ClientHeight = 304;
    static constexpr QRect PlotFrame{16, 24, 360, 161};

    THisDataForm();

    // Takes over a completed read (the records, 2..90 of them, and the channel counted from 0): checks
    // the values (a non-finite one: box "浮点数错误:"+index captioned "数据错误", returns false, form
    // unchanged), fills HisDataListView, puts the cursor back on the first point. Does not show itself.
    bool TakeRecords(std::vector<HisDataRecord> records, int channel);

    // Handlers.
    void TrackBarChange();
    void LRArrowClick();
    // Closing: the cursor back on the first point, the records dropped.
    void FormClose();

    // Controls (object names as the components' names).
    QLabel* Label1 = nullptr; // the cursor's point
    QLabel* Label2 = nullptr; // the title
    QFrame* Bevel1 = nullptr; // the plot frame
    QLabel* Label3 = nullptr; // "最大值"
    QLabel* MaxVal = nullptr;
    QLabel* Label4 = nullptr; // "最小值"
    QLabel* MinVal = nullptr;
    QSpinBox* LRArrow = nullptr;
    QSlider* TrackBar = nullptr;
    QTreeWidget* HisDataListView = nullptr;

    // State, for the page and for tests.
    const std::vector<HisDataRecord>& Records() const { return records_; }
    int Channel() const { return channel_; }
    int CursorX() const { return cursorX_; }
    // The plot of the records held (empty without records).
    const HisCurve& Curve() const { return curve_; }

    // The curve and the cursor, in the form's coordinates. A layer over
    // Bevel1 calls it: a child frame paints over its parent's own painting,
    // so a curve drawn on the form would be hidden where it meets the frame.
    void PaintCurve(QPainter& g) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<HisDataRecord> records_;
    int channel_ = 0;
    HisCurve curve_;
    int cursorX_ = PlotFrame.left() + 1;
    bool centred_ = false;
    QWidget* plotLayer_ = nullptr; // above Bevel1: paints the curve
    void selectListRow(int p);
};

extern THisDataForm* HisDataForm; // created at start-up through RegisterHisDataForm()
// Registers the window's creation in its place of the start-up form order
// (RegisterStartupForm); RegisterAllPages calls it.
void RegisterHisDataForm();
