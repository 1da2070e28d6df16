/*
 * Gives the tests a database server they may freely change, along with sessions and a message box
 * to observe the tool by. TestBed reads the passwords, port and kind of server from the test bed's
 * folder, then works as administrator over the Unix socket, on one named connection that admin()
 * reopens after a restart. TAppSession and TSessionThread connect over TCP with the tool's account
 * instead, the latter on a thread of its own. Starting and stopping is left to testbed.sh. TestBed
 * reports failures by throwing, whereas TSessionThread stores the first one for finish() to
 * return.
 */
#include "testbed.h"

#include "outcome.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <csignal>
#include <optional>
#include <stdexcept>

namespace {

const QString adminConnection = QStringLiteral("testbed-admin");

// The test bed's folder: the one ctest names for this run of the test (a MariaDB or a MySQL
// one), else the build's MariaDB one.
QString testbedDir()
{
    return qEnvironmentVariable("TESTBED_DIR", QStringLiteral(TESTBED_DIR));
}

QString socketPath()
{
    // Also serves as the server's identity: prepareForTool compares it, character for character,
    // with @@socket.
    return testbedDir() + QStringLiteral("/mysqld.sock");
}

QByteArray readTestbedFile(const QString &name)
{
    QFile file(testbedDir() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("test bed: not started: " + file.fileName() + " is missing (run "
                                  "the tests through ctest, which starts the server)").toStdString());
    }
    return file.readAll();
}

// The noreturn mark lets passwordFor end on this call without returning a value.
[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(("test bed: " + what).toStdString());
}

QString passwordFor(const QByteArray &passwords, const QByteArray &account)
{
    for (const QByteArray &line : passwords.split('\n')) {
        // Matching the equals sign too keeps one account from matching a longer name that begins
        // the same way; whatever follows it is the password, further equals signs included.
        if (line.startsWith(account + '='))
            return QString::fromLatin1(line.mid(account.size() + 1));
    }
    fail(QStringLiteral("no password for %1 in %2/passwords")
             .arg(QString::fromLatin1(account), testbedDir()));
}

} // namespace

// Only reads files and never contacts the server, so a server that does not answer shows up later,
// in prepareForTool or the first statement.
TestBed::TestBed()
{
    // The copies of removed headers, and anything else a test's run keeps, go to Qt's test
    // folders (~/.qttest), never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    const QByteArray passwords = readTestbedFile(QStringLiteral("passwords"));
    m_toolPassword = passwordFor(passwords, "tarnwick");
    m_adminPassword = passwordFor(passwords, "admin");
    m_port = readTestbedFile(QStringLiteral("port")).trimmed().toInt();
    // toInt gives 0 for text that is not a number, so an empty or garbled file is caught here as
    // well.
    if (m_port <= 0)
        fail(QStringLiteral("no port in %1/port").arg(testbedDir()));
    m_mySql = readTestbedFile(QStringLiteral("server")).trimmed() == "mysql";
}

QByteArray TestBed::runClient(const QString &program, const QStringList &arguments,
                             const QByteArray &input)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Passed in the environment so that the password does not appear on the command line, which
    // process listings show.
    environment.insert(QStringLiteral("MYSQL_PWD"), m_adminPassword);
    client.setProcessEnvironment(environment);
    // The clients accept --no-defaults only as their first option; it keeps the user's own option
    // files from changing the connection.
    client.start(program, QStringList{QStringLiteral("--no-defaults"),
                                      QStringLiteral("--protocol=socket"),
                                      QStringLiteral("--socket=") + socketPath(),
                                      QStringLiteral("--user=testbed_admin")}
                              + arguments);
    client.write(input);
    // Without the end of input, a client reading statements from it would wait for more until the
    // timeout.
    client.closeWriteChannel();
    // A program that cannot be started also lands here, since waitForFinished then returns false;
    // the exit code means something only after a normal exit.
    if (!client.waitForFinished(120000) || client.exitStatus() != QProcess::NormalExit
        || client.exitCode() != 0) {
        fail(QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                             QString::fromUtf8(client.readAllStandardError())));
    }
    return client.readAllStandardOutput();
}

