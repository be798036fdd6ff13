// What the engineer's clicks do while an operation waits on a slow board:
// the WEF page's "恢复配置" pressed during "全部刷新" and during "读取配置"
// (each answer 0.25 s late) is refused, and afterwards the board holds what
// the grid shows. The reset item still ends an operation, and the close box
// is safe, at any moment.
#include "app/CheckButton.h"
#include "app/OperationBracket.h"
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/WidgetInput.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using namespace std::chrono_literals;

constexpr int AIChannels = 13;
constexpr auto Late = 250ms;

// The six parameters of channel c in one of three sets: X1, Y1, X2, Y2, the
// upper and the lower limit (above it).
std::array<float, 6> ParamSet(int set, int c) {
    const float base = 100.0f * static_cast<float>(set) + static_cast<float>(c);
    return {base + 0.1f, base + 0.2f, base + 0.3f, base + 0.4f, base + 5.0f, base};
}

class InputDuringOperation : public WefFixture {
protected:
    void SetUp() override {
        WefFixture::SetUp();
        addBoard(1, 0x34, [](Board& b) {
            for (int c = 0; c < AIChannels; ++c) {
                b.analog[static_cast<std::size_t>(c)].type = 1;
                b.analog[static_cast<std::size_t>(c)].params = ParamSet(BoardSet, c);
            }
        });
        chooseKind(wefkind::AI, 1);
        // Two files of the board's kind: the one the grid shows, and the one
        // the engineer restores meanwhile.
        saveSet(GridSet, "grid.CFG");
        saveSet(FileSet, "file.CFG");
        dialogs.answerFile(path("grid.CFG"));
        page->WEFLoadConfig->click();
        ASSERT_EQ(gridSet(), GridSet);
        dialogs.clear();
    }

    static constexpr int BoardSet = 1, GridSet = 2, FileSet = 3;

    std::string path(const char* name) const { return (work.path() / name).string(); }
    void saveSet(int set, const char* name) {
        auto* ai = dynamic_cast<WEF_AIBoard*>(current());
        ASSERT_NE(ai, nullptr);
        for (int c = 0; c < AIChannels; ++c) {
            ai->Records()[static_cast<std::size_t>(c)].type = 1;
            const auto p = ParamSet(set, c);
            for (int k = 0; k < 6; ++k)
                ai->Records()[static_cast<std::size_t>(c)].SetFloat(k + 2, p[static_cast<std::size_t>(k)]);
        }
        dialogs.answerFile(path(name));
        page->WEFSaveConfig->click();
    }
    // The set every row of the grid shows (its six parameter columns), or
    // -1 when the rows show different sets or none.
    int gridSet() const {
        int found = 0;
        for (int set : {BoardSet, GridSet, FileSet}) {
            bool all = true;
            for (int c = 0; c < AIChannels && all; ++c) {
                const auto p = ParamSet(set, c);
                for (int k = 0; k < 6 && all; ++k)
                    all = std::abs(page->WEF_AnalogGrid->Cell(4 + k, c + 1).toFloat() - p[k]) < 0.0005f;
            }
            if (all) found = set;
        }
        return found ? found : -1;
    }
    // Each channel where the board's parameters differ from the grid's row.
    std::vector<int> boardDiffersFromGrid() const {
        std::vector<int> out;
        const Board b = boards->board(1);
        for (int c = 0; c < AIChannels; ++c) {
            const auto& p = b.analog[static_cast<std::size_t>(c)].params;
            for (int k = 0; k < 6; ++k)
                if (std::abs(page->WEF_AnalogGrid->Cell(4 + k, c + 1).toFloat() -
                             p[static_cast<std::size_t>(k)]) > 0.0005f) {
                    out.push_back(c);
                    break;
                }
        }
        return out;
    }
    // Runs `press` once, on the user-interface thread, when `ready` holds
    // (polled while the operation waits); whether it ran inside the
    // operation is kept.
    void whenReady(std::function<bool()> ready, std::function<void()> press) {
        auto* watch = new QTimer(form.get());
        QObject::connect(watch, &QTimer::timeout, [this, watch, ready, press] {
            if (!ready()) return;
            watch->stop();
            watch->deleteLater();
            pressedInside = CommBusy.load() != 0;
            press();
            pressed = true;
        });
        watch->start(5);
    }
    void clickRestore() {
        dialogs.answerFile(path("file.CFG"));
        QTest::mouseClick(page->WEFLoadConfig, Qt::LeftButton);
    }

