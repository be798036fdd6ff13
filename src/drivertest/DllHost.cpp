#include "drivertest/DllHost.h"

#include "app/TextCodec.h"
#include "platform/whole_file.h"
#include "platform/win.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

QStringList ChannelNames = [] {
    QStringList names;
    for (int i = 0; i < ChannelNameTableSize; ++i)
        names.append(QString());
    return names;
}();
int ChannelNameCount = 0;

std::uint8_t DllCallerTag[ZEB_CALLER_TAG_SIZE];

void ResetDllCallerTag() {
    std::memcpy(DllCallerTag, ZEB_CALLER_TAG, ZEB_CALLER_TAG_SIZE);
}

bool DriverLibrary::load(const QString& path) {
    free();
    error_.clear();
    QFileInfo info(path);
    // Only an ordinary file is loaded: the loader's own open would wait on a
    // named pipe until something wrote into it. What stands in the way is
    // named in the words every file failure uses.
    files::FileFailure failure;
    struct stat st {};
    if (path.trimmed().isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        failure.step = files::FileStep::Open;
        failure.error = path.trimmed().isEmpty() ? ENOENT : errno;
    } else if (S_ISDIR(st.st_mode)) {
        failure.step = files::FileStep::Open;
        failure.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        failure.step = files::FileStep::NotRegular;
    }
    if (failure.failed()) {
        error_ = QString::fromStdString(failure.Reason());
        return false;
    }
    // An absolute path, so a bare name never goes through the system's
    // library search instead of the folder the user means.
    QByteArray absolute = QFile::encodeName(info.absoluteFilePath());
    // The library writes to the socket it is handed with its own calls: a
    // converter gone meanwhile must fail that write, not end the tool.
    win::IgnoreBrokenPipe();
    dlerror();
    module_ = dlopen(absolute.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("不是可加载的动态库");
        return false;
    }
    return true;
}

void DriverLibrary::free() {
    if (module_) dlclose(module_);
    module_ = nullptr;
}

void* DriverLibrary::entry(const char* name) const {
    if (!module_) return nullptr;
    return dlsym(module_, name);
}

QString DecodeLibraryText(const char* text) {
    if (!text) return QString();
    return Gb18030ToText(QByteArrayView(text));
}

namespace {

QString firstCharacters(const QString& line, int count) {
    if (line.size() <= count) return line;
    QString cut = line.left(count);
    // Never leave half of a surrogate pair.
    if (cut.back().isHighSurrogate()) cut.chop(1);
    return cut;
}

} // namespace

QStringList SplitDllInfo(const char* text) {
    QStringList lines;
    if (!text) return lines;
    // CR and LF never occur inside a GB18030 character, so the bytes can be
    // split before decoding.
    QByteArray current;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (!current.isEmpty()) lines.append(firstCharacters(Gb18030ToText(current), 128));
            current.clear();
        } else {
            current.append(*p);
        }
    }
    return lines;
}

QString ChannelNameFilePath(const QString& libraryPath) {
    QFileInfo info(libraryPath);
    QString base = info.fileName();
    int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
    QString dir = info.path();
    QString upper = dir + QLatin1Char('/') + base + QStringLiteral(".TXT");
    if (QFileInfo::exists(upper)) return upper;
    QString lower = dir + QLatin1Char('/') + base + QStringLiteral(".txt");
    if (QFileInfo::exists(lower)) return lower;
    return upper;
}

bool ReadChannelNameFile(const QString& path, QStringList& names, files::FileFailure* failure) {
    names.clear();
    std::string bytes;
    const files::FileFailure read =
        files::ReadUserFile(QFile::encodeName(path).toStdString(), bytes, MaxChannelNameFileBytes);
    if (failure) *failure = read;
    if (read.failed()) return false;
    QString text = WholeTextFileToText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Lines end with LF, CR LF or CR; a final line end adds no empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.isEmpty()) return true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (names.size() >= MaxChannelNames) break;
        names.append(line);
    }
    return true;
}

DllResultLine FormatDllResult(std::int32_t channel, std::int32_t kind, float value, const char* text) {
    DllResultLine line;
    if (channel >= ZEB_CHANNEL_CARD) {
        line.channel = channel - ZEB_CHANNEL_CARD;
        std::uint32_t high = 0, low = 0;
        if (text) {
            std::memcpy(&high, text + 8, 4);
            std::memcpy(&low, text + 12, 4);
        }
        line.text = QStringLiteral("[卡号]   ") + QString::asprintf("%08X%08X  ", high, low);
    } else if (channel >= ZEB_CHANNEL_INVALID) {
        line.channel = channel - ZEB_CHANNEL_INVALID;
        line.text = QString::asprintf("[%2d]  ", line.channel) + QStringLiteral("无效数据");
    } else if (kind == ZEB_KIND_TEXT) {
        line.channel = channel;
        line.text = QString::asprintf("[%2d]        ", channel) + DecodeLibraryText(text);
    } else {
        line.channel = channel;
        line.text = QString::asprintf("[%2d]%13.3f  ", channel, double(value));
    }
    return line;
}

QString AppendChannelName(const QString& line, std::int32_t channel) {
    if (channel >= 0 && channel < ChannelNameCount && channel < ChannelNames.size())
        return line + ChannelNames.at(channel);
    return line;
}

QString ControlValueText(int trackPosition, int upDownPosition) {
    // The product with 0.001 is formed in double and only then stored in
    // single precision; each step of ten is a single-precision product.
    // Rounding 0.001 to single first would show 4067 x 1000 as 4067.001.
    float v = float(trackPosition * 0.001);
    for (int i = 1; i < upDownPosition; ++i)
        v = v * 10.0f;
    return QString::asprintf("%.3f", double(v));
}
