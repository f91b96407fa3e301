/*
 * Starts and ends the evidence a run leaves: the byte trace before the window, then the session
 * file, whose first records name the trace. At the end the window's lines close before the last
 * records, and both files shut. A handler tells the pane of an early trace stop.
 */
#include "run_evidence.h"

#include "byte_trace.h"
#include "console_texts.h"
#include "mainwindow.h"
#include "run_description.h"
#include "session_log.h"

#include <QDir>
#include <QPointer>

bool StartTraceForRun(const TraceChoice& choice, const QString& folder, const QDateTime& start,
                      bool sessionFileOn, QString* error, QString* warning, RunTraceLimits limits) {
    // A named trace comes first, and a failure to start it is the only false return; the run's own
    // trace only warns.
    if (!choice.namedFile.isEmpty()) {
        if (!StartByteTrace(choice.namedFile, error)) return false;
    } else if (!choice.ownOff && sessionFileOn && !folder.isEmpty()) {
        StartRunTrace(folder, start, warning, limits);
    }
    return true;
}

bool StartRunSessionFile(TForm1& form, const QString& folder, const QDateTime& start) {
    if (!form.MemoLog->StartSessionFile(folder, LogPane::kCapWithSessionFile, {}, start)) return false;
    // The file's own name: another window of the same millisecond may have
    // made it take a suffix.
    if (ByteTraceOn()) TraceNameSessionFile(form.MemoLog->Session().FilePath());
    form.RecordProgramStart(ByteTraceFile());
    return true;
}

void ShowTraceStopInPane(TForm1& form) {
    // The pointer turns null when the window is destroyed, so a stop reported later writes
    // nowhere.
    QPointer<TForm1> window(&form);
    SetByteTraceStopHandler([window](const QString& reason) {
        if (window) window->AppendLog(kByteTraceStopped.arg(reason));
    });
}

void DescribeRunInTrace(const QStringList& arguments) {
    TraceRunDescription(arguments);
}

void EndRunEvidence(TForm1& form, const QString& signalName) {
    // Done first, so that whatever closing the lines records comes before the end record.
    form.CloseLinesForEnd();
    form.MemoLog->Record(SessionRecordKind::Program, RunEndedWords(signalName));
    form.MemoLog->StopSessionFile();
    TraceRunEnded(signalName);
    StopByteTrace();
}
