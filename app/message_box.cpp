/*
 * Shows a modal box with no icon over the active window and waits for OK.
 */
#include "message_box.h"

#include "console_texts.h"

#include <QApplication>
#include <QMessageBox>

void ShowMessageBox(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, kMessageBoxTitle, text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // An empty detail adds no text below.
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.exec();
}
