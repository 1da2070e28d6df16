// The main window as the user meets it, and the message box everything is told through.

#include "Unit1.h"
#include "application.h"
#include "messagebox.h"
#include "testbed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void definition();
    void keyboard();
    void qtsOwnTextsAreChinese();
    void messageBox_data();
    void messageBox();

private:
    std::unique_ptr<TestBed> bed;
};

void WindowTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    QVERIFY(installQtChineseTranslations(*QCoreApplication::instance()));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    VERIFY_NOTHROW(bed->prepareForTool());
}

void WindowTest::definition()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("修复工具"));
    QCOMPARE(form.size(), QSize(280, 289));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.backgroundRole(), QPalette::Button);
    QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.font().pointSize(), 8);

    QCOMPARE(form.Button1->objectName(), QStringLiteral("Button1"));
    QCOMPARE(form.Button1->geometry(), QRect(88, 247, 89, 25));
    QCOMPARE(form.Button1->text(), QStringLiteral("点击校正"));

    QCOMPARE(form.Memo1->objectName(), QStringLiteral("Memo1"));
    QCOMPARE(form.Memo1->geometry(), QRect(16, 8, 241, 233));
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("1.食谱模板引入无法正常使用"));
    QVERIFY(!form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    // Centred on the screen, frame included.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("window centred at %1,%2")
                            .arg(form.frameGeometry().center().x())
                            .arg(form.frameGeometry().center().y())));

    // The test bed is up, so showing the window connected without a word to the user.
    QVERIFY(messages.texts.isEmpty());
}

// The button holds the focus when the window opens, so the keyboard alone starts a repair.
void WindowTest::keyboard()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), form.Button1);

    QSignalSpy clicks(form.Button1, &QAbstractButton::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        clicks.clear();
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY2(clicks.count() == 1, qPrintable(QKeySequence(key).toString()));
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Memo1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button1);
}

// Qt's own words in the window come from Qt's Chinese translation, not from English defaults.
void WindowTest::qtsOwnTextsAreChinese()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    const std::unique_ptr<QMenu> menu(form.Memo1->createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    for (const char *chinese : {"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}) {
        QVERIFY2(texts.filter(QString::fromUtf8(chinese)).size() == 1,
                 qPrintable(QString::fromUtf8(chinese) + " not in: " + texts.join(" / ")));
    }
}

void WindowTest::messageBox_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("icon");
    QTest::newRow("message") << false << int(QMessageBox::NoIcon);
    QTest::newRow("error") << true << int(QMessageBox::Critical);
}

// The real box: caption, one OK button, icon, modal, centred; the normal cursor while it is open
// even in the middle of work that shows the wait cursor.
void WindowTest::messageBox()
{
    QFETCH(bool, error);
    QFETCH(int, icon);

    QMessageBox *seen = nullptr;
    QString title, text;
    int seenIcon = -1;
    int buttons = 0;
    QString buttonText;
    int width = 0, captionWidth = 0;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::CursorShape cursorWhileOpen = Qt::BlankCursor;
    QPoint centre;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        title = seen->windowTitle();
        text = seen->text();
        seenIcon = seen->icon();
        buttons = seen->buttons().size();
        buttonText = seen->button(QMessageBox::Ok)->text();
        width = seen->width();
        captionWidth = seen->fontMetrics().horizontalAdvance(seen->windowTitle());
        modality = seen->windowModality();
        cursorWhileOpen = QGuiApplication::overrideCursor()->shape();
        centre = seen->frameGeometry().center();
        seen->button(QMessageBox::Ok)->click();
    });

    TQtMessageBox box;
    {
        TWaitCursor busy;
        if (error)
            box.showError(QStringLiteral("出错了"));
        else
            box.show(QStringLiteral("矫正成功"));
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("数据修复工具"));
    QCOMPARE(text, error ? QStringLiteral("出错了") : QStringLiteral("矫正成功"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(buttons, 1);
    QCOMPARE(buttonText, QStringLiteral("确定"));
    QVERIFY2(width > captionWidth, "the caption must fit, not be cut to an ellipsis");
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(cursorWhileOpen, Qt::ArrowCursor);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centred at %1,%2").arg(centre.x()).arg(centre.y())));
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
