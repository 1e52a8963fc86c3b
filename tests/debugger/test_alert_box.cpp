// The "ERROR" alert as a message box: the title, the engine's message as
// plain text, one button "Ok"; showAlert returns when it is pressed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "debugger/zphMessageBoxAlertSink.h"

TEST(AlertBox, ShowsTheMessageAsPlainTextWithOneOkButton) {
    const zphAlert alert{"ERROR", "[string \"x<b>1</b>\"]:1: '=' expected near '<eof>'", "Ok"};
    auto box = zphMessageBoxAlertSink::makeBox(alert, nullptr);
    EXPECT_EQ(box->windowTitle(), "ERROR");
    EXPECT_EQ(box->text().toStdString(), alert.message);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "Ok");

    zphMessageBoxAlertSink sink;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *open = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(open);
        shown = open->windowTitle() + "|" + open->text() + "|" + open->buttons().value(0)->text();
        open->buttons()[0]->click();
    });
    sink.showAlert(alert);
    EXPECT_EQ(shown.toStdString(), "ERROR|" + alert.message + "|Ok");
}
