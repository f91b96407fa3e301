// Helpers of the simulator's tests: drive the simulator with a clock the test
// owns, and show bytes in hex when a comparison fails.
#pragma once

#include "key_crc16.h"
#include "sim_controller.h"

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <string>

inline QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string S(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

inline QString Hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// Fails with input, expected and actual bytes in hex. Each argument is
// evaluated once, so `actual` may be a read from a line.
#define COMPARE_BYTES(actual, expected, input)                                                  \
    do {                                                                                        \
        const QByteArray actual_ = (actual);                                                    \
        const QByteArray expected_ = (expected);                                                \
        if (actual_ != expected_) {                                                             \
            QFAIL(qPrintable(QStringLiteral("\n  input    %1\n  expected %2\n  actual   %3")     \
                                 .arg(Hex(input), Hex(expected_), Hex(actual_))));              \
        }                                                                                       \
    } while (false)

// Everything the simulator sends up to and including untilMs, in order.
inline QByteArray Drain(SimController& sim, std::int64_t untilMs) {
    QByteArray out;
    for (const SimAction& a : sim.TakeDue(untilMs))
        if (a.kind == SimAction::Kind::Send) out += Q(a.bytes);
    return out;
}

// Each sent message separately, up to and including untilMs.
inline QList<QByteArray> DrainMessages(SimController& sim, std::int64_t untilMs) {
    QList<QByteArray> out;
    for (const SimAction& a : sim.TakeDue(untilMs))
        if (a.kind == SimAction::Kind::Send) out.append(Q(a.bytes));
    return out;
}

// Long enough for every answer the simulator delays by default.
inline constexpr std::int64_t kSettleMs = 60'000;

// The console's loader messages for one 268-byte firmware line.
inline QByteArray HeadMessage(const ByteString& line) {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    CalcCrc16(reinterpret_cast<const std::uint8_t*>(line.data()), 10, low, high);
    return "GA" + Q(line.substr(0, 10)) + char(low) + char(high);
}

inline QByteArray CheckMessage(const ByteString& line) {
    return "CR" + Q(line.substr(266, 2));
}

inline QByteArray DataMessage(const ByteString& line) {
    return "D" + Q(line.substr(10, 256));
}