    bool pressed = false, pressedInside = false;
};

TEST_F(InputDuringOperation, RestoreDuringWriteAllIsRefusedAndTheBoardHoldsTheGrid) {
    zebtest::FastSleep fast(10);
    line->setLateBy(Late);
    line->clearLog();
    whenReady([this] { return requests(0xE4).size() >= 3; }, [this] { clickRestore(); });
    QTest::mouseClick(page->WEFRefurbishAll, Qt::LeftButton);

    ASSERT_TRUE(pressed && pressedInside) << "the restore was pressed while the write waited";
    EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::OpenFile), 0u) << "the restore ran inside the write";
    EXPECT_EQ(requests(0xE4).size(), static_cast<std::size_t>(AIChannels));
    EXPECT_EQ(form->StatusBar->currentMessage().toStdString(), "刷新成功！");
    EXPECT_EQ(gridSet(), GridSet);
    EXPECT_EQ(boardDiffersFromGrid(), std::vector<int>{});
    EXPECT_EQ(CommBusy.load(), 0);

    // Nothing of the refused click is left to run; once the write is done
    // the same click restores the file.
    QCoreApplication::processEvents();
    EXPECT_EQ(gridSet(), GridSet);
    QTest::mouseClick(page->WEFLoadConfig, Qt::LeftButton);
    EXPECT_EQ(gridSet(), FileSet);
}

TEST_F(InputDuringOperation, RestoreDuringReadIsRefusedAndTheGridShowsTheBoard) {
    zebtest::FastSleep fast(10);
    line->setLateBy(Late);
    line->clearLog();
    // The read asks each channel in turn: a few channels in.
    whenReady([this] { return line->requestCount() >= 5; }, [this] { clickRestore(); });
    QTest::mouseClick(page->WEFReadCfgBtn, Qt::LeftButton);

    ASSERT_TRUE(pressed && pressedInside) << "the restore was pressed while the read waited";
    EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::OpenFile), 0u) << "the restore ran inside the read";
    EXPECT_EQ(form->StatusBar->currentMessage().toStdString(), "已读取13/13通道");
    EXPECT_EQ(gridSet(), BoardSet);
    EXPECT_EQ(boardDiffersFromGrid(), std::vector<int>{});
    EXPECT_EQ(CommBusy.load(), 0);
    QTest::mouseClick(page->WEFLoadConfig, Qt::LeftButton);
    EXPECT_EQ(gridSet(), FileSet);
}

// A cell being edited when the write begins is closed with its text before
// the first channel goes out: the focus that the operation's boxes take
// cannot put it into the grid halfway through, and the write sends it.
TEST_F(InputDuringOperation, ACellBeingEditedIsTakenBeforeTheWrite) {
    zebtest::FastSleep fast(10);
    line->setLateBy(Late);
    TStringGrid* grid = page->WEF_AnalogGrid;
    grid->SetSelection({4, 2, 4, 2});
    // Typing on a cell opens its editor with the first key; the rest go to it.
    auto type = [grid](const QString& text) {
        for (QChar ch : text) {
            QWidget* to = grid->Table();
            for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible()) to = e;
            QTest::keyClick(to, ch.toLatin1());
        }
    };
    type("77.5");
    bool editorOpen = false;
    for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
        editorOpen = editorOpen || e->isVisible();
    ASSERT_TRUE(editorOpen) << "an editor is open on the cell";
    line->clearLog();
    // Keys typed while the write waits reach nothing.
    whenReady([this] { return requests(0xE4).size() >= 3; }, [&] { type("99"); });
    QTest::mouseClick(page->WEFRefurbishAll, Qt::LeftButton);
    ASSERT_TRUE(pressed && pressedInside);
    for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->isVisible()) << "no editor was opened during the write";
    EXPECT_EQ(grid->Cell(4, 2).toStdString(), "77.5");
    EXPECT_NEAR(boards->board(1).analog[1].params[0], 77.5f, 0.0005f);
    EXPECT_EQ(boardDiffersFromGrid(), std::vector<int>{});
}

