// Small widgets the console's layout needs beyond the stock ones.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <functional>

// A push button whose caption wraps onto two lines when it does not fit;
// text() stays the caption as given.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The filled band across the top of the window.
class ShapeBand : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    QColor fill{166, 202, 240};
    QColor outline{0, 128, 0};

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that shows a text longer than its width shortened in the middle
// ("Загружен ключ /home/…/site.key"); text() stays the whole text.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The port chooser: a fixed list followed by the system's serial ports, read
// each time the list is opened. The typed text is kept as it is. It starts
// with the fixed list alone: listing the system's ports reads hundreds of
// files, and the window has that done once it is on the screen.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    PortComboBox(std::function<QStringList()> systemPorts, QWidget* parent);
    // Reads the system's ports and sets the list to the fixed one and them.
    void refreshPorts();
    void showPopup() override;

private:
    void setNames(const QStringList& names);

    std::function<QStringList()> systemPorts_;
};
