#include "log_pane.h"

#include "console_texts.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

LogPane::LogPane(QPlainTextEdit* pane, std::function<QString()> chooseSaveFile,
                 std::function<void(const QString&, const QString&)> message, QObject* parent)
    : QObject(parent), pane_(pane), chooseSaveFile_(std::move(chooseSaveFile)),
      message_(std::move(message)) {
    pane_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = CreateContextMenu(pos);
        menu->exec(pane_->viewport()->mapToGlobal(pos));
        delete menu;
    });
}

bool LogPane::StartSessionFile(const QString& folder, int paneCap, SessionLogLimits limits,
                               const QDateTime& start) {
    QString reason;
    if (!session_.Start(folder, start, &reason, limits)) {
        sessionFileOff(reason);
        return false;
    }
    cap_ = std::max(0, paneCap);
    return true;
}

void LogPane::Append(const QString& line, SessionRecordKind kind) {
    if (session_.IsOn()) {
        if (const auto failure = session_.Write(kind, line)) {
            pane_->appendPlainText(line);
            sessionFileOff(*failure);
            return;
        }
    }
    dropOldestLines();
    pane_->appendPlainText(line);
}

void LogPane::Record(SessionRecordKind kind, const QString& text) {
    if (!session_.IsOn()) return;
    if (const auto failure = session_.Write(kind, text)) sessionFileOff(*failure);
}

void LogPane::sessionFileOff(const QString& reason) {
    // Without the file the pane is the only record again: it keeps every
    // line. Not so when the file stopped at its bound: that is a flood, and
    // the pane keeps its cap, or the flood would take the memory the file's
    // bound and the cap are there to keep; the file holds the flood's start,
    // the pane its newest lines.
    if (!session_.ReachedBound()) cap_ = 0;
    pane_->appendPlainText(kSessionFileOff.arg(reason));
}

// Makes room for one more line. Lines go in batches of a hundredth of the
// cap, so that a flood at the cap costs one removal and one file line per
// batch, not per line.
void LogPane::dropOldestLines() {
    QTextDocument* doc = pane_->document();
    if (cap_ <= 0 || doc->isEmpty() || doc->blockCount() < cap_) return;
    const int count = doc->blockCount() - cap_ + std::max(1, cap_ / 100);
    if (count >= doc->blockCount()) {
        pane_->clear();
    } else {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
        cursor.removeSelectedText();
    }
    if (const auto failure =
            session_.Write(SessionRecordKind::Program, PaneLinesDroppedText(count)))
        sessionFileOff(*failure);
}

QMenu* LogPane::CreateContextMenu(const QPoint& pos) {
    QMenu* menu = pane_->createStandardContextMenu(pos);
    menu->addSeparator();
    QAction* save = menu->addAction(kSaveLogAction);
    save->setObjectName(QStringLiteral("SaveLogAction"));
    connect(save, &QAction::triggered, this, &LogPane::SaveToFile);
    return menu;
}

void LogPane::SaveToFile() {
    const QString path = chooseSaveFile_ ? chooseSaveFile_() : QString();
    if (path.isEmpty()) return;
    QString text = pane_->toPlainText();
    if (!text.isEmpty()) text += QLatin1Char('\n');
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (message_) message_(kCannotSaveLog, file.errorString());
    }
}
