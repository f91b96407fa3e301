// The "LOADER" strip: "Выбрать" picks the image file, "Прошить" hands it to the
// loader session, which borrows the line from the link for the boot-loader
// dialogue and gives it back when the controller falls silent. Here the
// session's reports become log lines, the label's colour and the buttons' state.
#include "mainwindow.h"
#include "open_failure_reason.h"
#include "widgets.h"

#include <QPalette>

QList<QWidget*> TForm1::loaderLockedSet() const {
    return {Button3,  Button4,  Button5,  Button6,  Button7,  Button8,  Button9,
            Button10, Button11, Button12, Button13, Button17, Button19, Button20};
}

void TForm1::bindLoader() {
    Loader->HandleException = [this](std::exception_ptr e) { dialogs_.handleException(e); };
    connect(Loader, &LoaderSession::logLine, this, &TForm1::AppendLog);
    connect(Loader, &LoaderSession::labelColourChanged, this, &TForm1::setLoaderLabelColour);
    connect(Loader, &LoaderSession::flashButtonEnabled, Button16, &QWidget::setEnabled);
    connect(Loader, &LoaderSession::controlsLocked, this, &TForm1::lockForLoading);
}

void TForm1::setLoaderLabelColour(LabelColour colour) {
    const LabelRgb rgb = RgbOf(colour);
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, QColor(rgb.red, rgb.green, rgb.blue));
    Label1->setPalette(p);
}

void TForm1::lockForLoading(bool locked) {
    for (QWidget* w : loaderLockedSet()) w->setEnabled(!locked);
    ClosPortBut->setVisible(!locked);
    if (!locked) {
        // The end of a session leaves the connected look, even when the link
        // does not reopen.
        Button2->setVisible(false);
        ComboBox1->setVisible(false);
    }
}

void TForm1::takeLineBack(const QString& name) {
    try {
        if (Turniket1->Port() != name) Turniket1->SetPort(name);
        Turniket1->Open();
    } catch (const EComPort& e) {
        showMessage(QStringLiteral("!!!"), OpenFailureReason(e, name));
    } catch (const std::exception& e) {
        showMessage(QStringLiteral("!!!"), QString::fromUtf8(e.what()));
    }
}

void TForm1::Button15Click(QObject*) {
    const QString path = dialogs_.chooseFirmwareFile ? dialogs_.chooseFirmwareFile() : QString();
    if (!path.isEmpty()) Edit2->setText(path);
}

void TForm1::Button16Click(QObject*) {
    const ImageReadResult result = Loader->Flash(Edit2->text(), ComboBox1->currentText());
    if (result != ImageReadResult::Ok) showMessage(QString::fromUtf8(ImageReadMessage(result)));
}

void TForm1::ComPort1RxChar(TCustomComPort* Sender, int Count) {
    Loader->ComPort1RxChar(Sender, Count);
}

void TForm1::Timer2Timer(QObject*) { Loader->Timer2Timer(); }

void TForm1::Timer1Timer(QObject*) { Loader->Timer1Timer(); }
