#include "devices/ErrorTexts.h"

const char* const ErrorTexts[ErrorTextCount] = {
    "R:正常",       "R:校验码错",           "R:命令格式错",       "R:无效命令",       "R:无效数据",
    "R:操作失败",   "R:其它错误",           "R:CID码无效",        "R:数据长度错误",   "R:通道号无效",
    "R:操作越权",   "设备未应答",           "收到MODEM回显数据",  "数据校验错误",     "未收到结束符",
    "数据包错误",   "数据包头不正确",       "数据长度越界",       "数据包类型混淆",   "有数据跳变",
    "设备地址错",   "应答命令号不正确",     "初始化串口错",       "串口发送数据出错", "找不到文件路径",
    "无法创建文件", "ZRU应答:操作不成功！", "数据格式错误",       "不支持此项操作",   "上限应大于下限",
    "命令执行失败", "EPROM写入失败",        "JOQ信号量大于600个", "GUX采集失败",      "应答长度与命令不符",
};

const char* const RtnTexts[RtnTextCount] = {
    "正常", "VER错", "CHKSUM错", "LCHKSUM错", "CID2无效", "命令格式错", "无效数据", "其它错误",
};

std::string CustomErrorText;

const char* const OtherErrorText = "R:其它错误";

std::string ErrorTextOf(int code) {
    if (code == err::Custom) return CustomErrorText;
    // Codes 32 and 33 belong to the classes that override the text; a
    // negative code (never a device's) must not index the table.
    if ((code >= 0 && code < 32) || code == err::AnswerMismatch) return ErrorTexts[code];
    return OtherErrorText;
}
