#pragma once
#include "billing/callengine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class Database;

// Received call-record lines the database could not take yet (a full disk,
// a damaged or read-only file, or the user's word at the exit while another
// program held it), kept in the program folder as Data/BILLWAIT.txt.
//
// The file's first line names it: "#BILLWAIT " and 16 hexadecimal digits,
// drawn at random whenever stored lines are dropped from it (28 bytes with
// its CR LF, shorter than any call record, so a console that does not know
// it passes it over). The lines follow byte for byte as the switch sent
// them, each with its own CR LF. A file without the name line (written by
// an earlier console) is named by a digest of its bytes until it is next
// written, which gives it a name line carrying that same name.
//
// They are the head of the call queue on disk: the call worker stores them
// first, in their order, at the next start and before the next call. Each
// line is stored in one transaction with its call row, its account row and
// its deduction, together with how many of the file's lines are stored by
// then (table keptcalls, under the file's name). So whatever moment the
// program dies (between two lines, right after a commit, while the file is
// written anew) no line is stored or charged twice: the next run skips the
// lines the database already holds under that name. Once lines were stored
// the file is written anew without them under a new name (a temporary file
// beside it that takes its name once whole), or removed when none is left,
// and the old name's count is dropped.
//
// Every line is appended and flushed to the disk before it counts as kept.
// Used by the call worker's thread only.
class KeptCalls
{
public:
    // Data/BILLWAIT.txt in the program folder.
    static QString defaultPath();
    explicit KeptCalls(QString path = defaultPath());

    // Reads the file once; the lines stay in memory from then on.
    void load();
    // The lines not stored yet, in order.
    QList<QByteArray> lines() const { return m_lines.mid(m_done); }
    qsizetype count() const { return m_lines.size() - m_done; }
    bool isEmpty() const { return count() == 0; }
    QString path() const { return m_path; }
    // The file's name (empty while there is no file and nothing kept).
    QByteArray name() const { return m_name; }

    // Keeps `line` at the end. False with the reason when the disk refused
    // it: the line is then kept in memory only, and written with the next
    // change of the file.
    bool append(const QByteArray &line, QString *error);

    struct Stored {
        qsizetype lines = 0;  // lines the engine took now (stored, or no call)
        qsizetype before = 0; // lines an earlier run had stored, skipped now
        bool stopped = false; // a line was refused: it and the rest wait
        QString refusal;      // why, when it was not the engine that said so
        QString rewriteError; // the file could not be written anew (the
                              // stored lines are skipped next time all the same)
    };
    // Stores the lines not stored yet with `engine`, whose database is `db`,
    // in order, until one is refused; `taken` runs after each line the
    // engine is done with. Then the file is written anew without the stored
    // lines (or removed).
    Stored store(Database &db, CallRecordEngine &engine,
                 const std::function<void(const CallRecordEngine::Result &)> &taken = {});

    // Told as the file is written anew: its new bytes stand beside it
    // (Written), then they have taken its name or it was removed (Replaced).
    // Tests stop the program there.
    enum class Rewrite { Written, Replaced };
    std::function<void(Rewrite)> rewriting;

    // The header line that names a file.
    static QByteArray nameLine(const QByteArray &name);

private:
    // Writes the file as memory holds it. When the stored count of the
    // file's name is known, the stored lines are dropped under a new name
    // (`retired`: the old one); otherwise every line stays, under its name.
    bool rewrite(QString *error, QByteArray *retired = nullptr);

    QString m_path;
    QByteArray m_name;
    QList<QByteArray> m_lines; // the file's lines, and those the disk refused
    qsizetype m_done = 0;      // of them, stored (from the top)
    bool m_doneKnown = false;  // m_done holds the database's count for m_name
    bool m_loaded = false;
    bool m_fileBehind = false; // the file does not hold m_name and m_lines exactly
};
