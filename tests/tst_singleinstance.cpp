// Without a server: one copy of the program at a time, a later copy bringing the first forward,
// and a copy that died leaving nothing in the way of the next.

#include "singleinstance.h"

#include <QtTest>

#include <cstdlib>

namespace {

const char *const dieHolding = "--die-holding";

// The name of this run's copies, so that no other run of these tests (or the program) counts.
QString copyName()
{
    return QStringLiteral("menuhall-repair-test-%1").arg(QCoreApplication::applicationPid());
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void aLaterCopyEndsAndTheFirstComesForward();
    void theNextCopyAfterTheFirstEndedIsFirst();
    void aCopyThatDiedLeavesNothingInTheWay();
    void aDeadCopysLockNamingThisProcessIsTakenOver();
};

void SingleInstanceTest::aLaterCopyEndsAndTheFirstComesForward()
{
    TSingleInstance first(copyName());
    QVERIFY(first.isFirst());
    QSignalSpy comeForward(&first, &TSingleInstance::anotherCopyStarted);

    for (int later = 1; later <= 2; ++later) {
        TSingleInstance laterCopy(copyName());
        QVERIFY(!laterCopy.isFirst());
        QTRY_COMPARE(comeForward.count(), later);
    }
}

void SingleInstanceTest::theNextCopyAfterTheFirstEndedIsFirst()
{
    { TSingleInstance first(copyName()); QVERIFY(first.isFirst()); }
    TSingleInstance next(copyName());
    QVERIFY(next.isFirst());
}

void SingleInstanceTest::aCopyThatDiedLeavesNothingInTheWay()
{
    QProcess dying;
    dying.start(QCoreApplication::applicationFilePath(), {dieHolding, copyName()});
    QVERIFY(dying.waitForFinished(10000));
    QCOMPARE(dying.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dying.exitCode(), 3); // it held the lock when it ended

    TSingleInstance next(copyName());
    QVERIFY(next.isFirst());
    QSignalSpy comeForward(&next, &TSingleInstance::anotherCopyStarted);
    TSingleInstance laterCopy(copyName());
    QVERIFY(!laterCopy.isFirst());
    QTRY_COMPARE(comeForward.count(), 1);
}

// Windows gives a new process the number of one that just ended: the lock of a copy that was
// ended at once (TerminateProcess) then names the next copy itself.
void SingleInstanceTest::aDeadCopysLockNamingThisProcessIsTakenOver()
{
    QFile lock(TSingleInstance::lockFilePath(copyName()));
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
               + QCoreApplication::applicationName().toUtf8() + '\n'
               + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    TSingleInstance next(copyName());
    QVERIFY(next.isFirst());
    TSingleInstance laterCopy(copyName());
    QVERIFY(!laterCopy.isFirst());
}

int main(int argc, char *argv[])
{
    // The dying copy: takes the lock and the socket, then ends without letting either go.
    if (argc == 3 && qstrcmp(argv[1], dieHolding) == 0) {
        QCoreApplication application(argc, argv);
        TSingleInstance copy(QString::fromLocal8Bit(argv[2]));
        std::_Exit(copy.isFirst() ? 3 : 4);
    }
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
