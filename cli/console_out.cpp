#include "console_out.h"

#include <cstdio>

namespace {
void put(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void PrintOut(const QString& line) { put(stdout, line + QLatin1Char('\n')); }
void PrintErr(const QString& line) { put(stderr, line + QLatin1Char('\n')); }
void WriteOut(const QString& text) { put(stdout, text); }
void WriteErr(const QString& text) { put(stderr, text); }
