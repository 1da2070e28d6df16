#pragma once

#include <QString>

#include <stdexcept>

// What the removal finds and fails with, as plain data: the steps and the copy make them, the
// texts word them.

// Why the copy could not be kept, in Chinese, with the system's own words after it, and which
// of these it was: each has its own thing to do.
class TCopyFailed : public std::runtime_error
{
public:
    enum class Cause {
        noRoom,            // the disk is full
        folderUnusable,    // the folder cannot be made or written in
        noHomeFolder,      // the user has no home folder to keep it in
        columnsUnreadable, // the account may not read every column of the headers
    };
    TCopyFailed(Cause cause, const QString &why) : std::runtime_error(why.toStdString()), m_cause(cause) {}
    Cause cause() const { return m_cause; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    Cause m_cause;
};

// A header of a group that is one recipe only by the collation, as the technician finds it: its
// sid and BH as the server holds them (BH with its bytes in hex), its weekday and its primary
// key where there is one.
struct TLookAlikeHeader
{
    QString sid;
    QString bh;
    QString bhBytes; // hex
    QString weekday;
    QString key; // "id=5", or the key's columns so; empty without a primary key
};
