#include "console_out.h"

#include "cli_texts.h"
#include "control_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
// Why the first write to each stream failed; empty while all went well.
QString gOutFault;
QString gErrFault;

QString& faultOf(std::FILE* stream) { return stream == stdout ? gOutFault : gErrFault; }

// Writes and flushes; a failure is kept, never retried (the stream's error
// flag stays set, and half a line is not worth a second try).
bool put(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    const bool ok = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size()) &&
                    std::fflush(stream) == 0 && !std::ferror(stream);
    if (!ok && faultOf(stream).isEmpty())
        faultOf(stream) = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write failed");
    return ok;
}

void put(std::FILE* stream, const QString& text) { put(stream, text.toUtf8()); }

// A line may carry a controller's text (its version is any bytes it sends):
// no control character of it reaches the terminal as such. The program's own
// lines hold none but the line end and the tab of the ports list.
constexpr std::string_view kKeptControls = "\n\t";
} // namespace

void PrintOut(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    put(stdout, QByteArray::fromStdString(EscapeControls({utf8.constData(), std::size_t(utf8.size())}, kKeptControls)) + '\n');
}
void PrintErr(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    put(stderr, QByteArray::fromStdString(EscapeControls({utf8.constData(), std::size_t(utf8.size())}, kKeptControls)) + '\n');
}
void WriteOut(const QString& text) { put(stdout, text); }
void WriteErr(const QString& text) { put(stderr, text); }

ExitCode FinishOutput(ExitCode code, bool stdoutCarriesJson) {
    put(stdout, QByteArray());
    put(stderr, QByteArray());
    if (gOutFault.isEmpty() && gErrFault.isEmpty()) return code;
    if (!gOutFault.isEmpty()) put(stderr, (CliErrorLine(OutputLostText(QStringLiteral("stdout"), gOutFault)) + QLatin1Char('\n')).toUtf8());
    if (!gErrFault.isEmpty() && !stdoutCarriesJson)
        put(stdout, (CliErrorLine(OutputLostText(QStringLiteral("stderr"), gErrFault)) + QLatin1Char('\n')).toUtf8());
    return ExitCode::OutputLost;
}

QJsonValue JsonText(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

QByteArray JsonLine(const QJsonDocument& document) {
    const QByteArray compact = document.toJson(QJsonDocument::Compact);
    // QJsonDocument escapes C0 only; DEL and C1 (U+0080..U+009F) are escaped
    // here, so that the value stays exact and no terminal takes them as
    // control sequences. In compact JSON they can only stand in a string.
    QByteArray out;
    out.reserve(compact.size());
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const auto b = uchar(compact.at(i));
        if (b == 0x7F) {
            out += "\\u007f";
        } else if (b == 0xC2 && i + 1 < compact.size() && uchar(compact.at(i + 1)) < 0xA0) {
            out += "\\u00" + QByteArray::number(uchar(compact.at(i + 1)), 16);
            ++i;
        } else {
            out += char(b);
        }
    }
    return out;
}

void PrintJson(const QJsonObject& object) { PrintOut(QString::fromUtf8(JsonLine(QJsonDocument(object)))); }
