// The log pane's keeper: appends the lines the window logs, copies each into
// the session file when that is on (beside the records that only the file
// holds), keeps the pane to its newest lines then,
// and adds "Сохранить журнал…" to the pane's context menu.
#pragma once

#include "session_log.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QMenu;
class QPlainTextEdit;

class LogPane : public QObject {
    Q_OBJECT
public:
    // With the session file holding every line, the pane keeps this many of
    // the newest: a controller that floods reports would otherwise grow the
    // window without end. A pane line costs some 600 bytes resident (the text
    // document's block, its layout and the text); 50,000 of them keep a
    // million-line flood well under 120 MB, and are still more than an
    // operator scrolls back through.
    static constexpr int kCapWithSessionFile = 50'000;

    // chooseSaveFile asks where to save (empty: cancelled); message shows a
    // box with one OK button.
    LogPane(QPlainTextEdit* pane, std::function<QString()> chooseSaveFile,
            std::function<void(const QString& text, const QString& detail)> message,
            QObject* parent = nullptr);

    // Starts this run's session file in folder and caps the pane at paneCap
    // lines. When the file cannot be opened (or folder is empty: the user
    // has no home), one pane line says so and why, and false is returned. The
    // cap holds whenever the file takes no lines (it could not start, or
    // failed later): the lines it drops then are in no file, and the pane's
    // first line counts them.
    bool StartSessionFile(const QString& folder, int paneCap = kCapWithSessionFile,
                          SessionLogLimits limits = {},
                          const QDateTime& start = QDateTime::currentDateTime());
    const SessionLog& Session() const { return session_; }
    // Closes the session file (the run's end); the pane goes on.
    void StopSessionFile() { session_.Stop(); }
    // Lines in the pane beyond which the oldest go; 0: no cap.
    int Cap() const { return cap_; }

    // A pane line, copied into the session file as a record of kind. An
    // empty line is none (a report the log has no line for): nothing happens.
    void Append(const QString& line, SessionRecordKind kind = SessionRecordKind::Pane);
    // A record for the session file alone (nothing in the pane); nothing
    // while the file is off.
    void Record(SessionRecordKind kind, const QString& text);

    // The pane's stock context menu with "Сохранить журнал…" added.
    QMenu* CreateContextMenu(const QPoint& pos);
    // Asks for a file and writes the pane's text to it as UTF-8.
    void SaveToFile();

private:
    void sessionFileOff(const QString& reason);
    void dropOldestLines();

    QPlainTextEdit* pane_;
    std::function<QString()> chooseSaveFile_;
    std::function<void(const QString&, const QString&)> message_;
    SessionLog session_;
    int cap_ = 0;
    qint64 paneOnly_ = 0; // the pane's newest lines that are in no file
    qint64 lost_ = 0;     // lines the cap dropped that were in no file
};
