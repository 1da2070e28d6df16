#pragma once

#include <QObject>
#include <QString>

// Makes the provider name "mysql" available to TConnection for as long as it lives: sessions
// through MariaDB Connector/C, the MySQL client library. A connection whose provider is not
// available cannot connect.
class TMySQLProvider : public QObject
{
    Q_OBJECT
public:
    explicit TMySQLProvider(QObject *parent = nullptr);
    ~TMySQLProvider() override;

    static constexpr const char *providerName = "mysql";
};

// Throws TDatabaseError unless a provider of this name is available.
void requireProvider(const QString &providerName);
