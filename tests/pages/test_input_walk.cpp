// Every control of every page and window pressed while a slow operation
// waits, found in the real window (not listed by hand): the WEF page's
// "读取配置" of a board answering each request 0.25 s late runs, and on each
// page in turn (shown meanwhile) every control in sight is pressed the way a
// user meets it: clicked, and for edits, cells, lists and drop-downs also
// typed into, pasted into, turned with the wheel, right-clicked. A control
// not marked to act during an operation changes nothing the window holds
// (cells, texts, values, choices, the page shown, the windows open), asks
// nothing and sends nothing; afterwards the grid shows what the board
// holds. The walk prints its table: each control, what it did, and the
// controls left out with the reason.
#include "app/CheckButton.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/WidgetInput.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

constexpr int AIChannels = 13;
constexpr std::uint8_t ReadCid2 = 0xE5;

std::string PathOf(const QObject* o, const QObject* top) {
    std::string out = o->objectName().toStdString();
    for (const QObject* p = o->parent(); p && p != top; p = p->parent())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_"))
            out = p->objectName().toStdString() + "/" + out;
    return out;
}

// Inside a control that is pressed as a whole (a grid's table, a spin box's
// edit, a drop-down's parts), or a scroll bar: not a control of its own.
bool PartOfAControl(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const TStringGrid*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractItemView*>(p) ||
            qobject_cast<const QTabBar*>(p))
            return true;
    return qobject_cast<const QScrollBar*>(w) != nullptr;
}

bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const TStringGrid*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w)) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QTabBar*>(w);
}

struct Row {
    std::string window, control, outcome;
};

