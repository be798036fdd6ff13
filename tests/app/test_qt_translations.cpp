// Qt's own dialogs speak Chinese like the rest of the tool, whatever the
// machine's locale: the file dialogs and boxes opened through the tool's
// dialog service, with the translation the start-up installs.
#include "app/QtDialogs.h"
#include "app/Startup.h"

#include "support/QtApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

namespace {

// The translator is installed per test and removed and deleted in TearDown, so the
// application-wide translation does not outlive the test.
class QtTranslations : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        translator = InstallQtTranslations(*QCoreApplication::instance());
    }
    void TearDown() override {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    // Opens a dialog through the service and returns its button texts.
    template <class Open> QStringList buttonsOf(Open open) {
        QStringList texts;
        QTimer::singleShot(0, [&texts] {
            QDialog* dialog = nullptr;
            waitUntil([&] {
                return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr;
            });
            // If no modal dialog appears within waitUntil's limit, the list comes back empty and
            // the size checks fail.
            if (!dialog) return;
            for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
                for (QAbstractButton* b : box->buttons())
                    texts << b->text();
            // Rejecting is a cancel, which is why the file dialogs report false.
            dialog->reject();
        });
        open();
        return texts;
    }
    QTranslator* translator = nullptr;
    QtDialogService service;
};

TEST_F(QtTranslations, FileDialogsAndBoxesShowChineseButtons) {
    ASSERT_NE(translator, nullptr) << "qtbase_zh_CN is not installed (qt6-translations-l10n)";

    std::string path = "Out.Txt";
    const QStringList save =
        buttonsOf([&] { EXPECT_FALSE(service.saveFileName("运行结果存盘", "*.Txt", path)); });
    // filter() matches substrings, so a label with characters around "保存" still counts; exactly
    // one must match.
    ASSERT_EQ(save.size(), 2) << save.join('|').toStdString();
    EXPECT_TRUE(save.contains("取消")) << save.join('|').toStdString();
    EXPECT_TRUE(save.filter("保存").size() == 1) << save.join('|').toStdString();

    // Cleared so the open dialog starts with no file name.
    path.clear();
    const QStringList open =
        buttonsOf([&] { EXPECT_FALSE(service.openFileName("打开要传送的文件", "*.*", path)); });
    EXPECT_TRUE(open.contains("取消")) << open.join('|').toStdString();
    EXPECT_TRUE(open.filter("打开").size() == 1) << open.join('|').toStdString();

    // A yes/no box must show exactly one 是 and one 否 among its buttons.
    const QStringList box = buttonsOf([&] { service.messageBox("确实要退出吗？", "提示", ui::MB_YESNO); });
    EXPECT_TRUE(box.filter("是").size() == 1 && box.filter("否").size() == 1) << box.join('|').toStdString();
}

} // namespace