// The reset item, reached through the menu bar with the mouse as the
// engineer does, ends a slow read at once; the close box during a read is
// refused with its box and the read goes on to its end.
TEST_F(InputDuringOperation, TheResetItemEndsAReadAndTheCloseBoxIsSafe) {
    zebtest::FastSleep fast(10);
    line->setLateBy(Late);
    line->clearLog();
    whenReady(
        [this] { return line->requestCount() >= 3; },
        [this] {
            QMenuBar* bar = form->menuBar();
            QMenu* setMenu = form->findChild<QMenu*>("SetMenu");
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(setMenu->menuAction()).center());
            ASSERT_TRUE(setMenu->isVisible());
            QTest::mouseClick(setMenu, Qt::LeftButton, {}, setMenu->actionGeometry(form->ItemReset).center());
        });
    QTest::mouseClick(page->WEFReadCfgBtn, Qt::LeftButton);
    ASSERT_TRUE(pressed && pressedInside);
    EXPECT_TRUE(dialogs.sawBox(
        "\r确实要复位QIRO700吗？\r\r如果QIRO700运行出现异常，用此功能\r可以重置部分标志及关闭串口等操作。\r"
        "可使程序恢复正常运行。\r如果QIRO700运行正常，请勿进行此操作!"));
    EXPECT_LT(line->requestCount(), static_cast<std::size_t>(2 * AIChannels));
    EXPECT_NE(form->StatusBar->currentMessage().toStdString().find("后中止"), std::string::npos);
    EXPECT_EQ(CommBusy.load(), 0);

    pressed = false;
    dialogs.clear();
    line->clearLog();
    whenReady([this] { return line->requestCount() >= 3; }, [this] { form->close(); });
    QTest::mouseClick(page->WEFReadCfgBtn, Qt::LeftButton);
    ASSERT_TRUE(pressed && pressedInside);
    EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(gridSet(), BoardSet);
}

// A polling loop holds the bracket for its whole run: what changes its
// records is refused then too, while its own button and another page (whose
// change ends it) still act, clicked with the mouse.
class LoopEnds;
struct LoopEnd {
    const char* how;
    std::function<void(LoopEnds&)> press;
};

class LoopEnds : public InputDuringOperation, public ::testing::WithParamInterface<int> {
protected:
    static std::vector<LoopEnd> Ends() {
        return {
            {"its own button", [](LoopEnds& t) { QTest::mouseClick(t.page->WEFSample, Qt::LeftButton); }},
            {"another page",
             [](LoopEnds& t) {
                 QTabBar* tabs = t.form->PageControl1->tabBar();
                 const int other = t.form->PageControl1->indexOf(t.form->findChild<TPage*>("TabSheet1"));
                 QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(other).center());
             }},
        };
    }
};

TEST_P(LoopEnds, TheLoopEndsAndARestoreMeanwhileIsRefused) {
    const LoopEnd end = Ends()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(end.how);
    zebtest::FastSleep fast(10);
    line->setLateBy(Late);
    form->DelayBox->setText("500");
    bool restored = false, ended = false, forced = false;
    whenReady([] { return PollSuccessCount + PollFailCount >= 1; },
              [&] {
                  clickRestore();
                  restored = dialogs.count(zebtest::DialogCall::Kind::OpenFile) != 0;
                  end.press(*this);
                  ended = true;
                  // A loop the press did not end is ended from the program
                  // a few passes later, and the test fails.
                  const int passes = PollCount + 3;
                  auto* stopper = new QTimer(form.get());
                  QObject::connect(stopper, &QTimer::timeout, [this, stopper, passes, &forced] {
                      if (!page->WEFSample->Down() || PollCount < passes) return;
                      stopper->stop();
                      forced = true;
                      page->WEFSample->click();
                  });
                  stopper->start(5);
              });
    QTest::mouseClick(page->WEFSample, Qt::LeftButton);
    EXPECT_FALSE(forced) << "the press did not end the loop";
    // The loop runs inside its button's click until it ends.
    ASSERT_TRUE(pressed && pressedInside && ended);
    EXPECT_FALSE(restored) << "the restore ran inside the loop";
    EXPECT_EQ(gridSet(), GridSet);
    EXPECT_FALSE(page->WEFSample->Down());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LoopEnds, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("OwnButton") : std::string("AnotherPage");
                         });

} // namespace
