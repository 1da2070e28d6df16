#pragma once

// The error numbers of the server and of the client library that this program tells apart, each
// named once, and the kind of failure each one is. What a kind means to the person at the school
// is said in one place too (repair/outcome.cpp, failureWords); code that acts on a failure asks
// for its kind or compares with these names, never with a number.
namespace serverError {
// Our own failure, with no number: a missing client library, say.
constexpr int ours = 0;

// Logins and connections.
constexpr int unknownClientError = 2000;     // CR_UNKNOWN_ERROR
constexpr int noSocket = 2002;               // CR_CONNECTION_ERROR
constexpr int cannotConnect = 2003;          // CR_CONN_HOST_ERROR
constexpr int unknownHost = 2005;            // CR_UNKNOWN_HOST
constexpr int serverGone = 2006;             // CR_SERVER_GONE_ERROR
constexpr int clientOutOfMemory = 2008;      // CR_OUT_OF_MEMORY
constexpr int serverLost = 2013;             // CR_SERVER_LOST
constexpr int tlsFailed = 2026;              // CR_SSL_CONNECTION_ERROR
constexpr int authPluginUnknown = 2059;      // CR_AUTH_PLUGIN_CANNOT_LOAD
constexpr int noRsaKey = 2061;               // CR_AUTH_PLUGIN_ERR: no key for caching_sha2
constexpr int tooManyConnections = 1040;     // ER_CON_COUNT_ERROR
constexpr int databaseAccessDenied = 1044;   // ER_DBACCESS_DENIED_ERROR
constexpr int loginRefused = 1045;           // ER_ACCESS_DENIED_ERROR
constexpr int unknownDatabase = 1049;        // ER_BAD_DB_ERROR
constexpr int tooManyUserConnections = 1203; // ER_TOO_MANY_USER_CONNECTIONS
constexpr int accountLimitReached = 1226;    // ER_USER_LIMIT_REACHED
constexpr int authPluginRefused = 1251;      // ER_NOT_SUPPORTED_AUTH_MODE
constexpr int passwordMustChange = 1820;     // ER_MUST_CHANGE_PASSWORD
constexpr int passwordExpired = 1862;        // ER_MUST_CHANGE_PASSWORD_LOGIN
constexpr int accountLockedMySql = 3118;     // ER_ACCOUNT_HAS_BEEN_LOCKED
constexpr int secureTransportRequired = 3159; // ER_SECURE_TRANSPORT_REQUIRED
constexpr int accountLockedMariaDb = 4151;   // ER_ACCOUNT_HAS_BEEN_LOCKED (MariaDB)

// Rights.
constexpr int tableAccessDenied = 1142;      // ER_TABLEACCESS_DENIED_ERROR
constexpr int columnAccessDenied = 1143;     // ER_COLUMNACCESS_DENIED_ERROR
constexpr int globalRightMissing = 1227;     // ER_SPECIFIC_ACCESS_DENIED_ERROR
constexpr int binaryLogDistrusts = 1419;     // ER_BINLOG_CREATE_ROUTINE_NEED_SUPER
constexpr int definerGone = 1449;            // ER_NO_SUCH_USER

// Locks.
constexpr int lockWaitTimeout = 1205;        // ER_LOCK_WAIT_TIMEOUT
constexpr int deadlock = 1213;               // ER_LOCK_DEADLOCK
constexpr int lockNowait = 3572;             // ER_LOCK_NOWAIT (MySQL; MariaDB gives 1205)

// The database as it is.
constexpr int unknownColumn = 1054;          // ER_BAD_FIELD_ERROR
constexpr int duplicateKey = 1062;           // ER_DUP_ENTRY
constexpr int syntax = 1064;                 // ER_PARSE_ERROR: a statement this server lacks
constexpr int keyTooLong = 1071;             // ER_TOO_LONG_KEY
constexpr int unknownTable = 1109;           // ER_UNKNOWN_TABLE
constexpr int tooManyRows = 1114;            // ER_RECORD_FILE_FULL
constexpr int noSuchTable = 1146;            // ER_NO_SUCH_TABLE
constexpr int engineWithoutFeature = 1163;   // ER_TABLE_CANT_HANDLE_BLOB
constexpr int keyNeedsLength = 1170;         // ER_BLOB_KEY_WITHOUT_LENGTH
constexpr int collationMix = 1267;           // ER_CANT_AGGREGATE_2COLLATIONS
constexpr int unknownEngine = 1286;          // ER_UNKNOWN_STORAGE_ENGINE
constexpr int readOnly = 1290;               // ER_OPTION_PREVENTS_STATEMENT
constexpr int notATable = 1347;              // ER_WRONG_OBJECT: a view
constexpr int triggerExists = 1359;          // ER_TRG_ALREADY_EXISTS
constexpr int foreignKeyRestricts = 1451;    // ER_ROW_IS_REFERENCED_2
constexpr int signalled = 1644;              // ER_SIGNAL_EXCEPTION: a trigger's SIGNAL
constexpr int isolationRefused = 1665;       // ER_BINLOG_STMT_MODE_AND_ROW_ENGINE
constexpr int columnTooLargeForRow = 1709;   // ER_INDEX_COLUMN_TOO_LONG
constexpr int readOnlyTransaction = 1836;    // ER_READ_ONLY_MODE
constexpr int engineDisabled = 3161;         // ER_DISABLED_STORAGE_ENGINE
} // namespace serverError

// What a failure is, as far as what to tell and what to do goes: each kind has one reason and
// one way forward in the box.
enum class TFailureKind {
    ours,
    databaseRights,
    rights,
    binaryLogTrust,
    lockConflict,
    connectionLost,
    cannotConnect,
    loginRefused,
    passwordExpired,
    accountLocked,
    tooManyConnections,
    accountLimit,
    unknownDatabase,
    missingTableOrColumn,
    tlsRequired,
    noRsaKey,
    authPluginUnsupported,
    tlsFailed,
    readOnly,
    definerGone,
    refusedByTrigger,
    collationMix,
    onAView,
    foreignKeyRestricts,
    other,
};

TFailureKind failureKind(int code);

// Another session's lock: a wait that ran out, a deadlock the server broke by undoing our
// statement, or NOWAIT giving up at once.
inline bool isLockConflict(int code)
{
    return failureKind(code) == TFailureKind::lockConflict;
}
