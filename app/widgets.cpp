/*
 * Paints three custom widgets and fills an editable port chooser. WrapButton lets the style draw
 * the button, then draws the caption word-wrapped itself. The label elides its text in the middle,
 * and ShapeBand draws an outlined rectangle. PortComboBox lists COM1 to COM12 and adds the
 * system's other ports each time its popup opens.
 */
#include "widgets.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    // Cleared so the style draws the button alone, not a second caption on one line.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                             QPalette::ButtonText));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    p.drawText(area, int(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

void ShapeBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(outline);
    p.setBrush(fill);
    // Shrunk by one pixel so the pen's right and bottom edges stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {
QStringList fixedPortNames() {
    QStringList names;
    for (int i = 1; i <= 12; ++i) names << QStringLiteral("COM%1").arg(i);
    return names;
}
} // namespace

PortComboBox::PortComboBox(std::function<QStringList()> systemPorts, QWidget* parent)
    : QComboBox(parent), systemPorts_(std::move(systemPorts)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setNames(fixedPortNames());
}

void PortComboBox::refreshPorts() {
    QStringList names = fixedPortNames();
    if (systemPorts_)
        for (const QString& p : systemPorts_())
            if (!names.contains(p)) names << p;
    setNames(names);
}

void PortComboBox::setNames(const QStringList& names) {
    // The typed text outlives the rebuild. Signals are blocked so that clearing and refilling
    // announce no change.
    const QString typed = currentText();
    const QSignalBlocker block(this);
    clear();
    addItems(names);
    setEditText(typed.isEmpty() ? names.first() : typed);
}

void PortComboBox::showPopup() {
    refreshPorts();
    QComboBox::showPopup();
}
