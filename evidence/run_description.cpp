/*
 * Builds the records that describe a run for the byte trace: program and version, system and Qt,
 * host, the command line in a form a shell reads back, and the working folder. It also builds the
 * closing "program ended" record. TraceRunDescription writes nothing unless ByteTraceOn() is true,
 * and then writes each record as its own event with an empty first argument. TraceRunEnded hands
 * its record to TraceEvent directly.
 */
#include "run_description.h"

#include "byte_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

namespace {
// An argument stays unquoted only if each character is an ASCII letter or digit, one of the listed
// marks, or at least U+00A0. An empty argument is never plain, so it becomes '' instead of
// vanishing. For example, "--port=/dev/ttyS0" stays as it is, while "a b" is quoted because of the
// blank.
bool PlainForShell(const QString& argument) {
    if (argument.isEmpty()) return false;
    for (const QChar c : argument) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           QStringView(u"-_./:=@%+,").contains(c) || u >= 0xA0;
        if (!plain) return false;
    }
    return true;
}

// A quote inside is written '\'' (close, escaped quote, reopen). A C0 control, DEL or C1 control
// becomes \x and two lowercase hex digits, so a newline becomes \x0a.
QString Quoted(const QString& argument) {
    QString out = QStringLiteral("'");
    for (const QChar c : argument) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}
} // namespace

QString CommandLineWords(const QStringList& arguments) {
    QStringList words;
    for (const QString& a : arguments) words << (PlainForShell(a) ? a : Quoted(a));
    return words.join(QLatin1Char(' '));
}

QStringList RunDescriptionRecords(const QString& program, const QString& version, const QStringList& arguments) {
    const QString system = QStringLiteral("system %1, %2 %3 %4; Qt %5")
                               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                                    QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()));
    return {QStringLiteral("program %1 %2").arg(program, version), system,
            QStringLiteral("host ") + QSysInfo::machineHostName(),
            QStringLiteral("command line ") + CommandLineWords(arguments),
            QStringLiteral("working folder ") + QDir::toNativeSeparators(QDir::currentPath())};
}

QString RunEndedWords(const QString& signalName) {
    const QString ended = QString::fromLatin1(kRunEndedPrefix);
    return signalName.isEmpty() ? ended : ended + QStringLiteral(" (signal %1)").arg(signalName);
}

void TraceRunDescription(const QStringList& arguments) {
    if (!ByteTraceOn()) return;
    for (const QString& record : RunDescriptionRecords(QCoreApplication::applicationName(),
                                                       QCoreApplication::applicationVersion(), arguments))
        TraceEvent({}, record);
}

void TraceRunEnded(const QString& signalName) {
    TraceEvent({}, RunEndedWords(signalName));
}
