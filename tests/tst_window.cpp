// The main window as the user meets it, and the message box everything is told through.

#include "Unit1.h"
#include "application.h"
#include "formdriver.h"
#include "messagebox.h"
#include "testbed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlError>
#include <QTimer>
#include <QtTest>

namespace {

// Counts the paint events a widget gets.
class TPaintCounter : public QObject
{
public:
    explicit TPaintCounter(QWidget &widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

const QString duplicateHeaders =
    QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',1),(1,'A',3),(1,'B',2)");

} // namespace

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
    void answersWhileTheRunWaits();
    void closingDuringTheRemovalStopsBetweenSteps();
    void closingWhileTheRunWaitsForALock_data();
    void closingWhileTheRunWaitsForALock();
    void closingWhileTheServerDoesNotAnswer();
    void buttonTellsThatTheDatabaseIsAwaited_data();
    void buttonTellsThatTheDatabaseIsAwaited();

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

    // Each key starts one run; when it has ended the button has the focus again.
    QSignalSpy clicks(form.Button1, &QAbstractButton::clicked);
    QSignalSpy ended(&form, &TForm1::runEnded);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        clicks.clear();
        ended.clear();
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY2(clicks.count() == 1, qPrintable(QKeySequence(key).toString()));
        QVERIFY(ended.wait(60000));
        QCOMPARE(QApplication::focusWidget(), form.Button1);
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

// The run waits on another session's lock; the window paints, its timers fire, and a second
// press or key starts nothing. The run then ends as usual, once.
void WindowTest::answersWhileTheRunWaits()
{
    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',1),(1,'A',3),(1,'B',2)")));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // A transaction that has read the headers: adding their index waits for it.
    std::optional<TAppSession> holder;
    VERIFY_NOTHROW(holder.emplace(*bed, QStringLiteral("application")));
    QSqlQuery hold(holder->database());
    QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
    QVERIFY2(hold.exec(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a")),
             qPrintable(hold.lastError().text()));

    TPaintCounter painted(form);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &form, [&] {
        ++ticks;
        form.update();
    });
    timer.start(100);
    QSignalSpy ended(&form, &TForm1::runEnded);
    form.Button1->click();
    QVERIFY(form.isRunning());
    QVERIFY(!form.Button1->isEnabled());
    QCOMPARE(form.Button1->text(), QStringLiteral("正在校正…"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTest::keyClick(&form, Qt::Key_Return);
    QTest::keyClick(&form, Qt::Key_Space);
    QTest::qWait(2500);

    QVERIFY2(form.isRunning() && ended.isEmpty(), "the run should still wait on the lock");
    QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
    QVERIFY2(painted.paints >= 10, qPrintable(QString::number(painted.paints)));
    QVERIFY(messages.texts.isEmpty());

    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(ended.wait(60000));
    QTest::qWait(500);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(messages.texts, QStringList{QStringLiteral("矫正成功")});
    QVERIFY(form.Button1->isEnabled());
    QCOMPARE(form.Button1->text(), QStringLiteral("点击校正"));
}

// Closing the window during the removal stops it between two steps: every step committed so far
// stays, every recipe keeps its greatest weekday and its details, no transaction is left open,
// and the next press removes the rest.
void WindowTest::closingDuringTheRemovalStopsBetweenSteps()
{
    constexpr int recipes = 150000;
    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) SELECT 1, CONCAT('R', seq), w "
        "FROM %1 numbers, (SELECT 1 AS w UNION ALL SELECT 2) weekdays")
        .arg(TestBed::sequence(1, recipes))));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) SELECT 1, CONCAT('R', seq), '米饭' "
        "FROM %1 numbers").arg(TestBed::sequence(1, recipes))));
    const auto count = [this](const char *sql) {
        return bed->rows(QString::fromUtf8(sql)).first().toInt();
    };
    const char *keptGreatest = "SELECT COUNT(*) FROM food_cookbook_a WHERE weekday = 2";

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy ended(&form, &TForm1::runEnded);
    form.Button1->click();
    const QRegularExpression removing(QStringLiteral("^正在校正 ([1-9]|[1-9][0-9])%$"));
    QTRY_VERIFY_WITH_TIMEOUT(removing.match(form.Button1->text()).hasMatch() || !ended.isEmpty(),
                             120000);
    QVERIFY2(ended.isEmpty(), "the removal ended before the window could be closed");

    form.close();
    QVERIFY2(form.isVisible(), "the window stays until the run has stopped");
    QCOMPARE(form.Button1->text(), QStringLiteral("正在停止…"));
    QVERIFY(ended.wait(60000));
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(messages.texts, QStringList());

    const int left = count("SELECT COUNT(*) FROM food_cookbook_a WHERE weekday = 1");
    QVERIFY2(left > 0 && left < recipes, qPrintable(QString::number(left)));
    QCOMPARE(count(keptGreatest), recipes);
    QCOMPARE(count("SELECT COUNT(*) FROM food_cookbook_b"), recipes);
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN "
                 "information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id "
                 "WHERE p.USER = 'tarnwick'")),
             QStringList{QStringLiteral("0")});

    TForm1 again(messages, bed->toolSettings());
    again.show();
    QVERIFY(pressAndWaitForTheRun(again));
    QCOMPARE(messages.texts, QStringList{QStringLiteral("矫正成功")});
    QCOMPARE(count("SELECT COUNT(*) FROM food_cookbook_a WHERE weekday = 1"), 0);
    QCOMPARE(count(keptGreatest), recipes);
    QCOMPARE(count("SELECT COUNT(*) FROM food_cookbook_b"), recipes);
}

