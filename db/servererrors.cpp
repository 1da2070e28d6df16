/*
 * Sorts an error number from the server or the client library into the kind of failure that
 * callers act on. The mapping is one switch without state, so a number has exactly one kind, and
 * isLockConflict in the header gets its answer from here as well.
 */
#include "servererrors.h"

TFailureKind failureKind(int code)
{
    using namespace serverError;
    switch (code) {
    // A failure without a number carries 0, so 0 means a failure of our own here and not success.
    case ours:
        return TFailureKind::ours;
    case databaseAccessDenied: // at login, or for LOCK TABLES during the run
        return TFailureKind::databaseRights;
    case tableAccessDenied:
    case columnAccessDenied:
    case globalRightMissing:
        return TFailureKind::rights;
    case binaryLogDistrusts:
        return TFailureKind::binaryLogTrust;
    // All three reach isLockConflict through this case: it is true for 1205, 1213 and 3572, and a
    // number added here becomes a lock conflict for its callers too.
    case lockWaitTimeout:
    case deadlock:
    case lockNowait:
        return TFailureKind::lockConflict;
    case serverGone:
    case serverLost:
        return TFailureKind::connectionLost;
    case noSocket:
    case cannotConnect:
    case unknownHost:
        return TFailureKind::cannotConnect;
    case loginRefused:
        return TFailureKind::loginRefused;
    case passwordExpired: // at the login
    case passwordMustChange: // a session the server let in only to change it
        return TFailureKind::passwordExpired;
    case accountLockedMySql:
    case accountLockedMariaDb:
        return TFailureKind::accountLocked;
    case tooManyConnections:
    case tooManyUserConnections:
        return TFailureKind::tooManyConnections;
    case accountLimitReached:
        return TFailureKind::accountLimit;
    case unknownDatabase:
        return TFailureKind::unknownDatabase;
    case noSuchTable:
    case unknownColumn:
        return TFailureKind::missingTableOrColumn;
    case secureTransportRequired:
        return TFailureKind::tlsRequired;
    case noRsaKey:
        return TFailureKind::noRsaKey;
    case authPluginUnknown:
    case authPluginRefused:
        return TFailureKind::authPluginUnsupported;
    case tlsFailed:
        return TFailureKind::tlsFailed;
    case readOnly:
    case readOnlyTransaction:
        return TFailureKind::readOnly;
    case definerGone:
        return TFailureKind::definerGone;
    case signalled:
        return TFailureKind::refusedByTrigger;
    case collationMix:
        return TFailureKind::collationMix;
    case notATable:
        return TFailureKind::onAView;
    case foreignKeyRestricts:
        return TFailureKind::foreignKeyRestricts;
    // Numbers that have a name but no case, such as duplicateKey (1062) or unknownTable (1109),
    // also end here; code that needs to tell them apart compares the number itself.
    default:
        return TFailureKind::other;
    }
}
