#pragma once
#include <QByteArray>
#include <QString>

// Files written whole or not at all, and files read without ever blocking.
//
// Every file the console writes in place (snapshots, the wake-up table,
// settings, backup archives, exports, the report template) goes through
// ReplacingFile: the bytes go to a temporary file beside the target; every
// write, the flush to disk and the close are checked, and only then does the
// temporary file take the target's name. On any failure the temporary file
// is removed and the target keeps exactly its previous bytes. The reasons
// are Chinese; callers add the file's name.
namespace SafeFile {

class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the temporary file (the target's folder must exist).
    bool open();
    // Writes every byte or fails; after a failure every later call fails.
    bool write(const QByteArray &bytes);
    // Flushes to disk, closes and renames over the target.
    bool commit();
    QString errorString() const { return m_error; }

private:
    bool fail(int error);
    void discard();

    QString m_target;   // the file replaced (a link's target when it is a link)
    QByteArray m_temp;  // the temporary file's path, local encoding
    int m_fd = -1;
    bool m_failed = false;
    bool m_committed = false;
    QString m_error;
};

// The whole of `bytes` in place of `filePath` (see ReplacingFile).
bool replace(const QString &filePath, const QByteArray &bytes, QString *error);

// Flushes the folder that holds `filePath` to disk, so that a name given,
// replaced or removed there stays so after a power loss.
void syncFolderOf(const QString &filePath);

// Reads a whole file of at most `maxBytes`. A FIFO, device or folder is
// refused without being read (it could block the start for good), so is a
// larger file. Returns false with a Chinese reason.
bool readRegular(const QString &filePath, qint64 maxBytes, QByteArray *bytes, QString *error);

// True when `filePath` names something that is not a regular file (a link to
// a regular file counts as one). A missing path is not.
bool existsButNotRegular(const QString &filePath);

// Creates, writes, flushes and removes a small file in `folder`: whether the
// console can save its files there. Returns false with the reason.
bool probeWritable(const QString &folder, QString *error);

// The Chinese words for a system error number, with the system's own text.
QString reason(int error);

} // namespace SafeFile
