// The dialog service of the running program: Qt message boxes, input boxes
// and file dialogs. Texts are shown as plain text (device bytes reach some
// boxes), and a "\r" is a line break.
#pragma once

#include "platform/ui_hooks.h"

#include <QString>

class QtDialogService final : public ui::DialogService {
public:
    int messageBox(const std::string& text, const std::string& caption, unsigned type) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool openFileName(const std::string& caption, const std::string& filter, std::string& path) override;
    bool saveFileName(const std::string& caption, const std::string& filter, std::string& path) override;
    bool saveFileNameOwnOverwritePrompt(const std::string& caption, const std::string& filter,
                                        std::string& path) override;
    bool folderName(const std::string& caption, std::string& path) override;

    // "\r\n" and "\r" become "\n".
    static QString LineBreaks(const std::string& text);
};