QString TestBed::ownClient() const
{
    return m_mySql ? testbedDir() + QStringLiteral("/basedir/bin/mysql") : QStringLiteral("mariadb");
}

// Asks the server itself by creating a table with the definition, rather than judging by its
// version. Any failure counts as no, and the answer is kept per definition text for the life of
// this TestBed.
bool TestBed::takesTable(const QString &definition)
{
    const auto known = m_takes.constFind(definition);
    if (known != m_takes.cend())
        return *known;
    // A probe table left behind would make the CREATE fail for the wrong reason.
    exec(QStringLiteral("DROP TABLE IF EXISTS menuhall.testbed_probe"));
    QSqlQuery query(admin());
    const bool takes = query.exec(QStringLiteral("CREATE TABLE menuhall.testbed_probe ")
                                  + definition);
    exec(QStringLiteral("DROP TABLE IF EXISTS menuhall.testbed_probe"));
    m_takes.insert(definition, takes);
    return takes;
}

bool TestBed::indexesExpressions()
{
    // The inner parentheses make the key part an expression; a server without such indexes refuses
    // the statement.
    return takesTable(QStringLiteral("(a VARCHAR(8), INDEX ((a COLLATE utf8mb4_bin)))"));
}

bool TestBed::indexesInvisibleColumns()
{
    return takesTable(QStringLiteral(
        "(a VARCHAR(8), b VARCHAR(8) AS (a) VIRTUAL INVISIBLE, INDEX (b)) ENGINE=InnoDB"));
}

bool TestBed::replacesTriggersInOneStatement()
{
    // The trigger would go on a table of information_schema, which the server refuses after it
    // has read the statement: a server without the syntax fails it as a syntax error.
    QSqlQuery query(admin());
    if (query.exec(QStringLiteral("CREATE OR REPLACE TRIGGER testbed_probe BEFORE DELETE ON "
                                  "information_schema.TABLES FOR EACH ROW SET @testbed_probe = 1")))
        return true;
    // 1064 is the parse error. Any other error means that the server understood the syntax and
    // refused the table.
    return query.lastError().nativeErrorCode() != QLatin1String("1064");
}

bool TestBed::knowsCollation(const QString &collation)
{
    // SHOW returns an empty result, not an error, when nothing matches; hasVariable relies on the
    // same.
    return !rows(QStringLiteral("SHOW COLLATION LIKE '%1'").arg(collation)).isEmpty();
}

bool TestBed::hasVariable(const QString &variable)
{
    return !rows(QStringLiteral("SHOW VARIABLES LIKE '%1'").arg(variable)).isEmpty();
}

// Setting the locale may succeed while messages still come in English, so this provokes an error
// and looks at its text. Characters above U+2E80 are taken as East Asian script: 表 (U+8868)
// counts, while a message in Latin letters, accented or not, gives false.
bool TestBed::writesMessagesIn(const QString &locale)
{
    QSqlQuery query(admin());
    if (!query.exec(QStringLiteral("SET SESSION lc_messages = '%1'").arg(locale)))
        return false;
    query.exec(QStringLiteral("SELECT * FROM no_such_table_anywhere"));
    const QString text = query.lastError().databaseText();
    // The administrator's session is shared by later calls, which would otherwise get their errors
    // in this language.
    exec(QStringLiteral("SET SESSION lc_messages = DEFAULT"));
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x2e80; });
}

bool TestBed::takesSqlMode(const QString &mode)
{
    QSqlQuery query(admin());
    const bool takes = query.exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(mode));
    exec(QStringLiteral("SET SESSION sql_mode = DEFAULT"));
    return takes;
}

bool TestBed::logsBinary()
{
    return rows(QStringLiteral("SELECT @@log_bin")) == QStringList{QStringLiteral("1")};
}

TConnectionSettings TestBed::toolSettings() const
{
    TConnectionSettings settings = menuhallConnectionSettings();
    settings.port = m_port;
    return settings;
}

TestBed::~TestBed()
{
    // The false keeps Qt from opening the connection just to close it. The handle is a temporary,
    // gone before removeDatabase, which wants no handle left in use.
    QSqlDatabase::database(adminConnection, false).close();
    QSqlDatabase::removeDatabase(adminConnection);
}

