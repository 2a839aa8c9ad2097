/*
 * Hashes and checks passwords with libsodium, trimming the typed text the same way on both paths.
 * Each path first makes sure the library is initialised, and wipes its UTF-8 copy of the password
 * once the library call is done.
 */
#include "app/loginpassword.h"

#include <sodium.h>

#include <mutex>

namespace {
bool sodiumReady()
{
    static std::once_flag once;
    static bool ok = false;
    // sodium_init() returns 1 when the library was already initialised, so every result from 0 up
    // is a success.
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    return ok;
}
} // namespace

namespace LoginPassword {

QString normalise(const QString &typed)
{
    return typed.trimmed();
}

QString hash(const QString &typed)
{
    if (!sodiumReady())
        return {};
    QByteArray plain = normalise(typed).toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    if (rc != 0)
        return {};
    return QString::fromLatin1(out);
}

bool looksLikeHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

bool verify(const QString &stored, const QString &typed)
{
    if (!sodiumReady() || !looksLikeHash(stored))
        return false;
    const QByteArray h = stored.toLatin1();
    // One byte of buf must remain for the closing zero, because the library reads the hash as a C
    // string.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buf[crypto_pwhash_STRBYTES] = {};
    memcpy(buf, h.constData(), static_cast<size_t>(h.size()));
    QByteArray plain = normalise(typed).toUtf8();
    const bool ok = crypto_pwhash_str_verify(buf, plain.constData(), static_cast<unsigned long long>(plain.size())) == 0;
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return ok;
}

} // namespace LoginPassword
