#include "provider.h"

#include "databaseerror.h"

#include <QHash>

namespace {

// Provider name -> number of live provider objects that registered it.
QHash<QString, int> &registeredProviders()
{
    static QHash<QString, int> providers;
    return providers;
}

} // namespace

TMySQLProvider::TMySQLProvider(QObject *parent) : QObject(parent)
{
    ++registeredProviders()[QString::fromLatin1(providerName)];
}

TMySQLProvider::~TMySQLProvider()
{
    auto &providers = registeredProviders();
    const QString name = QString::fromLatin1(providerName);
    if (--providers[name] <= 0)
        providers.remove(name);
}

QString sqlDriverFor(const QString &providerName)
{
    if (providerName.compare(QLatin1String(TMySQLProvider::providerName), Qt::CaseInsensitive) != 0
        || !registeredProviders().contains(QString::fromLatin1(TMySQLProvider::providerName))) {
        throw TDatabaseError(QStringLiteral("没有可用的数据库提供程序“%1”。").arg(providerName));
    }
    return QString::fromLatin1(TMySQLProvider::driverName);
}
