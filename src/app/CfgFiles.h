// The steps every page takes with a file the user names, each written once:
// asking for the name, writing the file whole and reading it through the one
// reader of user files, with one wording for every cause of failure.
#pragma once

#include "devices/CfgLines.h"

#include <QString>

#include <cstddef>
#include <string>

class TMainForm;

// The filter of the configuration files.
inline constexpr const char* CfgFilter = "*.CFG (*.CFG *.cfg)";

// "请输入要保存的文件名" with path as the default name. A name that is a
// folder is refused at once with the box that says so; an existing file is
// replaced only after "<path>文件已存在,要覆盖吗?" is answered Yes.
bool AskCfgSavePath(std::string& path);
// The open dialog, "请选择配置文件" with the configuration filter unless the
// page names its own title and filter; path is the default name.
bool AskCfgOpenPath(std::string& path, const char* title = "请选择配置文件", const char* filter = CfgFilter);

// The bytes written whole or not at all (platform/whole_file.h), a failure
// said in the "操作失败" box with the file and the reason.
bool WriteCfgFileWhole(const std::string& path, const std::string& bytes);

// The whole file, read without blocking and within limit, the page's limit
// for its kind. A file that cannot be used (missing, unreadable, a folder, a
// pipe or a device, larger than limit) is said in the one "操作失败" box:
// the page's own words for a file it cannot read (cannotRead; "打不开文件！"
// when empty), the file, and the cause; a page with its own words for a
// file too large for its kind gives them as tooLarge, shown alone. False
// then, bytes untouched.
bool ReadCfgFileBytes(const std::string& path, std::string& bytes, std::size_t limit,
                      const std::string& cannotRead = {}, const std::string& tooLarge = {});

// A channel file that does not read as its kind: the line that does not fit
// named in the message window ("格式错误:第12行: 300"; not when the file
// does not begin as its kind at all), then the kind's own words in the error
// box. wholeFileIsUtf8: how the file's own words are shown.
void ShowCfgRefusal(TMainForm& main, const CfgFault& fault, bool wholeFileIsUtf8, const QString& words);
// The message-window line for a fault.
QString CfgFaultText(const CfgFault& fault, bool wholeFileIsUtf8);
