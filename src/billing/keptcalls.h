#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Received call-record lines the database could not take yet (a full disk,
// a damaged or read-only file, or the user's word at the exit while another
// program held it), kept in the program folder as Data/BILLWAIT.txt: the
// lines byte for byte as the switch sent them, each with its own CR LF.
// They are the head of the call queue on disk: the call worker stores them
// first, in their order, at the next start and before the next call.
//
// Every line is appended and flushed to the disk before it counts as kept;
// once some were stored, the file is replaced by the rest (or removed).
// Used by the call worker's thread only.
class KeptCalls
{
public:
    // Data/BILLWAIT.txt in the program folder.
    static QString defaultPath();
    explicit KeptCalls(QString path = defaultPath());

    // Reads the file once; the lines stay in memory from then on.
    void load();
    const QList<QByteArray> &lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QString path() const { return m_path; }

    // Keeps `line` at the end. False with the reason when the disk refused
    // it: the line is then kept in memory only, and written with the next
    // change of the file.
    bool append(const QByteArray &line, QString *error);
    // The first `count` lines were stored: the file keeps the rest. False
    // with the reason when the file could not be rewritten (it is tried
    // again with the next change).
    bool dropFirst(qsizetype count, QString *error);

private:
    bool rewrite(QString *error);

    QString m_path;
    QList<QByteArray> m_lines;
    bool m_loaded = false;
    bool m_fileBehind = false; // the file does not hold m_lines exactly
};