void WindowTest::closingWhileTheRunWaitsForALock_data()
{
    QTest::addColumn<QStringList>("before"); // what the run finds in place
    QTest::addColumn<QString>("held");       // what the application holds meanwhile
    QTest::addColumn<int>("within");         // milliseconds from the close to the window gone

    // A statement in the server's lock wait ends with it, within the session's one second.
    QTest::newRow("an index waits for a transaction that read the headers")
        << QStringList() << QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a") << 1500;
    QTest::newRow("the removal passes over a recipe the application holds")
        << QStringList{"ALTER TABLE food_cookbook_a ADD INDEX menuhall_repair_sid_bh (sid, BH, weekday)",
                       "ALTER TABLE food_cookbook_b ADD INDEX menuhall_repair_sid_bh (sid, bh)",
                       "ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)"}
        << QStringLiteral("SELECT id FROM food_cookbook_a WHERE BH = 'A' FOR UPDATE") << 1000;
}

// A close while the run waits for another session's lock, in the server or between two tries,
// takes the window away as soon as the wait in the server ends, and at once between tries; it
// leaves nothing half done: no transaction of the tool's, every recipe with its greatest weekday.
void WindowTest::closingWhileTheRunWaitsForALock()
{
    QFETCH(QStringList, before);
    QFETCH(QString, held);
    QFETCH(int, within);

    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',1),(1,'A',3),(1,'B',2)")));
    for (const QString &statement : before)
        VERIFY_NOTHROW(bed->exec(statement));
    std::optional<TAppSession> holder;
    VERIFY_NOTHROW(holder.emplace(*bed, QStringLiteral("application")));
    QSqlQuery hold(holder->database());
    QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
    QVERIFY2(hold.exec(held), qPrintable(hold.lastError().text()));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy ended(&form, &TForm1::runEnded);
    form.Button1->click();
    // Well into the waits: a lock wait and a pause, or the removal's passes over the recipe.
    QTest::qWait(1700);
    QVERIFY2(ended.isEmpty(), "the run should still wait on the lock");

    QElapsedTimer clock;
    clock.start();
    form.close();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took <= within, qPrintable(QStringLiteral("the window went after %1 ms").arg(took)));
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN "
                 "information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id "
                 "WHERE p.USER = 'tarnwick'")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT BH, MAX(weekday) FROM food_cookbook_a GROUP BY BH ORDER BY BH")),
             (QStringList{"A|3", "B|2"}));
}

// The server stops answering in the middle of a run (SIGSTOP, as a server stalled on a full disk),
// and the user closes the window: it goes within seconds, and so does the window's thread. Once
// the server goes on, nothing is half done and a new press repairs the rest.
void WindowTest::closingWhileTheServerDoesNotAnswer()
{
    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(duplicateHeaders));
    TRecordingMessageBox messages;
    auto form = std::make_unique<TForm1>(messages, bed->toolSettings());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QSignalSpy ended(form.get(), &TForm1::runEnded);
    form->Button1->click();
    std::optional<TServerPause> paused;
    VERIFY_NOTHROW(paused.emplace(*bed));
    QTest::qWait(500);
    QVERIFY2(ended.isEmpty(), "the run should wait for the paused server");

    QElapsedTimer clock;
    clock.start();
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    form.reset();
    const qint64 took = clock.elapsed();
    QVERIFY2(took <= 5000, qPrintable(QStringLiteral("the window and its thread went after %1 ms")
                                          .arg(took)));
    QCOMPARE(messages.texts, QStringList());

    paused->resume();
    TForm1 again(messages, bed->toolSettings());
    again.show();
    QVERIFY(pressAndWaitForTheRun(again));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts.first().startsWith(QStringLiteral("矫正成功")),
             qPrintable(messages.texts.first()));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT BH, weekday FROM food_cookbook_a ORDER BY BH")),
             (QStringList{"A|3", "B|2"}));
    QCOMPARE(bed->menuhallTriggers().size(), 2);
}

void WindowTest::buttonTellsThatTheDatabaseIsAwaited_data()
{
    QTest::addColumn<bool>("beforeThePress");
    // The press's first word to the server is the check that the session is still there.
    QTest::newRow("stopped before the press") << true;
    QTest::newRow("stopped during the run") << false;
}

// A statement that has had no answer for ten seconds shows on the button, and the run goes on
// once the server answers again.
void WindowTest::buttonTellsThatTheDatabaseIsAwaited()
{
    QFETCH(bool, beforeThePress);
    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(duplicateHeaders));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy ended(&form, &TForm1::runEnded);
    std::optional<TServerPause> paused;
    if (beforeThePress)
        VERIFY_NOTHROW(paused.emplace(*bed));
    form.Button1->click();
    if (!beforeThePress)
        VERIFY_NOTHROW(paused.emplace(*bed));
    QElapsedTimer clock;
    clock.start();

    const QString waiting = QStringLiteral("正在等待数据库…");
    QTRY_COMPARE_WITH_TIMEOUT(form.Button1->text(), waiting, 15000);
    QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!form.Button1->isEnabled());

    paused->resume();
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || form.Button1->text() != waiting, 5000);
    if (ended.isEmpty())
        QVERIFY(ended.wait(60000));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts.first().startsWith(QStringLiteral("矫正成功")),
             qPrintable(messages.texts.first()));
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
