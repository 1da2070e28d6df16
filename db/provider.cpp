#include "provider.h"

#include "databaseerror.h"

#include <atomic>

namespace {

// Live provider objects; connections on any thread look.
std::atomic_int livingProviders{0};

} // namespace

TMySQLProvider::TMySQLProvider(QObject *parent) : QObject(parent)
{
    ++livingProviders;
}

TMySQLProvider::~TMySQLProvider()
{
    --livingProviders;
}

void requireProvider(const QString &providerName)
{
    if (providerName.compare(QLatin1String(TMySQLProvider::providerName), Qt::CaseInsensitive) != 0
        || livingProviders.load() <= 0) {
        throw TDatabaseError(QStringLiteral("没有可用的数据库提供程序“%1”。").arg(providerName));
    }
}
