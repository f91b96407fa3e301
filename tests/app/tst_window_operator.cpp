// The window as an operator meets it: the keyboard leaves the log pane, and
// Qt's own texts (file dialog, box buttons, context menu) are Russian whatever
// the system's locale; the window shows the program's icon.
#include "application.h"
#include "mainwindow.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

QString withoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

} // namespace

class WindowOperatorTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.systemPorts = [] { return QStringList(); };
        form = new TForm1(d);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }
    void cleanup() { delete form; }

    void logPaneHasTheFirstFocus() { QCOMPARE(QApplication::focusWidget(), form->Memo1); }

    void tabAndShiftTabLeaveTheLogPane() {
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Button1); // next in the tab order

        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now != nullptr);
        QVERIFY2(now != form->Memo1 && !form->Memo1->isAncestorOf(now),
                 qPrintable(now->objectName()));
        // Tab again from there comes back to the pane.
        QTest::keyClick(now, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Memo1);
        QVERIFY(!form->Memo1->toPlainText().contains(QLatin1Char('\t')));
    }

    void typingIntoTheLogPaneStillWorks() {
        form->AppendLog(QStringLiteral("Турникет присутствует :)"));
        form->Memo1->setFocus();
        form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->Memo1, QStringLiteral(" note"));
        QCOMPARE(form->LogLines(), QStringList{QStringLiteral("Турникет присутствует :) note")});
    }

    void fileDialogSpeaksRussian() {
        // Qt's own dialog (not the desktop's) shows Qt's texts.
        QFileDialog dialog(form);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        QCOMPARE(withoutMnemonic(box->button(QDialogButtonBox::Open)->text()), QStringLiteral("Открыть"));
        QCOMPARE(withoutMnemonic(box->button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Отмена"));
        QStringList labels;
        for (const QLabel* l : dialog.findChildren<QLabel*>()) labels << withoutMnemonic(l->text());
        QVERIFY2(!labels.contains(QStringLiteral("Look in:")), qPrintable(labels.join(u'|')));
        dialog.reject();
    }

    void messageBoxButtonsSpeakRussian() {
        // Russian keeps "OK" as it is; "Cancel" shows that the box's buttons
        // are translated.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Проверка турникета"),
                        QStringLiteral("Не указаны файлы!!!"), QMessageBox::Ok | QMessageBox::Cancel,
                        form);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(withoutMnemonic(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Отмена"));
        QCOMPARE(withoutMnemonic(box.button(QMessageBox::Ok)->text()), QStringLiteral("OK"));
        box.close();
    }

    void windowShowsTheProgramsIcon() {
        const QIcon icon = form->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        // The frame's corner is transparent, its middle drawn.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
    }

    void logPaneContextMenuSpeaksRussian() {
        std::unique_ptr<QMenu> menu(form->Memo1->createStandardContextMenu());
        QStringList texts;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator()) texts << withoutMnemonic(a->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(texts.contains(QStringLiteral("Копировать")), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.contains(QStringLiteral("Copy")), qPrintable(texts.join(u'|')));
    }

private:
    TForm1* form = nullptr;
};

int main(int argc, char** argv) {
    // Whatever the locale says, Qt's texts are Russian.
    qputenv("LANG", "C");
    qputenv("LC_ALL", "C");
    TApplication app(argc, argv);
    app.InstallTranslationAndIcon(); // as the program does once its window is painted
    WindowOperatorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_operator.moc"
