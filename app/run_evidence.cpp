#include "run_evidence.h"

#include "byte_trace.h"
#include "mainwindow.h"
#include "run_description.h"
#include "session_log.h"

#include <QDir>

bool StartTraceForRun(const TraceChoice& choice, const QString& folder, const QDateTime& start,
                      bool sessionFileOn, QString* error, QString* warning, RunTraceLimits limits) {
    if (!choice.namedFile.isEmpty()) {
        if (!StartByteTrace(choice.namedFile, error)) return false;
    } else if (!choice.ownOff && sessionFileOn) {
        if (!StartRunTrace(folder, start, warning, limits)) return true;
    }
    if (sessionFileOn && ByteTraceOn()) TraceNameSessionFile(QDir(folder).filePath(SessionLog::FileNameFor(start)));
    return true;
}

bool StartRunSessionFile(TForm1& form, const QString& folder, const QDateTime& start) {
    if (!form.MemoLog->StartSessionFile(folder, LogPane::kCapWithSessionFile, {}, start)) return false;
    form.RecordProgramStart(ByteTraceFile());
    return true;
}

void DescribeRunInTrace(const QStringList& arguments) {
    TraceRunDescription(arguments);
}

void EndRunEvidence(TForm1& form, const QString& signalName) {
    form.CloseLinesForEnd();
    form.MemoLog->Record(SessionRecordKind::Program, RunEndedWords(signalName));
    form.MemoLog->StopSessionFile();
    TraceRunEnded(signalName);
    StopByteTrace();
}
