// The variables a site's policy sets to switch the run's evidence off: the
// session file's and the window's own trace, read by one rule.
#include "byte_trace.h"
#include "session_log.h"

#include <QTest>

namespace {
// Pairs a variable's name with the function that reads it, so one table of values tests both
// switches by the same rule.
struct Switch {
    const char* variable;
    bool (*switchedOff)();
};
const Switch kSessionFile{kNoSessionLogVariable, SessionLogSwitchedOffByEnvironment};
const Switch kTrace{kNoTraceVariable, TraceSwitchedOffByEnvironment};
} // namespace

// Registering the pointer type lets QFETCH carry which switch a row tests.
Q_DECLARE_METATYPE(const Switch*)

class EvidenceSwitchesTest : public QObject {
    Q_OBJECT

private slots:
    void switchedOffByTheEnvironment_data() {
        QTest::addColumn<const Switch*>("which");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("off");
        // Only "1" and "yes" switch the evidence off; unset, "0", "no" and an empty value leave it
        // on.
        const struct {
            const char* name;
            QByteArray value;
            bool off;
        } values[] = {
            {"unset", QByteArray(), false}, {"1", "1", true},   {"yes", "yes", true},
            {"0", "0", false},              {"no", "no", false}, {"empty", "", false},
        };
        // Two switches by six values give twelve rows, each named like "VARIABLE=yes".
        for (const Switch* which : {&kSessionFile, &kTrace})
            for (const auto& v : values)
                QTest::addRow("%s=%s", which->variable, v.name) << which << v.value << v.off;
    }
    void switchedOffByTheEnvironment() {
        QFETCH(const Switch*, which);
        QFETCH(QByteArray, value);
        QFETCH(bool, off);
        // A null QByteArray marks the unset row, while the empty row sets the variable with no
        // text.
        if (value.isNull()) qunsetenv(which->variable);
        else qputenv(which->variable, value);
        QCOMPARE(which->switchedOff(), off);
        // Unsetting afterwards keeps one row's value from reaching later rows.
        qunsetenv(which->variable);
    }
};

QTEST_GUILESS_MAIN(EvidenceSwitchesTest)
#include "tst_evidence_switches.moc"
