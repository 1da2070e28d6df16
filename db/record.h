#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

// One row of a result: its values by position, or by the name of their column as the server
// gave it (compared without regard to case). A value out of range is an invalid QVariant.
class TRecord
{
public:
    TRecord() = default;
    TRecord(std::shared_ptr<const QStringList> columns, QVariantList values)
        : m_columns(std::move(columns)), m_values(std::move(values))
    {
    }

    int count() const { return int(m_values.size()); }
    QVariant value(int index) const { return m_values.value(index); }
    QVariant value(const QString &column) const { return value(indexOf(column)); }
    bool isNull(int index) const { return m_values.value(index).isNull(); }
    QString fieldName(int index) const { return m_columns ? m_columns->value(index) : QString(); }
    int indexOf(const QString &column) const
    {
        if (!m_columns)
            return -1;
        for (int i = 0; i < m_columns->size(); ++i) {
            if (m_columns->at(i).compare(column, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    const QVariantList &values() const { return m_values; }

private:
    std::shared_ptr<const QStringList> m_columns; // shared by every row of one result
    QVariantList m_values;
};
