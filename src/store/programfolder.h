#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The program folder: where Data, LOG, Bill, Back, Image and the settings
// files live. The executable's folder unless --home names another one.
namespace ProgramFolder {
void set(const QString &dir);
QString path();                         // absolute, without trailing separator
QString file(const QString &relative);  // path() + "/" + relative ('\\' accepted)
// Creates Data, LOG, Bill and Back when they are missing. Returns false when
// one of them cannot be made.
bool ensureFolders();
// Start: creates the folders as ensureFolders, then writes and removes a
// small file in the program folder and in Data. Returns, in Chinese, what
// failed (folders that cannot be made, a folder that cannot be written).
QStringList startProblems();
// The console's command for this program folder, as typed in a shell: the
// executable, --home with the folder, then `option` (e.g.
// "--create-database"), each word quoted where the shell needs it.
QString consoleCommand(const QString &option);
// `word` as one word of a POSIX shell: as it is when it holds only
// characters the shell takes literally, else in single quotes.
QString shellWord(const QString &word);
// Makes sure the folder that will hold `filePath` exists.
bool ensureParent(const QString &filePath);
// Writes `bytes` to `filePath` through a temporary file in the same folder
// that replaces the target only when everything was written and flushed
// (SafeFile::replace); otherwise the target keeps its previous bytes.
bool writeReplacing(const QString &filePath, const QByteArray &bytes, QString *error);
} // namespace ProgramFolder
