/*
 * Runs the port-holder program for tests: hold() starts it on a port and reads its first line, and
 * release() ends it by closing its standard input. tryOpen() runs a one-shot --try in a process of
 * its own. Each reply goes through parse(); a start or finish failure becomes an Attempt whose raw
 * text names it.
 */
#include "port_holder.h"

namespace {
// A line that is neither "opened" nor "failed" with at least four words keeps only raw, and opened
// stays false. For example, "failed Busy 16 port in use" gives reason Busy, code 16 and message
// "port in use".
PortHolder::Attempt parse(const QByteArray& line) {
    PortHolder::Attempt attempt;
    attempt.raw = QString::fromLocal8Bit(line).trimmed();
    if (attempt.raw == QLatin1String("opened")) {
        attempt.opened = true;
        return attempt;
    }
    // failed <reason> <code> <message>
    const QStringList parts = attempt.raw.split(QLatin1Char(' '));
    if (parts.size() >= 4 && parts[0] == QLatin1String("failed")) {
        attempt.reason = parts[1];
        attempt.code = parts[2].toInt();
        attempt.message = parts.mid(3).join(QLatin1Char(' '));
    }
    return attempt;
}
} // namespace

QString PortHolder::program() {
    return QStringLiteral(PORT_HOLDER_PATH);
}

PortHolder::~PortHolder() {
    release();
}

PortHolder::Attempt PortHolder::hold(const QString& port) {
    process_.start(program(), {port});
    if (!process_.waitForStarted(5000)) return parse("could not start port-holder");
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(5000)) break;
    }
    return parse(process_.readLine());
}

void PortHolder::release() {
    if (process_.state() == QProcess::NotRunning) return;
    // port-holder holds the port until its standard input ends, so closing the write channel is
    // what makes it close and exit; it is killed only after 5 s.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

PortHolder::Attempt PortHolder::tryOpen(const QString& port, const QString& asUser) {
    QStringList args{QStringLiteral("--try")};
    if (!asUser.isEmpty()) args << QStringLiteral("--user") << asUser;
    args << port;
    QProcess process;
    process.start(program(), args);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return parse("port-holder did not finish");
    }
    return parse(process.readAllStandardOutput().split('\n').value(0));
}
