// The program's application shows an exception that leaves an event handler
// in a message box and goes on; this one records the text instead.
#pragma once

#include <QApplication>
#include <QStringList>

#include <stdexcept>

class ErrorDisplayApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            shown << QString::fromUtf8(e.what());
            return true;
        }
    }
    QStringList shown;
};

inline ErrorDisplayApp* app() { return static_cast<ErrorDisplayApp*>(qApp); }
