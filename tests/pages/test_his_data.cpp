// The history curve window: the plot worked out from the records and the
// frame, the texts, the hand-over (values checked, list filled, cursor on the
// first point), the window painted offscreen (blue curve, green cursor), the
// track bar and up-down in step, closing, and its place at start-up.
#include "app/DllTerminal.h"
#include "app/Startup.h"
#include "comm/Commview1.h"
#include "pages/HisData.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr QRect Frame = THisDataForm::PlotFrame; // 16, 24, 360 x 161: x0 17, base line 183

// Builds one record per value; the date and time fields only cycle (day 1..28, hour, second) so
// each row has a distinct, valid time, and only the value matters to the curve.
std::vector<HisDataRecord> Values(const std::vector<float>& values) {
    std::vector<HisDataRecord> rs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        HisDataRecord r;
        r.month = 5;
        r.day = static_cast<std::uint8_t>(1 + i % 28);
        r.hour = static_cast<std::uint8_t>(i % 24);
        r.minute = 30;
        r.second = static_cast<std::uint8_t>(i % 60);
        r.value = values[i];
        rs.push_back(r);
    }
    return rs;
}

// Battery voltages around 2 V: n values.
std::vector<HisDataRecord> Battery(int n) {
    // Values repeat in a cycle of seven, 2.00 to 2.30 in steps of 0.05, so the largest is 2.30 for
    // any n of at least 7.
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(2.0f + 0.05f * static_cast<float>(i % 7));
    return Values(v);
}

// The spacing dx is the 358 pixels divided by one less than the record count, truncated: 358 / 24
// = 14 for 25 records, 358 / 1 for two, 358 / 2 = 179 for three, 358 / 89 = 4 for ninety.
TEST(HisCurve, PointsFromRecordsAndFrame) {
    std::vector<float> ninety(90, 1.0f);
    struct Case {
        const char* what;
        std::vector<float> values;
        int dx;
        float max, min;
        double range;
        std::vector<QPoint> some; // points 0, 1 and the last
    } cases[] = {
        // 25 values of 2.0 .. 3.0: the scale 0 .. 3.0, 53 pixels per unit.
        {"25 positive values",
         [] {
             std::vector<float> v;
             for (int i = 0; i < 25; ++i)
                 v.push_back(2.0f + 0.25f * static_cast<float>(i % 5));
             return v;
         }(),
         14,
         3.0f,
         0.0f,
         3.0,
         {{17, 77}, {31, 63}, {17 + 24 * 14, 24}}},
        {"two records", {1.0f, 0.0f}, 358, 1.0f, 0.0f, 1.0, {{17, 24}, {375, 183}, {375, 183}}},
        {"all 0.5: the range widened to 1.0",
         {0.5f, 0.5f, 0.5f},
         179,
         0.5f,
         0.0f,
         1.0,
         {{17, 103}, {196, 103}, {375, 103}}},
        {"negative values: the scale from the lowest",
         {-2.0f, 1.0f, 0.0f},
         179,
         1.0f,
         -2.0f,
         3.0,
         {{17, 183}, {196, 24}, {375, 77}}},
        {"ninety records", ninety, 4, 1.0f, 0.0f, 1.0, {{17, 24}, {21, 24}, {17 + 356, 24}}},
    };
    // For the all-0.5 case, 0.5 of the widened range 1.0 is 79.5 pixels, truncated so y is 103;
    // for the negative case the scale starts at -2, so 0 lies 2 * 53 above the base line, at 77.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HisCurve curve = HisCurvePoints(Values(c.values), Frame);
        ASSERT_EQ(curve.points.size(), c.values.size());
        EXPECT_EQ(curve.x0, 17);
        EXPECT_EQ(curve.yb, 183);
        EXPECT_EQ(curve.dx, c.dx);
        EXPECT_FLOAT_EQ(curve.max, c.max);
        EXPECT_FLOAT_EQ(curve.min, c.min);
        EXPECT_DOUBLE_EQ(curve.range, c.range);
        EXPECT_EQ(curve.points[0], c.some[0]);
        EXPECT_EQ(curve.points[1], c.some[1]);
        EXPECT_EQ(curve.points.back(), c.some[2]);
        // Each point's x must match the cursor column for the same index, and each point must lie
        // inside the frame rectangle, which includes its edge lines.
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            EXPECT_EQ(curve.points[i].x(), curve.CursorX(static_cast<int>(i)));
            EXPECT_TRUE(Frame.contains(curve.points[i])) << i;
        }
    }
}

