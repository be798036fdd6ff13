// A dialog service for tests: records every box and dialog and answers from
// queues the test fills. Installed (ui::setDialogService) for its lifetime.
// With a queue empty: boxes answer OK (IDYES for yes/no boxes), input and
// file dialogs are cancelled.
#pragma once

#include "platform/ui_hooks.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zebtest {

struct DialogCall {
    enum class Kind { MessageBox, InputQuery, OpenFile, SaveFile, Folder };
    Kind kind;
    std::string text; // box text, input prompt; empty for file dialogs
    std::string caption;
    unsigned type = 0;  // message box type (buttons | icon)
    std::string filter; // file dialogs
    std::string value;  // input box, file dialogs: the value (path) it was opened with
    // A save dialog whose caller asks its own overwrite question (the
    // toolkit's own is off).
    bool ownOverwritePrompt = false;
};

class ScriptedDialogs final : public ui::DialogService {
public:
    ScriptedDialogs();           // installs itself
    ~ScriptedDialogs() override; // restores the previous service

    // Answers, used in order.
    void answerBox(int id);                     // ui::IDOK, IDCANCEL, IDYES, IDNO
    void answerInput(const std::string& value); // input box accepted with value
    void cancelInput();
    void answerFile(const std::string& path); // open/save/folder dialogs share this queue
    void cancelFile();

    std::vector<DialogCall> calls() const;
    std::size_t count() const;
    std::size_t count(DialogCall::Kind kind) const;
    DialogCall last() const; // throws when there was none
    // Message boxes only.
    std::vector<DialogCall> boxes() const;
    // True when a message box had this exact text (and caption, when given).
    bool sawBox(const std::string& text, const std::optional<std::string>& caption = std::nullopt) const;
    void clear(); // forget recorded calls (answers stay queued)

    // ui::DialogService
    int messageBox(const std::string& text, const std::string& caption, unsigned type) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool openFileName(const std::string& caption, const std::string& filter, std::string& path) override;
    bool saveFileName(const std::string& caption, const std::string& filter, std::string& path) override;
    bool saveFileNameOwnOverwritePrompt(const std::string& caption, const std::string& filter,
                                        std::string& path) override;
    bool folderName(const std::string& caption, std::string& path) override;

private:
    bool fileAnswer(DialogCall call, std::string& path);

    mutable std::mutex mutex_;
    std::vector<DialogCall> calls_;
    std::deque<int> boxAnswers_;
    std::deque<std::optional<std::string>> inputAnswers_;
    std::deque<std::optional<std::string>> fileAnswers_;
    ui::DialogService* previous_ = nullptr;
};

} // namespace zebtest
