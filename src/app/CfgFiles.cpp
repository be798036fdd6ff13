/*
 * Puts the platform's file dialogs and whole-file reader and writer behind a few calls that every
 * page uses for its configuration files, so each cause of failure is worded in one place. Saving
 * asks for a name, refuses a folder with the file-failure box and asks before replacing an
 * existing file. Reading and writing return true only when the file step succeeded, after any
 * failure has been shown. A channel file that does not parse is reported as a message-window line
 * naming the faulty line, followed by the page's own words on the status line.
 */
#include "app/CfgFiles.h"

#include "app/DllTestMain.h"
#include "app/TextCodec.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <sys/stat.h>

bool AskCfgSavePath(std::string& path) {
    // One overwrite question, ours.
    if (!ui::dialogs().saveFileNameOwnOverwritePrompt("请输入要保存的文件名", CfgFilter, path)) return false;
    // A folder is reported as a failed open with EISDIR, through the same box as any other file
    // failure, before any overwrite question is asked.
    if (files::IsFolder(path)) {
        // Nothing can be written over a folder: say so now, not after a
        // question about overwriting it.
        files::FileFailure folder;
        folder.step = files::FileStep::Open;
        folder.error = EISDIR;
        folder.path = path;
        files::ShowFileFailure(folder);
        return false;
    }
    // When stat fails (no such file, or it cannot be examined) the name is taken without asking;
    // otherwise only a Yes to the overwrite question keeps it.
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 ||
           ui::dialogs().messageBox(path + "文件已存在,要覆盖吗?", "", ui::MB_YESNO | ui::MB_ICONQUESTION) ==
               ui::IDYES;
}

bool AskCfgOpenPath(std::string& path, const char* title, const char* filter) {
    return ui::dialogs().openFileName(title, filter, path);
}

bool WriteCfgFileWhole(const std::string& path, const std::string& bytes) {
    const files::FileFailure failure = files::WriteFileWhole(path, bytes);
    files::ShowFileFailure(failure);
    return !failure.failed();
}

bool ReadCfgFileBytes(const std::string& path, std::string& bytes, std::size_t limit,
                      const std::string& cannotRead, const std::string& tooLarge) {
    const files::FileFailure failure = files::ReadUserFile(path, bytes, limit);
    // Only a too-large file on a page that gave its own words shows those words alone; every other
    // outcome, including too large with empty tooLarge, goes through ShowFileFailure with
    // cannotRead.
    if (failure.step == files::FileStep::TooLarge && !tooLarge.empty())
        ui::dialogs().messageBox(tooLarge, "操作失败", ui::MB_OK | ui::MB_ICONERROR);
    else
        files::ShowFileFailure(failure, cannotRead);
    return !failure.failed();
}

QString CfgFaultText(const CfgFault& fault, bool wholeFileIsUtf8) {
    QString text = QString("格式错误:第%1行: ").arg(fault.line);
    if (fault.what.empty()) return text + "文件提前结束";
    return text +
           TextFileFieldToText(QByteArrayView(fault.what.data(), static_cast<qsizetype>(fault.what.size())),
                               wholeFileIsUtf8);
}

void ShowCfgRefusal(TMainForm& main, const CfgFault& fault, bool wholeFileIsUtf8, const QString& words) {
    // A fault in the header, or no fault at all, adds no message-window line; the status line
    // always gets the page's words as a failure.
    if (fault && !fault.header) main.MsgAdd(CfgFaultText(fault, wholeFileIsUtf8));
    main.ShowStatus(words, StatusKind::Failure);
}
