/*
 * Stands in for the dialog service during a test. Each call is appended to calls_ and answered
 * from the front of its own queue, all under one mutex, so dialogs may be shown from another
 * thread while the test inspects them. The constructor learns whether the service in place was the
 * headless default by clearing it and comparing addresses. That way the destructor restores either
 * the earlier service or null. Open, save and folder dialogs all go through fileAnswer and draw
 * from one shared queue.
 */
#include "support/ScriptedDialogs.h"

#include <stdexcept>

namespace zebtest {

ScriptedDialogs::ScriptedDialogs() {
    // ui::dialogs() never returns null; remember a non-default one to restore.
    previous_ = &ui::dialogs();
    // With null set, ui::dialogs() gives the default; if that is the same object as before, there
    // was nothing else to restore.
    ui::setDialogService(nullptr);
    if (&ui::dialogs() == previous_) previous_ = nullptr; // it was the headless default
    ui::setDialogService(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    ui::setDialogService(previous_);
}

void ScriptedDialogs::answerBox(int id) {
    std::lock_guard lock(mutex_);
    boxAnswers_.push_back(id);
}
void ScriptedDialogs::answerInput(const std::string& value) {
    std::lock_guard lock(mutex_);
    inputAnswers_.push_back(value);
}
void ScriptedDialogs::cancelInput() {
    std::lock_guard lock(mutex_);
    inputAnswers_.push_back(std::nullopt);
}
void ScriptedDialogs::answerFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    fileAnswers_.push_back(path);
}
void ScriptedDialogs::cancelFile() {
    std::lock_guard lock(mutex_);
    fileAnswers_.push_back(std::nullopt);
}

std::vector<DialogCall> ScriptedDialogs::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
std::size_t ScriptedDialogs::count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}
std::size_t ScriptedDialogs::count(DialogCall::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& c : calls_)
        n += c.kind == kind;
    return n;
}
DialogCall ScriptedDialogs::last() const {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) throw std::logic_error("no dialog was shown");
    return calls_.back();
}
std::vector<DialogCall> ScriptedDialogs::boxes() const {
    std::lock_guard lock(mutex_);
    std::vector<DialogCall> out;
    for (const auto& c : calls_)
        if (c.kind == DialogCall::Kind::MessageBox) out.push_back(c);
    return out;
}
bool ScriptedDialogs::sawBox(const std::string& text, const std::optional<std::string>& caption) const {
    // boxes() takes the lock itself, so sawBox must not hold mutex_ while calling it; std::mutex
    // is not recursive.
    for (const auto& c : boxes())
        if (c.text == text && (!caption || c.caption == *caption)) return true;
    return false;
}
void ScriptedDialogs::clear() {
    std::lock_guard lock(mutex_);
    // Queued answers stay, so answers given before clear still serve later dialogs.
    calls_.clear();
}

int ScriptedDialogs::messageBox(const std::string& text, const std::string& caption, unsigned type) {
    std::lock_guard lock(mutex_);
    // The call is recorded before it is answered, so it shows in calls_ whether its answer comes
    // from the queue or the default.
    calls_.push_back({DialogCall::Kind::MessageBox, text, caption, type, {}, {}});
    if (!boxAnswers_.empty()) {
        int id = boxAnswers_.front();
        boxAnswers_.pop_front();
        return id;
    }
    // Only the button bits count. Example: MB_YESNOCANCEL with an icon flag gives IDYES; any other
    // button set gives IDOK.
    unsigned buttons = type & ui::MB_BUTTONS;
    return buttons == ui::MB_YESNO || buttons == ui::MB_YESNOCANCEL ? ui::IDYES : ui::IDOK;
}

bool ScriptedDialogs::inputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    std::lock_guard lock(mutex_);
    // The prompt goes into the text field and value records what the box opened with; on cancel
    // value is left unchanged.
    calls_.push_back({DialogCall::Kind::InputQuery, prompt, caption, 0, {}, value});
    if (inputAnswers_.empty()) return false;
    auto answer = inputAnswers_.front();
    inputAnswers_.pop_front();
    // An entry from cancelInput uses up an answer and cancels, as an empty queue does.
    if (!answer) return false;
    value = *answer;
    return true;
}

bool ScriptedDialogs::fileAnswer(DialogCall call, std::string& path) {
    std::lock_guard lock(mutex_);
    // The call was built with path before fileAnswer may overwrite it, so value keeps the path the
    // dialog opened with.
    calls_.push_back(std::move(call));
    if (fileAnswers_.empty()) return false;
    auto answer = fileAnswers_.front();
    fileAnswers_.pop_front();
    if (!answer) return false;
    path = *answer;
    return true;
}

bool ScriptedDialogs::openFileName(const std::string& caption, const std::string& filter, std::string& path) {
    return fileAnswer({DialogCall::Kind::OpenFile, {}, caption, 0, filter, path}, path);
}
bool ScriptedDialogs::saveFileName(const std::string& caption, const std::string& filter, std::string& path) {
    return fileAnswer({DialogCall::Kind::SaveFile, {}, caption, 0, filter, path}, path);
}
bool ScriptedDialogs::saveFileNameOwnOverwritePrompt(const std::string& caption, const std::string& filter,
                                                     std::string& path) {
    DialogCall call{DialogCall::Kind::SaveFile, {}, caption, 0, filter, path};
    // Marks this save dialog so tests can tell it from one made through saveFileName; the two
    // share Kind::SaveFile.
    call.ownOverwritePrompt = true;
    return fileAnswer(std::move(call), path);
}
bool ScriptedDialogs::folderName(const std::string& caption, std::string& path) {
    return fileAnswer({DialogCall::Kind::Folder, {}, caption, 0, {}, path}, path);
}

} // namespace zebtest
