// Progress of the loadings. On a terminal: one bar per port, redrawn in
// place (blocks K/N, per cent, elapsed, time left). Otherwise (a pipe, a
// log file): a plain line per port at every 10 %.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class FlashProgress {
public:
    FlashProgress(const QStringList& ports, bool terminal);

    // Port i has k of n blocks confirmed after `seconds`.
    void Update(int i, int k, int n, double seconds);

    // One bar line (for tests of the layout as well).
    static QString BarLine(const QString& port, int width, int k, int n, double seconds);
    // The plain line: "PORT: P% (K/N)".
    static QString PlainLine(const QString& port, int k, int n);

private:
    void redraw();

    struct Row {
        int k = 0;
        int n = 0;
        double seconds = 0;
        int lastTenth = 0;
    };
    QStringList ports_;
    bool terminal_;
    int portWidth_ = 0;
    std::vector<Row> rows_;
    bool drawn_ = false;
};