// A curve needs at least two records, and any NaN or infinite value voids the whole curve rather
// than leaving a gap.
TEST(HisCurve, NoPointsForOneRecordOrAValueThatIsNoNumber) {
    EXPECT_TRUE(HisCurvePoints(Values({1.0f}), Frame).points.empty());
    EXPECT_TRUE(HisCurvePoints({}, Frame).points.empty());
    EXPECT_TRUE(HisCurvePoints(Values({1.0f, std::nanf(""), 2.0f}), Frame).points.empty());
    EXPECT_TRUE(HisCurvePoints(Values({1.0f, std::numeric_limits<float>::infinity()}), Frame).points.empty());
}

// Month, day and time are zero-padded to two digits; the value text is twelve characters wide,
// right-aligned with three decimals, so 2.1256 rounds to 2.126 after seven spaces.
TEST(HisCurve, Texts) {
    HisDataRecord r;
    r.month = 5;
    r.day = 25;
    r.hour = 8;
    r.minute = 3;
    r.second = 0;
    r.value = 2.1256f;
    EXPECT_EQ(HisDataTimeText(r), QString::fromUtf8("05月25日 08:03:00"));
    EXPECT_EQ(HisDataValueText(r), QString::fromUtf8("       2.126"));
    // The point text joins the time text, a label and the value text, and ends with six spaces of
    // padding.
    EXPECT_EQ(HisDataPointText(r), QString::fromUtf8("05月25日 08:03:00 数据:       2.126      "));
    r.value = -1234.5f;
    EXPECT_EQ(HisDataValueText(r), QString::fromUtf8("   -1234.500"));
}

// Each test gets a fresh, hidden form and scripted dialogs, so message boxes are counted instead
// of shown and no state leaks between tests.
class HisDataFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        form = new THisDataForm;
    }
    void TearDown() override { delete form; }

    // Masks off the alpha byte so grabbed pixels compare against plain 0xRRGGBB colours.
    QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

    zebtest::ScriptedDialogs dialogs;
    THisDataForm* form = nullptr;
};

// Before any records arrive the track bar and up-down both stop at 89, i.e. room for 90 points,
// the most a hand-over accepts.
TEST_F(HisDataFormTest, StoredLayout) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("HisDataForm"));
    EXPECT_EQ(form->size(), QSize(467, 304));
    EXPECT_EQ(form->Bevel1->geometry(), QRect(16, 24, 360, 161));
    EXPECT_EQ(form->HisDataListView->geometry(), QRect(0, 304 - 96, 467, 96));
    EXPECT_EQ(form->HisDataListView->headerItem()->text(0), QString::fromUtf8("时间"));
    EXPECT_EQ(form->HisDataListView->headerItem()->text(1), QString::fromUtf8("采集值"));
    EXPECT_EQ(form->Label2->text(), QString::fromUtf8("历史数据曲线"));
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("最大值"));
    EXPECT_EQ(form->Label4->text(), QString::fromUtf8("最小值"));
    EXPECT_EQ(form->TrackBar->maximum(), 89);
    EXPECT_EQ(form->LRArrow->maximum(), 89);
    EXPECT_FALSE(form->LRArrow->wrapping());
    // The track bar takes no tab focus, so keyboard focus moves between the other controls only.
    EXPECT_FALSE(form->TrackBar->focusPolicy() & Qt::TabFocus);
    EXPECT_GE(form->TrackBar->y(), 24 + 161);
    EXPECT_FALSE(form->isVisible());
    // Every control has its room, inside the window and clear of the list.
    for (QWidget* w : std::initializer_list<QWidget*>{form->TrackBar, form->LRArrow, form->HisDataListView}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        EXPECT_TRUE(form->rect().contains(w->geometry()));
        if (w != form->HisDataListView) {
            EXPECT_FALSE(w->geometry().intersects(form->HisDataListView->geometry()));
        }
    }
    // The widest point text, from a five-digit negative value, must fit Label1, and the longest
    // title, with a two-digit channel, must fit Label2.
    HisDataRecord widest;
    widest.value = -99999.999f;
    EXPECT_LE(form->Label1->fontMetrics().horizontalAdvance(HisDataPointText(widest).trimmed()),
              form->Label1->width());
    EXPECT_LE(form->Label2->fontMetrics().horizontalAdvance(QString::fromUtf8("第89通道历史数据曲线")),
              form->Label2->width());
    EXPECT_LE(form->Label1->geometry().right(), form->width());
}

