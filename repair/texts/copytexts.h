#pragma once

#include <QList>
#include <QString>

struct TExistingTrigger;

// What the copy of removed rows says, in Chinese: the header of its file, for whoever loads it
// back, its place, and why it could not be kept, for the technician.
namespace copyText {

// The folder of the copies, in the user's own documents.
extern const QString folderName;
// How the user's documents folder is named on Windows.
extern const QString documentsName;
// The n-th file of a run begun at this stamp (n from 1).
QString fileName(const QString &stamp, int n);

// The file's opening comment: when and from which database, and how to load it back, which a
// second time adds nothing, by the table's unique key or else by the check that follows.
QString fileHeader(const QString &when, const QString &database, bool uniqueKey);
// The triggers the run replaced or dropped, as comments; nothing where there are none.
QString replacedTriggers(const QList<TExistingTrigger> &triggers);

QString columnsUnreadable(const QString &table, const QString &serverText);
QString noHomeFolder();
QString cannotMakeFolder(const QString &folder);
QString cannotMakeFile(const QString &file, const QString &why);
QString cannotRewriteFile(const QString &file, const QString &why);
QString cannotWriteFile(const QString &file, const QString &why);

} // namespace copyText
