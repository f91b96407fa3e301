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
    // The cap holds whether the file takes lines or not: without it a flood
    // would take the memory the cap is there to keep. What the cap drops
    // while the file takes no lines is counted in the pane.
    cap_ = std::max(0, paneCap);
    if (folder.isEmpty()) {
        pane_->appendPlainText(kNoStateFolder);
        ++paneOnly_;
        return false;
    }
    QString reason;
    if (!session_.Start(folder, start, &reason, limits)) {
        sessionFileOff(reason);
        return false;
    }
    return true;
}

void LogPane::Append(const QString& line, SessionRecordKind kind) {
    if (line.isEmpty()) return;
    if (session_.IsOn()) {
        if (const auto failure = session_.Write(kind, line)) {
            pane_->appendPlainText(line);
            ++paneOnly_;
            sessionFileOff(*failure);
            return;
        }
    }
    dropOldestLines();
    pane_->appendPlainText(line);
    if (!session_.IsOn()) ++paneOnly_;
}

void LogPane::Record(SessionRecordKind kind, const QString& text) {
    if (!session_.IsOn()) return;
    if (const auto failure = session_.Write(kind, text)) sessionFileOff(*failure);
}

void LogPane::sessionFileOff(const QString& reason) {
    pane_->appendPlainText(kSessionFileOff.arg(reason));
    ++paneOnly_;
}

// Makes room for one more line. Lines go in batches of a hundredth of the
// cap, so that a flood at the cap costs one removal and one file line per
// batch, not per line. Dropped lines that are in no file (the file took no
// lines when they came) are counted in the pane's first line, which stays.
void LogPane::dropOldestLines() {
    QTextDocument* doc = pane_->document();
    if (cap_ <= 0 || doc->isEmpty() || doc->blockCount() < cap_) return;
    const bool noted = doc->firstBlock().text().startsWith(kPaneLinesLostPrefix);
    const int first = noted ? 1 : 0;
    const int lines = doc->blockCount() - first;
    const int count = std::min(lines, doc->blockCount() - cap_ + std::max(1, cap_ / 100));
    if (count <= 0) return;
    if (count >= doc->blockCount()) {
        pane_->clear();
    } else {
        QTextCursor cursor(doc);
        if (first + count >= doc->blockCount()) {
            cursor.setPosition(doc->firstBlock().position() + doc->firstBlock().length() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(doc->findBlockByNumber(first).position());
            cursor.setPosition(doc->findBlockByNumber(first + count).position(), QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
    // The pane's newest paneOnly_ lines are in no file; the older ones are.
    paneOnly_ = std::min<qint64>(paneOnly_, lines);
    const qint64 lost = std::max<qint64>(0, count - (lines - paneOnly_));
    paneOnly_ -= lost;
    if (session_.IsOn()) {
        if (const auto failure = session_.Write(SessionRecordKind::Program, PaneLinesDroppedText(count)))
            sessionFileOff(*failure);
    }
    if (lost == 0) return;
    lost_ += lost;
    QTextCursor top(doc);
    if (noted && doc->firstBlock().text().startsWith(kPaneLinesLostPrefix)) {
        top.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        top.insertText(PaneLinesLostText(lost_));
    } else if (doc->isEmpty()) {
        top.insertText(PaneLinesLostText(lost_));
    } else {
        top.insertText(PaneLinesLostText(lost_));
        top.insertBlock();
    }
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