// Guards against testing on a stranger's server: the port must lead to the server that owns the
// test bed's socket. To be called before anything that drops or changes databases.
void TestBed::prepareForTool()
{
    // Optional so that a failed connection can be caught and reported with its port, while a good
    // session lives on for the query below.
    std::optional<TAppSession> tool;
    try {
        tool.emplace(*this, QStringLiteral("testbed-guard"));
    } catch (const std::exception &error) {
        fail(QStringLiteral("cannot reach 127.0.0.1:%1 as the tool: ").arg(m_port)
             + QString::fromUtf8(error.what()));
    }
    QSqlQuery query(tool->database());
    if (!query.exec(QStringLiteral("SELECT @@socket")) || !query.next()
        || query.value(0).toString() != socketPath()) {
        fail(QStringLiteral("127.0.0.1:%1 is not the test bed's server; refusing to touch "
                            "it").arg(m_port));
    }
    // Set only once the server has proved to be the right one. It holds for the whole process and
    // is inherited by child processes started with its environment.
    qputenv("MENUHALL_DB_PASSWORD", m_toolPassword.toLatin1());
}

TAppSession::TAppSession(const TestBed &bed, const QString &name) : m_name(name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    // The client library takes the name localhost to mean the Unix socket; the numeric address
    // forces TCP, and the account is defined for that address.
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(bed.port());
    db.setUserName(QStringLiteral("tarnwick"));
    db.setPassword(bed.toolPassword());
    db.setDatabaseName(QStringLiteral("menuhall"));
    if (!db.open()) {
        const std::string why = db.lastError().text().toStdString();
        // The destructor does not run when a constructor throws, so the connection is removed
        // here, after its error text is copied and the last handle let go.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw std::runtime_error(why);
    }
}

TAppSession::~TAppSession()
{
    database().close();
    QSqlDatabase::removeDatabase(m_name);
}

// Opens the session inside the new thread, because a Qt connection belongs to the thread that
// created it. Returns once m_holding is set, so the caller knows that the script has come that far
// or has ended.
TSessionThread::TSessionThread(const TestBed &bed, const QString &name, TScript script)
{
    m_thread = std::thread([this, &bed, name, script = std::move(script)] {
        try {
            TAppSession session(bed, name);
            QSqlQuery query(session.database());
            m_query = &query;
            script(*this);
            m_query = nullptr;
        } catch (const std::exception &error) {
            // This is the member fail, which records the text. An exception leaving the thread
            // function would terminate the program.
            fail(QString::fromUtf8(error.what()));
        }
        // Reached after a failed connection too; otherwise the constructor would wait forever.
        m_holding = true;
    });
    while (!m_holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TSessionThread::~TSessionThread()
{
    // Destroying a thread that is still joinable terminates the program; finish() may have joined
    // it already.
    if (m_thread.joinable())
        m_thread.join();
}

bool TSessionThread::run(const QString &sql)
{
    if (!m_query->exec(sql))
        fail(sql + QStringLiteral(": ") + m_query->lastError().text());
    // Stays false after any earlier failure, even when this statement succeeds.
    return m_failure.isEmpty();
}

int TSessionThread::number(const QString &sql)
{
    if (!m_query->exec(sql)) {
        fail(sql + QStringLiteral(": ") + m_query->lastError().text());
        return -1;
    }
    // An empty result and NULL both give 0; -1 stands for a failed statement.
    return m_query->next() ? m_query->value(0).toInt() : 0;
}

void TSessionThread::fail(const QString &why)
{
    // Keeps the first failure, as later ones often just follow from it.
    if (m_failure.isEmpty())
        m_failure = why;
}

QString TSessionThread::finish()
{
    // Joining first means the script can no longer be writing m_failure while it is read.
    if (m_thread.joinable())
        m_thread.join();
    return m_failure;
}

// Returns the error number instead of throwing, so a test can expect a refusal: 0 for success,
// 1205 for a lock wait that timed out.
int TAppSession::exec(const QString &sql)
{
    QSqlQuery query(database());
    return query.exec(sql) ? 0 : query.lastError().nativeErrorCode().toInt();
}

QSqlDatabase TestBed::admin()
{
    QSqlDatabase db = QSqlDatabase::contains(adminConnection)
        ? QSqlDatabase::database(adminConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), adminConnection);
    if (db.isOpen()) {
        QSqlQuery ping(db);
        // isOpen only tells what the client believes; a round trip shows whether the server is
        // still there.
        if (ping.exec(QStringLiteral("DO 0")))
            return db;
        db.close(); // the server was restarted under us
    }
    db.setUserName(QStringLiteral("testbed_admin"));
    db.setPassword(m_adminPassword);
    db.setDatabaseName(QStringLiteral("menuhall"));
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
    if (!db.open())
        fail(QStringLiteral("admin connection: ") + db.lastError().text());
    // A test that leaves a lock behind must fail, not wait a year for it.
    QSqlQuery(db).exec(QStringLiteral("SET SESSION lock_wait_timeout = 60"));
    return db;
}

void TestBed::exec(const QString &sql)
{
    QSqlQuery query(admin());
    if (!query.exec(sql))
        fail(sql + QStringLiteral(": ") + query.lastError().text());
}

QStringList TestBed::rows(const QString &sql)
{
    QSqlQuery query(admin());
    if (!query.exec(sql))
        fail(sql + QStringLiteral(": ") + query.lastError().text());
    QStringList result;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        result << values.join(QLatin1Char('|'));
    }
    return result;
}

