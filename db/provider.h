#pragma once

#include <QObject>
#include <QString>

// Makes the provider name "mysql" available to TConnection for as long as it lives, backed by
// Qt's QMYSQL driver. A connection whose provider is not registered cannot connect.
class TMySQLProvider : public QObject
{
    Q_OBJECT
public:
    explicit TMySQLProvider(QObject *parent = nullptr);
    ~TMySQLProvider() override;

    static constexpr const char *providerName = "mysql";
    static constexpr const char *driverName = "QMYSQL";
};

// The Qt SQL driver behind a registered provider name. Throws TDatabaseError when no provider of
// that name is registered.
QString sqlDriverFor(const QString &providerName);
