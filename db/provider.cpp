/*
 * Keeps one mutex-guarded count of live provider objects, which a connection's open() consults
 * through sqlDriverFor() before it picks a Qt driver.
 */
#include "provider.h"

#include "databaseerror.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Provider name -> number of live provider objects that registered it. Connections on any thread
// look it up.
QHash<QString, int> &registeredProviders()
{
    // Built on first use; the reference is unguarded, so callers hold providersLock() for as long
    // as they use it.
    static QHash<QString, int> providers;
    return providers;
}

QMutex &providersLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

TMySQLProvider::TMySQLProvider(QObject *parent) : QObject(parent)
{
    const QMutexLocker locked(&providersLock());
    ++registeredProviders()[QString::fromLatin1(providerName)];
}

TMySQLProvider::~TMySQLProvider()
{
    const QMutexLocker locked(&providersLock());
    auto &providers = registeredProviders();
    const QString name = QString::fromLatin1(providerName);
    // Of two live objects, the first to go leaves 1 and the name stays; the last leaves 0 and must
    // remove the key, because sqlDriverFor() tests only that the key exists.
    if (--providers[name] <= 0)
        providers.remove(name);
}

QString sqlDriverFor(const QString &providerName)
{
    const QMutexLocker locked(&providersLock());
    // "MySQL" passes too, but hash keys are case-sensitive, so the lookup uses the constant's
    // spelling.
    if (providerName.compare(QLatin1String(TMySQLProvider::providerName), Qt::CaseInsensitive) != 0
        || !registeredProviders().contains(QString::fromLatin1(TMySQLProvider::providerName))) {
        throw TDatabaseError(QStringLiteral("没有可用的数据库提供程序“%1”。").arg(providerName));
    }
    return QString::fromLatin1(TMySQLProvider::driverName);
}