QStringList TestBed::menuhallTriggers()
{
    return rows(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS "
                               "WHERE TRIGGER_SCHEMA = 'menuhall' ORDER BY TRIGGER_NAME"));
}

// Builds a derived table of the whole numbers from first to last by cross-joining one table of
// digits per decimal place. For 1000 to 3999 the span is 2999, so the places 1, 10, 100 and 1000
// give 1000 to 10999, and the filter leaves 3000 rows. The caller must add an alias, as derived
// tables need one, and must not count on any order.
QString TestBed::sequence(qint64 first, qint64 last)
{
    const QString digits = QStringLiteral(
        "(SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
        "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9)");
    QStringList tables;
    QStringList places;
    // The test for place 1 keeps one digit table when first equals last; the join would be empty
    // otherwise.
    for (qint64 place = 1; place == 1 || place <= last - first; place *= 10) {
        const QString name = QStringLiteral("d%1").arg(tables.size());
        tables << digits + QLatin1Char(' ') + name;
        places << QStringLiteral("%1.n * %2").arg(name).arg(place);
    }
    // The inner SELECT is there because a WHERE clause cannot use an alias of its own SELECT list.
    return QStringLiteral("(SELECT seq FROM (SELECT %1 + %2 AS seq FROM %3) all_numbers "
                          "WHERE seq <= %4)")
        .arg(first).arg(places.join(QStringLiteral(" + ")), tables.join(QStringLiteral(", ")))
        .arg(last);
}

void TestBed::resetMenuhall()
{
    exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall"));
    exec(QStringLiteral(
        "CREATE DATABASE menuhall CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
    // Dropping the database left this session without a default one, and the statements that
    // follow name their tables without it.
    exec(QStringLiteral("USE menuhall"));
    QFile schema(QStringLiteral(TESTBED_SOURCE_DIR "/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read schema.sql"));
    QString text = QString::fromUtf8(schema.readAll());
    // One statement at a time: the driver sends no multi-statement batches.
    for (QString statement : text.split(QLatin1Char(';'))) {
        // The text is cut at every semicolon, so schema.sql may use one only to end a statement,
        // not within a string, a comment or a trigger body. A piece holding nothing but comments
        // ends up empty and is skipped.
        QStringList lines;
        for (const QString &line : statement.split(QLatin1Char('\n'))) {
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        }
        statement = lines.join(QLatin1Char('\n')).trimmed();
        if (!statement.isEmpty())
            exec(statement);
    }
}

void TestBed::resetToolRights()
{
    // Grants add up, so whatever a test granted has to be revoked before the usual rights are
    // given.
    exec(QStringLiteral("REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'tarnwick'@'127.0.0.1'"));
    exec(QStringLiteral("GRANT ALL PRIVILEGES ON menuhall.* TO 'tarnwick'@'127.0.0.1'"));
    // A password set anew is no longer expired.
    exec(QStringLiteral("ALTER USER 'tarnwick'@'127.0.0.1' IDENTIFIED BY '%1'").arg(m_toolPassword));
    exec(QStringLiteral("ALTER USER 'tarnwick'@'127.0.0.1' ACCOUNT UNLOCK"));
    // 0 lifts the account's own limit on connections.
    exec(QStringLiteral("ALTER USER 'tarnwick'@'127.0.0.1' WITH MAX_USER_CONNECTIONS 0"));
}

void TestBed::runScript(const QString &action, const QString &serverOptions)
{
    // The script may stop the server under this connection; the next admin() call opens it again.
    QSqlDatabase::database(adminConnection, false).close();
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set even when empty, so that a value inherited from the surroundings cannot reach the
    // script.
    environment.insert(QStringLiteral("TESTBED_SERVER_OPTIONS"), serverOptions);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(TESTBED_SOURCE_DIR "/testbed.sh"),
                 {action, testbedDir()});
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        fail(QStringLiteral("testbed.sh %1 failed").arg(action));
    }
}