class InputWalk : public WefFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        WefFixture::SetUp();
        VOT1CfgSet2Form = new TVOT1CfgSet2Form;
        VOT1CfgSet3Form = new TVOT1CfgSet3Form;
        addBoard(1, 0x34, [](Board& b) {
            for (int c = 0; c < AIChannels; ++c) {
                auto& a = b.analog[static_cast<std::size_t>(c)];
                a.type = 1;
                const float base = 100.0f + static_cast<float>(c);
                a.params = {base + 0.1f, base + 0.2f, base + 0.3f, base + 0.4f, base + 5.0f, base};
            }
        });
        chooseKind(wefkind::AI, 1);
        form->DelayBox->setText("5000");
        QApplication::clipboard()->setText("5");
        modalCloser.start();
    }
    void TearDown() override {
        modalCloser.stop();
        delete VOT1CfgSet3Form;
        VOT1CfgSet3Form = nullptr;
        delete VOT1CfgSet2Form;
        VOT1CfgSet2Form = nullptr;
        WefFixture::TearDown();
    }

    // The windows the walk covers: each page, the main window's own parts
    // (tool bar, message list, pace, tabs, menus) and the two parameter
    // windows.
    std::vector<std::string> windowNames() const {
        std::vector<std::string> out{"MainWindow"};
        for (TPage* p : form->findChildren<TPage*>())
            out.push_back(p->objectName().toStdString());
        out.push_back("VOT1CfgSet2Form");
        out.push_back("VOT1CfgSet3Form");
        return out;
    }
    QWidget* windowNamed(const std::string& name) {
        if (name == "VOT1CfgSet2Form") return VOT1CfgSet2Form;
        if (name == "VOT1CfgSet3Form") return VOT1CfgSet3Form;
        if (name == "MainWindow") return form.get();
        return form->findChild<TPage*>(QString::fromStdString(name));
    }
    // Shows the window or page from the program (the read goes on).
    void reach(const std::string& name) {
        if (name == "VOT1CfgSet2Form" || name == "VOT1CfgSet3Form") {
            windowNamed(name)->show();
            return;
        }
        if (name == "MainWindow") return;
        auto* p = form->findChild<TPage*>(QString::fromStdString(name));
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(p), true);
        form->ShowPage(name.c_str());
    }

    // What a press could change besides the grid the read fills: the data
    // (cells, texts, values, choices, pages shown, the board's records),
    // leaving out the pressed control's own value, and the view (which
    // windows and grids are shown).
    struct State {
        std::string data, view;
    };
    State snapshot(const QWidget* own = nullptr) const {
        std::ostringstream s, v;
        std::vector<QWidget*> tops;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w)) tops.push_back(w);
        for (QWidget* top : tops) {
            v << "[" << top->metaObject()->className() << ":" << top->objectName().toStdString() << "]";
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (w == page->WEF_AnalogGrid || page->WEF_AnalogGrid->isAncestorOf(w)) continue;
                if (own && (w == own || own->isAncestorOf(w))) continue;
                const std::string id = w->objectName().toStdString();
                if (auto* g = qobject_cast<TStringGrid*>(w)) {
                    v << id << (g->isVisible() ? "+" : "-");
                    s << id << ":";
                    for (int r = 0; r < g->RowCount(); ++r)
                        for (int c = 0; c < g->ColCount(); ++c)
                            s << g->Cell(c, r).toStdString() << "|";
                } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                    s << id << "=" << e->text().toStdString() << ";";
                } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
                    s << id << "=" << sb->text().toStdString() << ";";
                } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
                    s << id << "=" << cb->currentIndex() << cb->currentText().toStdString() << ";";
                } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    if (b->isCheckable()) s << id << "=" << b->isChecked() << ";";
                } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
                    s << id << "@" << t->currentIndex() << ";";
                } else if (auto* pt = qobject_cast<QPlainTextEdit*>(w)) {
                    s << id << "=" << pt->toPlainText().toStdString() << ";";
                } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
                    s << id << "=" << te->toPlainText().toStdString() << ";";
                } else if (auto* sl = qobject_cast<QAbstractSlider*>(w);
                           sl && !qobject_cast<QScrollBar*>(w)) {
                    s << id << "=" << sl->value() << ";";
                } else if (auto* tw = qobject_cast<QTreeWidget*>(w)) {
                    s << id << "#" << tw->topLevelItemCount() << ";";
                }
            }
        }
        s << "records:";
        if (auto* ai = dynamic_cast<WEF_AIBoard*>(current()))
            for (const auto& r : ai->Records())
                for (int k = 0; k < 8; ++k)
                    s << r.FloatAt(k) << ",";
        return {s.str(), v.str()};
    }
    std::size_t otherFrames() const {
        std::size_t n = 0;
        for (const auto& r : line->requests())
            if (r.cid2 != ReadCid2 && r.cid2 != 0xE3 && r.cid2 != 0x72) ++n;
        return n;
    }

    void closePopups() {
        for (int i = 0; i < 5; ++i) {
            QWidget* p = QApplication::activePopupWidget();
            if (!p) break;
            p->close();
        }
    }

    // Presses the control every way a user meets a control of its kind.
    void press(QWidget* w) {
        const QPoint mid = w->rect().center();
        if (auto* g = qobject_cast<TStringGrid*>(w)) {
            const int c = std::min(2, g->ColCount() - 1), r = std::min(1, g->RowCount() - 1);
            zebtest::ClickCell(g, c, r);
            zebtest::DoubleClickCell(g, c, r);
            QTest::keyClick(g->Table(), Qt::Key_7);
            QTest::keyClick(g->Table(), Qt::Key_V, Qt::ControlModifier);
            QTest::keyClick(g->Table(), Qt::Key_Delete);
            const QPoint at = g->CellRect(c, r).center();
            zebtest::GridMouse(g, QEvent::MouseButtonPress, Qt::RightButton, at);
            zebtest::GridMouse(g, QEvent::MouseButtonRelease, Qt::RightButton, at);
            closePopups();
            return;
        }
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i))
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            return;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QPoint at =
                view->visualRect(view->model() ? view->model()->index(0, 0) : QModelIndex()).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::keyClick(view, Qt::Key_Down);
            return;
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, mid);
        closePopups();
        const bool typed = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                           qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractSlider*>(w);
        if (!typed) return;
        QWidget* keys = w;
        if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit()) keys = cb->lineEdit();
        QTest::keyClick(keys, Qt::Key_7);
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(keys, Qt::Key_Down);
        QTest::keyClick(keys, Qt::Key_Return);
        zebtest::Wheel(w, mid, -1);
        closePopups();
    }

    // What a control is, or why it is left out of the walk.
    std::string leftOut(QWidget* w) const {
        if (w == form->menuBar()) return "the menu bar: its items are walked one by one";
        if (w == page->WEFReadCfgBtn) return "the running read's own button";
        return {};
    }

    // The controls of one window, found in it.
    std::vector<QPointer<QWidget>> controlsOf(QWidget* window) const {
        std::vector<QPointer<QWidget>> out;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!IsControl(w) || PartOfAControl(w, window)) continue;
            // The main window's pages are walked as windows of their own.
            if (window == form.get() && form->PageControl1->isAncestorOf(w) &&
                w != form->PageControl1->tabBar())
                continue;
            out.push_back(w);
        }
        return out;
    }

    // Runs `during` once the read is under way; the read is clicked as a user
    // does. Returns when the read has ended.
    void RunReadWith(const std::function<void()>& during) {
        bool ran = false;
        auto* watch = new QTimer(form.get());
        QObject::connect(watch, &QTimer::timeout, [this, watch, during, &ran] {
            if (line->requestCount() < 3 || !CommBusy) return;
            watch->stop();
            watch->deleteLater();
            ran = true;
            during();
        });
        watch->start(5);
        QTest::mouseClick(page->WEFReadCfgBtn, Qt::LeftButton);
        ASSERT_TRUE(ran) << "the walk ran while the read waited";
    }

    void walk(const std::string& name);

    zebtest::ModalCloser modalCloser;
};

