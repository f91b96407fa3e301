/*
 * Renders the built-in SVG onto transparent square pixmaps of eight sizes, 16 to 256 pixels,
 * gathered into one icon; an unreadable resource gives a null icon.
 */
#include "console_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon ConsoleIcon() {
    QSvgRenderer renderer(QStringLiteral(":/turnstile-console.svg"));
    if (!renderer.isValid()) return {};
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
