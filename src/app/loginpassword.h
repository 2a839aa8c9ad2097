#pragma once
#include <QByteArray>
#include <QString>

// Passwords of the console's users are kept only as salted hashes (argon2id
// in libsodium's string form). A typed password is normalised the same way
// when it is set and when it is checked: leading and trailing blanks are
// removed.
namespace LoginPassword {
QString normalise(const QString &typed);
// Hash of the normalised password; empty on failure (out of memory).
QString hash(const QString &typed);
// True when `stored` is a hash that `typed` (normalised) matches. Anything
// that is not a hash of ours never matches.
bool verify(const QString &stored, const QString &typed);
bool looksLikeHash(const QString &stored);
} // namespace LoginPassword