// The walk of one window (see the top of this file). Each read shows the
// window in one arrangement of its inner tabs (set from the program before
// the press, as the engineer would have left it), and presses every control
// in sight that no earlier arrangement reached.
void InputWalk::walk(const std::string& name) {
    SCOPED_TRACE(name);
    QWidget* window = windowNamed(name);
    ASSERT_NE(window, nullptr) << name;

    std::vector<Row> rows;
    std::vector<std::pair<QPointer<QTabWidget>, int>> arrangements{{nullptr, -1}};
    for (QTabWidget* t : window->findChildren<QTabWidget*>())
        if (t != form->PageControl1)
            for (int i = 0; i < t->count(); ++i)
                arrangements.push_back({t, i});
    std::vector<std::pair<std::string, QPointer<QAction>>> items;
    if (name == "MainWindow") {
        // The menu bar's items, each chosen with the mouse.
        for (QAction* m : form->menuBar()->actions())
            if (QMenu* menu = m->menu())
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) items.push_back({menu->objectName().toStdString(), a});
    }
    std::set<const QObject*> done;
    std::size_t arrangement = 0;
    int reads = 0;
    while (arrangement < arrangements.size()) {
        ASSERT_LT(++reads, 100) << "the walk keeps ending before its controls";
        line->clearLog();
        RunReadWith([&] {
            reach(name);
            for (; arrangement < arrangements.size(); ++arrangement) {
                if (auto& [tabs, index] = arrangements[arrangement]; tabs) tabs->setCurrentIndex(index);
                // The controls in sight now, then (once) the menu items.
                std::vector<QObject*> now;
                for (const QPointer<QWidget>& w : controlsOf(window))
                    if (w && w->isVisible() && w->isEnabled() && !done.count(w)) now.push_back(w);
                if (arrangement == 0)
                    for (auto& [menuName, a] : items)
                        if (a && !done.count(a)) now.push_back(a);
                for (QObject* o : now) {
                    if (!CommBusy) return; // the read ended: the next one goes on
                    auto* w = qobject_cast<QWidget*>(o);
                    auto* a = qobject_cast<QAction*>(o);
                    std::string id, outcome;
                    if (w) {
                        id = PathOf(w, window);
                        outcome = leftOut(w);
                    } else {
                        QMenu* menu = qobject_cast<QMenu*>(a->parent());
                        id = menu->objectName().toStdString() + "/" +
                             (a->objectName().isEmpty() ? a->text().toStdString()
                                                        : a->objectName().toStdString());
                        if (a == form->ItemReset)
                            outcome = "ends the operation (its own test)";
                        else if (!a->isEnabled())
                            outcome = "disabled: it takes no input";
                    }
                    if (!outcome.empty()) {
                        done.insert(o);
                        rows.push_back({name, id, "left out: " + outcome});
                        continue;
                    }
                    const DuringOperation mark = DuringOperationMark(o);
                    const State before = snapshot(w);
                    const std::size_t calls = dialogs.count();
                    const std::size_t others = otherFrames();
                    if (w) {
                        press(w);
                    } else {
                        QMenu* menu = qobject_cast<QMenu*>(a->parent());
                        QMenuBar* bar = form->menuBar();
                        QTest::mouseClick(bar, Qt::LeftButton, {},
                                          bar->actionGeometry(menu->menuAction()).center());
                        if (menu->isVisible())
                            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                        closePopups();
                    }
                    // The read ended under the press: pressed again in the
                    // next read.
                    if (!CommBusy) return;
                    done.insert(o);
                    const State after = snapshot(w);
                    const bool changedData = after.data != before.data;
                    const bool changedView = after.view != before.view;
                    const bool asked = dialogs.count() != calls;
                    EXPECT_EQ(otherFrames(), others) << id << " sent during the read";
                    EXPECT_FALSE(changedData) << id << " changed what the window holds during the read";
                    if (mark == DuringOperation::Refused) {
                        EXPECT_FALSE(changedView) << id << " changed the window during the read";
                        EXPECT_FALSE(asked) << id << " asked something during the read";
                        outcome = changedData || changedView || asked ? "CHANGED" : "refused";
                    } else if (mark == DuringOperation::WhileLooping) {
                        EXPECT_FALSE(changedView || asked) << id << " acted during a one-shot read";
                        outcome = "refused (acts while a loop runs)";
                    } else {
                        outcome = changedData            ? "CHANGED"
                                  : changedView || asked ? "acts (marked): shows or asks, changes no data"
                                                         : "acts (marked): nothing seen";
                    }
                    rows.push_back({name, id, outcome});
                }
            }
        });
        // Back to the page whose read runs, as it began.
        for (QWidget* w : {static_cast<QWidget*>(VOT1CfgSet2Form), static_cast<QWidget*>(VOT1CfgSet3Form)})
            w->hide();
        form->ShowPage("TabSheetWEF");
        if (HasFatalFailure()) return;
        // The read's result is what the board holds.
        EXPECT_EQ(form->StatusBar->currentMessage().toStdString(), "已读取13/13通道");
        const Board b = boards->board(1);
        for (int c = 0; c < AIChannels; ++c)
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(page->WEF_AnalogGrid->Cell(4 + k, c + 1).toFloat(),
                            b.analog[static_cast<std::size_t>(c)].params[static_cast<std::size_t>(k)],
                            0.0005f)
                    << "row " << c + 1;
        EXPECT_EQ(CommBusy.load(), 0);
        if (HasFailure()) break;
        QApplication::clipboard()->setText("5");
    }
    // What no arrangement brought in sight or enabled.
    for (const QPointer<QWidget>& w : controlsOf(window)) {
        if (!w || done.count(w)) continue;
        rows.push_back({name, PathOf(w, window),
                        w->isEnabled() ? "left out: not in sight in any tab of its window (a mode or panel "
                                         "shows it: an IO board, a protocol)"
                                       : "left out: disabled: it takes no input"});
    }

    // The table.
    std::map<std::string, int> counts;
    std::cout << "\n| window | control | while the read waits |\n|---|---|---|\n";
    for (const Row& r : rows) {
        std::cout << "| " << r.window << " | " << r.control << " | " << r.outcome << " |\n";
        ++counts[r.outcome.rfind("left out", 0) == 0 ? "left out" : "walked"];
    }
    std::cout << name << ": " << counts["walked"] << " controls walked, " << counts["left out"]
              << " left out, in " << reads << " reads\n";
    EXPECT_GE(counts["walked"], 1);
}

// One case per window, so the windows are walked side by side; the last
// case also takes any window beyond the cases.
constexpr int WalkCases = 14;

TEST_P(InputWalk, EveryControlPressedDuringASlowReadChangesNothingItReadsOrWrites) {
    zebtest::FastSleep fast(10);
    line->setLateBy(250ms);
    const std::vector<std::string> names = windowNames();
    ASSERT_GE(names.size(), static_cast<std::size_t>(WalkCases)) << "the walk found the pages and windows";
    const auto first = static_cast<std::size_t>(GetParam());
    const std::size_t last = GetParam() + 1 == WalkCases ? names.size() : first + 1;
    for (std::size_t i = first; i < last && !HasFailure(); ++i)
        walk(names[i]);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, InputWalk, ::testing::Range(0, WalkCases),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Window" + std::to_string(info.param);
                         });

} // namespace