// A hand-over fills the data but leaves showing to the caller; the minimum shows 0.000 because a
// curve of positive values is scaled from zero, while the maximum is the largest record, 2.30.
TEST_F(HisDataFormTest, HandOverFillsListScaleTitleAndCursor) {
    const auto records = Battery(25);
    ASSERT_TRUE(form->TakeRecords(records, 3));
    EXPECT_FALSE(form->isVisible()) << "the page shows the window";
    ASSERT_EQ(form->HisDataListView->topLevelItemCount(), 25);
    for (int i : {0, 24}) {
        const auto* row = form->HisDataListView->topLevelItem(i);
        EXPECT_EQ(row->text(0), HisDataTimeText(records[static_cast<std::size_t>(i)]));
        EXPECT_EQ(row->text(1), HisDataValueText(records[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(form->TrackBar->maximum(), 24);
    EXPECT_EQ(form->LRArrow->maximum(), 24);
    EXPECT_EQ(form->TrackBar->value(), 0);
    EXPECT_EQ(form->Curve().dx, 14);
    EXPECT_EQ(form->MaxVal->text(), QString::fromUtf8("2.300"));
    EXPECT_EQ(form->MinVal->text(), QString::fromUtf8("0.000"));
    // The title carries the channel number passed as the second argument.
    EXPECT_EQ(form->Label2->text(), QString::fromUtf8("第3通道历史数据曲线"));
    EXPECT_EQ(form->Label1->text(), HisDataPointText(records[0]));
    EXPECT_EQ(form->CursorX(), 17);
    EXPECT_EQ(dialogs.count(), 0u);

    // A later read replaces everything and puts the cursor back.
    form->TrackBar->setValue(20);
    // The second hand-over must reset the track bar from 20 to 0 and shrink both maxima to the new
    // last index, 1; with a negative value the minimum is that value itself.
    ASSERT_TRUE(form->TakeRecords(Values({-1.5f, 0.25f}), 0));
    EXPECT_EQ(form->HisDataListView->topLevelItemCount(), 2);
    EXPECT_EQ(form->TrackBar->maximum(), 1);
    EXPECT_EQ(form->TrackBar->value(), 0);
    EXPECT_EQ(form->LRArrow->value(), 0);
    EXPECT_EQ(form->Curve().dx, 358);
    EXPECT_EQ(form->MaxVal->text(), QString::fromUtf8("0.250"));
    EXPECT_EQ(form->MinVal->text(), QString::fromUtf8("-1.500"));
    EXPECT_EQ(form->Label2->text(), QString::fromUtf8("第0通道历史数据曲线"));
    EXPECT_EQ(form->CursorX(), 17);
}

// Each refused hand-over must leave the earlier ten records, their rows, the track bar range and
// position and the title for channel 2 untouched.
TEST_F(HisDataFormTest, RefusedHandOverLeavesTheWindowAsItWas) {
    ASSERT_TRUE(form->TakeRecords(Battery(10), 2));
    form->TrackBar->setValue(4);
    auto bad = Battery(30);
    // Two bad values at 7 and 9: the box is expected to name only 7, the first one met.
    bad[7].value = std::nanf("");
    bad[9].value = std::numeric_limits<float>::infinity();
    auto tooMany = Battery(91);
    struct Case {
        const char* what;
        std::vector<HisDataRecord> records;
        std::string box;
    } cases[] = {
        {"a value that is no number", bad, "浮点数错误:7"},
        {"one record", Battery(1), ""},
        {"more than 90", tooMany, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        EXPECT_FALSE(form->TakeRecords(c.records, 5));
        // Too few or too many records are refused without any message box; only a value that is no
        // number raises one.
        if (c.box.empty()) {
            EXPECT_EQ(dialogs.count(), 0u);
        } else {
            EXPECT_EQ(dialogs.count(), 1u);
            EXPECT_TRUE(dialogs.sawBox(c.box, "数据错误"));
        }
        EXPECT_EQ(form->Records().size(), 10u);
        EXPECT_EQ(form->HisDataListView->topLevelItemCount(), 10);
        EXPECT_EQ(form->TrackBar->maximum(), 9);
        EXPECT_EQ(form->TrackBar->value(), 4);
        EXPECT_EQ(form->Label2->text(), QString::fromUtf8("第2通道历史数据曲线"));
    }
}

// The window as painted: blue at the computed points, green on the cursor's
// column and nowhere else; the track bar (dragged as a user drags it) and the
// up-down move the cursor and the read-out together.
TEST_F(HisDataFormTest, PaintedCurveAndCursorFollowTheTrackBar) {
    const auto records = Battery(25);
    ASSERT_TRUE(form->TakeRecords(records, 1));
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    const HisCurve& curve = form->Curve();
    const QRgb blue = 0x0000FF, green = 0x00FF00;
    // The frame's own top line is drawn at Frame.top(), so the cursor's column is sampled from the
    // row below it.
    const int top = Frame.top() + 1;

    auto checkCursorAt = [&](int p) {
        SCOPED_TRACE(p);
        const int x = curve.CursorX(p);
        EXPECT_EQ(form->CursorX(), x);
        const QImage shot = form->grab().toImage();
        ASSERT_EQ(shot.width(), 467);
        // Points on the frame's edge lie under the frame's line.
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            const QPoint pt = curve.points[i];
            // Points on the cursor's column are skipped because the green cursor covers them, and
            // points on the frame's top row or right edge are skipped because the frame's line
            // covers them.
            if (pt.x() != x && pt.y() > Frame.top() && pt.x() < Frame.right()) {
                EXPECT_EQ(Pixel(shot, pt.x(), pt.y()), blue) << i;
            }
        }
        // Every eighth row of the cursor's column is sampled, plus the base line itself, since the
        // step may skip it.
        for (int y = top; y <= curve.yb; y += 8)
            EXPECT_EQ(Pixel(shot, x, y), green) << y;
        EXPECT_EQ(Pixel(shot, x, curve.yb), green);
        // Counts green pixels anywhere else inside the frame, which proves the old cursor was
        // erased after each move.
        int greenElsewhere = 0;
        for (int cx = Frame.left(); cx <= Frame.right(); ++cx)
            if (cx != x)
                for (int y = Frame.top(); y <= Frame.bottom(); ++y)
                    greenElsewhere += Pixel(shot, cx, y) == green;
        EXPECT_EQ(greenElsewhere, 0);
        EXPECT_EQ(form->TrackBar->value(), p);
        EXPECT_EQ(form->LRArrow->value(), p);
        EXPECT_EQ(form->Label1->text(), HisDataPointText(records[static_cast<std::size_t>(p)]));
    };

    checkCursorAt(0);
    // Dragging to half the slider's width must land somewhere in the middle range; the exact index
    // depends on the style's handle geometry, so only bounds are checked.
    ASSERT_TRUE(zebtest::DragSliderHandle(form->TrackBar, form->TrackBar->width() / 2));
    const int dragged = form->TrackBar->value();
    EXPECT_GT(dragged, 5);
    EXPECT_LT(dragged, 20);
    checkCursorAt(dragged);

    // stepDown moves the up-down by one; the track bar, cursor and read-out must follow it, and
    // setValue(24) must reach the last point.
    form->LRArrow->stepDown();
    checkCursorAt(dragged - 1);
    form->LRArrow->setValue(24);
    checkCursorAt(24);

    // Repainting leaves the cursor where the user put it.
    form->repaint();
    EXPECT_EQ(form->CursorX(), curve.CursorX(24));
    EXPECT_EQ(form->TrackBar->value(), 24);
}

// The curve stands above the plot frame: two records of one value lie on
// the frame's top line and must still show as a line; a point at the top
// is not cut.
TEST_F(HisDataFormTest, TwoRecordsDrawTheirLineOverTheFrame) {
    // Three equal values sit on the frame's top line where the frame would hide them; these cases
    // check the curve is painted over the frame.
    struct Case {
        const char* what;
        std::vector<float> values;
    } cases[] = {{"one value twice (on the top line)", {3.0f, 3.0f}}, {"rising", {0.0f, 5.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(form->TakeRecords(Values(c.values), 0));
        form->show();
        ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
        const HisCurve& curve = form->Curve();
        ASSERT_EQ(curve.points.size(), 2u);
        const QImage shot = form->grab().toImage();
        const QPoint a = curve.points[0], b = curve.points[1];
        int blue = 0;
        // Only columns strictly between the two end points are counted; the allowance of two
        // covers columns where the line's pixels are hidden or antialiased.
        for (int x = a.x() + 1; x < b.x(); ++x)
            for (int y = Frame.top(); y <= Frame.bottom(); ++y)
                blue += Pixel(shot, x, y) == 0x0000FF;
        EXPECT_GE(blue, b.x() - a.x() - 2) << "a blue pixel in every column between the two points";
        // Closing between cases empties the form, so the next hand-over starts from a clean
        // window.
        form->close();
    }
}

// The list row, the track bar and the cursor with its point text follow
// each other, whichever the user moves.
TEST_F(HisDataFormTest, ListRowTrackBarAndCursorMoveTogether) {
    const auto records = Battery(12);
    ASSERT_TRUE(form->TakeRecords(records, 2));
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    const HisCurve& curve = form->Curve();

    // A click on list row 5.
    QTreeWidget* list = form->HisDataListView;
    // The row is scrolled into view first, since visualItemRect returns an empty rectangle for a
    // row that is not visible.
    list->scrollToItem(list->topLevelItem(5));
    const QRect row5 = list->visualItemRect(list->topLevelItem(5));
    ASSERT_FALSE(row5.isEmpty());
    // Press and release go straight to the viewport, as a real click does; the press carries the
    // left button held, the release none.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, QPointF(row5.center()), QPointF(list->viewport()->mapToGlobal(row5.center())),
                      Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &e);
    }
    EXPECT_EQ(form->TrackBar->value(), 5);
    EXPECT_EQ(form->CursorX(), curve.CursorX(5));
    EXPECT_EQ(form->Label1->text(), HisDataPointText(records[5]));
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(Pixel(shot, curve.CursorX(5), curve.yb), 0x00FF00u) << "the cursor drawn at record 5";

    // The track bar moved: the list's row follows.
    form->TrackBar->setValue(9);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 9);
    EXPECT_TRUE(list->currentItem()->isSelected());
    EXPECT_EQ(form->CursorX(), curve.CursorX(9));
}

TEST_F(HisDataFormTest, ClosingEmptiesAndReopeningStartsOnTheFirstPoint) {
    ASSERT_TRUE(form->TakeRecords(Battery(25), 4));
    form->show();
    form->TrackBar->setValue(12);
    // With 25 records dx is 14, so point 12 sits at 17 + 168 = 185.
    EXPECT_EQ(form->CursorX(), 17 + 12 * 14);
    form->close();
    // Closing drops the records and rows and puts both the track bar and the cursor back on the
    // first point.
    EXPECT_TRUE(form->Records().empty());
    EXPECT_EQ(form->HisDataListView->topLevelItemCount(), 0);
    EXPECT_EQ(form->TrackBar->value(), 0);
    EXPECT_EQ(form->CursorX(), 17);
    // An empty window paints no curve and no cursor.
    const QImage shot = form->grab().toImage();
    // Samples every fourth row inside the frame's lines; any blue or green pixel means a stale
    // curve or cursor was painted.
    for (int x = Frame.left() + 1; x < Frame.right(); ++x)
        for (int y = Frame.top() + 1; y < Frame.bottom(); y += 4)
            ASSERT_TRUE(Pixel(shot, x, y) != 0x0000FF && Pixel(shot, x, y) != 0x00FF00) << x << "," << y;

    ASSERT_TRUE(form->TakeRecords(Battery(5), 4));
    form->TrackBar->setValue(3);
    // Hiding and showing again also resets the cursor to the first point, but unlike closing it
    // keeps the records.
    form->hide(); // hidden without closing (the minimised window's restore)
    form->show();
    EXPECT_EQ(form->TrackBar->value(), 0);
    EXPECT_EQ(form->CursorX(), 17);
    EXPECT_EQ(form->Records().size(), 5u);
}

// Start-up makes the window hidden after the terminal and before the port
// monitor; shut-down deletes it.
TEST(HisDataStartUp, CreatedHiddenInItsPlaceAndDeletedAtTheEnd) {
    // Runs with an empty temporary directory as the working directory, which the scoped change
    // restores at the end of the test.
    ensureQtApp();
    zebtest::TempDir dir;
    zebtest::ScopedChdir cwd(dir.path());
    zebtest::ScriptedDialogs dialogs;
    // The flags start at the opposite of the expected values, so a callback that never runs fails
    // both checks.
    bool terminalBefore = false, monitorBefore = true;
    // The callback notes whether the terminal and the port monitor exist at the moment its
    // start-up form is created.
    RegisterStartupForm(
        [&] {
            terminalBefore = Terminal != nullptr;
            monitorBefore = CommView != nullptr;
        },
        {});
    RegisterHisDataForm();
    CreateForms();
    ASSERT_NE(HisDataForm, nullptr);
    EXPECT_FALSE(HisDataForm->isVisible());
    EXPECT_TRUE(terminalBefore);
    EXPECT_FALSE(monitorBefore);
    // Tear-down runs in order: terminal shut-down, then the forms are destroyed, then the start-up
    // registrations are cleared; afterwards the window's global pointer must be null again.
    TerminalShutdown();
    DestroyForms();
    ClearStartupForms();
    EXPECT_EQ(HisDataForm, nullptr);
}

} // namespace