void TestBed::stopServer()
{
    runScript(QStringLiteral("stop"));
}

void TestBed::startServer()
{
    runScript(QStringLiteral("start"));
}

namespace {

void signalServer(int signal)
{
    const QByteArray pid = readTestbedFile(QStringLiteral("mysqld.pid")).trimmed();
    // A pid of 0 would make kill signal the test's own process group, hence the check for an empty
    // file. The file is read on each call, as a restart changes the process.
    if (pid.isEmpty() || ::kill(pid.toInt(), signal) != 0)
        throw std::runtime_error("the test bed server's process could not be signalled");
}

} // namespace

void TestBed::pauseServer()
{
    // A stopped process keeps its sockets open, so clients wait for an answer instead of getting
    // an error, until resumeServer.
    signalServer(SIGSTOP);
}

void TestBed::resumeServer()
{
    signalServer(SIGCONT);
}

void TestBed::restartServer(const QString &serverOptions)
{
    runScript(QStringLiteral("stop"));
    // Noted before the start, so that even if the server fails to start with these options,
    // restoreUsualServer does a full restart without them.
    m_unusualOptions = !serverOptions.isEmpty();
    runScript(QStringLiteral("start"), serverOptions);
}

void TestBed::restoreUsualServer()
{
    if (m_unusualOptions)
        restartServer({});
    else
        startServer();
}

// Records a box with its note about the kept copy set apart, so that tests can compare texts
// without it. The note must be the last detail line; only then are the matching lines taken off
// the face too.
void TRecordingMessageBox::show(const QString &text, const QString &detail)
{
    QStringList faceLines = text.split(QLatin1Char('\n'));
    QStringList detailLines = detail.isEmpty() ? QStringList() : detail.split(QLatin1Char('\n'));
    if (!detailLines.isEmpty() && detailLines.last().startsWith(copyNoteStart)) {
        copyNotes << detailLines.takeLast();
        // The text before the first placeholder: a template "Kept in %1" would give "Kept in ".
        const QString copyLineStart = repairText::copyKept.section(QLatin1Char('%'), 0, 0);
        faceLines.erase(std::remove_if(faceLines.begin(), faceLines.end(),
                                       [&](const QString &line) { return line.startsWith(copyLineStart); }),
                        faceLines.end());
    }
    faces << faceLines.join(QLatin1Char('\n'));
    details << detailLines.join(QLatin1Char('\n'));
    texts << (details.last().isEmpty() ? faces.last()
                                       : faces.last() + QLatin1Char('\n') + details.last());
    // Called after recording, so the callback finds this box already in texts; it receives the
    // face as shown, copy line included.
    if (onShow)
        onShow(text);
}

void TRecordingMessageBox::clear()
{
    // What showError recorded in errors is left in place.
    texts.clear();
    faces.clear();
    details.clear();
    copyNotes.clear();
}

void TRecordingMessageBox::showError(const QString &text)
{
    errors << text;
}
