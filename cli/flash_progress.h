// Progress of the loadings. As bars on a terminal: one line per port, redrawn
// in place, never wider than the terminal (its width is read again when it is
// resized), with the port's state in words. As plain lines (a pipe, a log
// file): "PORT: P% (K/N)" per port at every 10 %. Or none at all.
#pragma once

#include "command_line.h"
#include "progress_line.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

enum class ProgressStyle { None, Bars, Plain };

// Where the progress is written: stdout, or stderr when stdout carries JSON.
enum class ProgressStream { Out, Err };

// What a run shows: -q shows none, --progress never none; bars where the
// progress's stream is a terminal; elsewhere plain lines, unless it is JSON's
// run on auto (stdout carries the JSON, and stderr is no terminal).
ProgressStyle ChooseProgressStyle(ProgressMode mode, bool quiet, bool json, bool streamIsTerminal);

class FlashProgress : public QObject {
    Q_OBJECT
public:
    // width: the terminal's columns for bars (0: unknown, 80 is taken).
    FlashProgress(const QStringList& ports, ProgressStyle style, ProgressStream stream, int width = 0,
                  QObject* parent = nullptr);

    // Port i stands at `row`. Bars are redrawn at once when a stage changes,
    // otherwise at most ten times a second.
    void Update(int i, const PortProgress& row);
    // The terminal is now `width` columns wide: the bars are drawn anew.
    void SetWidth(int width);
    // A line of its own (-v) printed above the bars on stderr, the bars drawn
    // again below it.
    void Above(const QString& line);
    // Draws what is still pending; the bars stay on the screen.
    void Flush();

    // A loading's bar line with every column, the name padded to nameColumns.
    static QString BarLine(const QString& port, int nameColumns, int k, int n, double seconds);
    // The plain line: "PORT: P% (K/N)".
    static QString PlainLine(const QString& port, int k, int n);

private:
    void redraw();
    void write(const QString& text);
    QString erase() const;

    struct Row {
        PortProgress now;
        int lastTenth = 0;
    };
    QStringList ports_;
    ProgressStyle style_;
    ProgressStream stream_;
    int width_;
    int nameColumns_ = 0;
    std::vector<Row> rows_;
    int drawnLines_ = 0;
    bool dirty_ = false;
    QElapsedTimer sinceDraw_;
    QTimer pending_;
};
