// The application object. An exception that escapes a handler ends up in the
// default error display: a modal box with the exception's message, after which
// the program goes on.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Qt's own texts in Russian and the program's icon on every window. Not
    // part of the constructor: the program does this once its window has been
    // painted, since the first look needs neither.
    void InstallTranslationAndIcon();

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the exception's message; replaceable so tests can record it.
    std::function<void(const QString& message)> ShowException;
    void HandleException(std::exception_ptr error);
};

// Qt's own texts (file dialogs, context menus, box buttons) in Russian, from
// Qt's qtbase_ru catalogue, whatever the system's locale. False when the
// catalogue is not installed: those texts stay in English.
bool InstallQtTranslation(QCoreApplication& app);

// Text of an exception for the operator.
QString ExceptionText(std::exception_ptr error);
