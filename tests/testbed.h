#pragma once

#include "connectstep.h"
#include "messagebox.h"

#include <QSqlDatabase>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

// The tests' view of the throwaway server that testbed.sh runs: an administrator connection over
// the server's own socket (so it can only ever reach that server), the tool's password, and
// stopping and starting the server. Every failure throws with the server's text.
class TestBed
{
public:
    TestBed();
    ~TestBed();

    // Fails unless 127.0.0.1 at the test bed's port is this test bed's server, and hands the
    // tool its password through the environment.
    void prepareForTool();
    QString toolPassword() const { return m_toolPassword; }
    int port() const { return m_port; }
    // Whether the server is Oracle MySQL; MariaDB otherwise.
    bool isMySql() const { return m_mySql; }
    // What the server can do, tried on it once: an index on an expression; an index on an
    // invisible generated column.
    bool indexesExpressions();
    bool indexesInvisibleColumns();
    // CREATE OR REPLACE TRIGGER.
    bool replacesTriggersInOneStatement();
    bool knowsCollation(const QString &collation);
    bool hasVariable(const QString &variable);
    bool takesSqlMode(const QString &mode);
    // Whether the server words its errors in the language of this locale, not in English.
    bool writesMessagesIn(const QString &locale);
    bool logsBinary();
    // The tool's own settings, password from the environment included, pointed at this server.
    TConnectionSettings toolSettings() const;

    // Recreates menuhall with nothing but the four tables, empty.
    void resetMenuhall();
    // Gives the tool's account back all rights on menuhall and no others.
    void resetToolRights();
    void exec(const QString &sql);
    // Runs a client program of this machine's MariaDB (mariadb, mariadb-dump) as the
    // administrator over the server's socket, with input on its standard input, and returns what
    // it printed; the password goes through the environment, never the command line.
    QByteArray runClient(const QString &program, const QStringList &arguments,
                         const QByteArray &input = {});
    // The command-line client of the server's own kind, as a school's technician has it beside
    // the server: MySQL's mysql from the server's tree, or MariaDB's mariadb.
    QString ownClient() const;
    // Every row of a query, each row's values joined with '|' (NULL as "NULL").
    QStringList rows(const QString &sql);
    QStringList menuhallTriggers();
    // The numbers first..last as a derived table with the column seq (MariaDB's seq_1_to_9 on any
    // server), to be named after it: "FROM " + sequence(1, 9) + " numbers".
    static QString sequence(qint64 first, qint64 last);

    void stopServer();
    void startServer();
    // Stops the server's process where it stands (SIGSTOP), as a server stalled on a full disk:
    // connections are taken and nothing is answered; resumeServer() lets it go on.
    void pauseServer();
    void resumeServer();
    // Restarts the server with these options added to its command line; none for the usual.
    void restartServer(const QString &serverOptions);
    // For a test's cleanup: the server running, with the usual options if a test changed them.
    void restoreUsualServer();

private:
    void runScript(const QString &action, const QString &serverOptions = {});
    QSqlDatabase admin();

    QString m_toolPassword;
    QString m_adminPassword;
    int m_port = 0;
    bool m_mySql = false;
    bool m_unusualOptions = false;
    // Whether a table with such a definition can be made, by definition.
    QHash<QString, bool> m_takes;
    bool takesTable(const QString &definition);
};

// The test bed's server paused for as long as this lives, or until resume().
class TServerPause
{
public:
    explicit TServerPause(TestBed &bed) : m_bed(bed) { m_bed.pauseServer(); }
    ~TServerPause() { resume(); }
    TServerPause(const TServerPause &) = delete;
    TServerPause &operator=(const TServerPause &) = delete;
    void resume()
    {
        if (std::exchange(m_paused, false))
            m_bed.resumeServer();
    }

private:
    TestBed &m_bed;
    bool m_paused = true;
};

// A session of the meal-planning application: the tool's account over TCP, which the application
// shares. Opened when made (throws with the server's text), closed and removed when it goes;
// usable in the thread that made it.
class TAppSession
{
public:
    TAppSession(const TestBed &bed, const QString &name);
    ~TAppSession();
    TAppSession(const TAppSession &) = delete;
    TAppSession &operator=(const TAppSession &) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    // The server's error number, 0 when the statement worked.
    int exec(const QString &sql);

private:
    QString m_name;
};

// Another program's session in a thread of its own, that holds locks while the tool runs beside
// it. The script runs in that thread with the session; it calls holding() once it holds what the
// test needs, and the constructor returns then (or when the script ends, or the session could
// not open). The first failure is kept; finish() waits for the script and tells it.
class TSessionThread
{
public:
    using TScript = std::function<void(TSessionThread &)>;
    TSessionThread(const TestBed &bed, const QString &name, TScript script);
    ~TSessionThread();
    TSessionThread(const TSessionThread &) = delete;
    TSessionThread &operator=(const TSessionThread &) = delete;

    // For the script: runs a statement; false once any statement or check has failed.
    bool run(const QString &sql);
    // The first value of a statement's first row as a number; -1 when the statement failed.
    int number(const QString &sql);
    void fail(const QString &why);
    void holding() { m_holding = true; }

    // For the test: what failed first, empty when nothing did, once the script has ended.
    QString finish();

private:
    std::atomic<bool> m_holding{false};
    QString m_failure;
    QSqlQuery *m_query = nullptr;
    std::thread m_thread;
};

// The detail's line of a run that removed headers: where their copy is.
inline const QString copyNoteStart = QStringLiteral("删除的记录另存在：");

// Records what the user would have been told instead of blocking on a modal box. Each text is
// the box's face with its detail after it, as Ctrl+C copies them; the lines on the copy of
// removed headers are kept apart, the path in copyNotes, so that each text is what the run says
// of the database. faces and details hold the two halves, for the tests of what each says.
class TRecordingMessageBox : public TMessageBox
{
public:
    void show(const QString &text, const QString &detail = {}) override;
    void showError(const QString &text) override;
    // Forgets what was shown, before the next press.
    void clear();

    QStringList texts;
    QStringList faces;
    QStringList details;
    QStringList errors;
    QStringList copyNotes;
    // Called for each text as the box would open, for tests that act while it is open.
    std::function<void(const QString &)> onShow;
};

// QVERIFY for calls that throw: fails the test with the exception's text.
#define VERIFY_NOTHROW(statement)                                                                 \
    do {                                                                                          \
        try {                                                                                     \
            statement;                                                                            \
        } catch (const std::exception &error) {                                                   \
            QFAIL(qPrintable(QStringLiteral(#statement ": ") + QString::fromUtf8(error.what())));   \
        }                                                                                         \
    } while (false)
