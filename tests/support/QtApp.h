// An offscreen QApplication shared by every test of a test program, with the
// program's Qt hooks installed (live waits, event dispatch, port monitor
// feed).
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

class QApplication;

// Creates the application on first use (offscreen unless QT_QPA_PLATFORM is
// set), installs the Qt hooks and keeps number formatting in the "C" locale.
QApplication& ensureQtApp();

// Dispatches events until pred() holds or the deadline passes; pred()'s last
// value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));

#include "platform/ui_hooks.h"

#include <deque>
#include <string>
#include <vector>

// Records every box and answers from a script (the default button, or
// cancel, when the script is empty); installs itself for its lifetime.
class RecordingDialogs final : public ui::DialogService {
public:
    struct Box {
        std::string text, caption;
        unsigned type;
    };
    struct FileQuery {
        std::string caption, filter, initial;
    };
    std::vector<Box> boxes;
    std::vector<FileQuery> fileQueries;
    std::deque<int> answers;               // messageBox results
    std::deque<std::string> fileAnswers;   // file dialog answers ("" = cancel)
    std::function<void(const Box&)> onBox; // runs inside the box, as a modal loop would

    RecordingDialogs() { ui::setDialogService(this); }
    ~RecordingDialogs() override { ui::setDialogService(nullptr); }

    int messageBox(const std::string& text, const std::string& caption, unsigned type) override {
        boxes.push_back({text, caption, type});
        if (onBox) onBox(boxes.back());
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        const unsigned buttons = type & ui::MB_BUTTONS;
        return buttons == ui::MB_YESNO || buttons == ui::MB_YESNOCANCEL ? ui::IDNO : ui::IDOK;
    }
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool openFileName(const std::string& caption, const std::string& filter, std::string& path) override {
        return file(caption, filter, path);
    }
    bool saveFileName(const std::string& caption, const std::string& filter, std::string& path) override {
        return file(caption, filter, path);
    }
    bool folderName(const std::string& caption, std::string& path) override {
        return file(caption, "", path);
    }

private:
    bool file(const std::string& caption, const std::string& filter, std::string& path) {
        fileQueries.push_back({caption, filter, path});
        if (fileAnswers.empty()) return false;
        std::string a = fileAnswers.front();
        fileAnswers.pop_front();
        if (a.empty()) return false;
        path = a;
        return true;
    }
};
