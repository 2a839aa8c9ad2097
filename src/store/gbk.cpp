#include "store/gbk.h"

#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>

namespace {

// An open converter, one per direction and thread: opening one costs more
// than most of the short texts it converts.
class Converter
{
public:
    // `growth`: the most output bytes one input byte can take.
    Converter(const char *to, const char *from, int growth)
        : m_from(from), m_growth(growth), m_cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (isOpen())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool isOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Characters that cannot be converted become '?'; `exact` (when given)
    // is cleared when that happened.
    QByteArray convert(const QByteArray &in, bool *exact = nullptr);

private:
    const char *m_from;
    int m_growth;
    iconv_t m_cd;
};

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QByteArray Converter::convert(const QByteArray &in, bool *exact)
{
    if (in.isEmpty())
        return {};
    if (!isOpen())
        return in;
    iconv_t cd = m_cd;
    const char *from = m_from;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // the initial state
    QByteArray out(in.size() * m_growth + 16, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char *dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    // More room, should the estimate ever fall short.
    const auto grow = [&] {
        const qsizetype used = dst - out.data();
        out.resize(out.size() * 2 + 16);
        dst = out.data() + used;
        dstLeft = static_cast<size_t>(out.size() - used);
    };
    while (srcLeft > 0) {
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ || errno == EINVAL) {
            // A character the target cannot hold: write '?' and go on.
            if (exact)
                *exact = false;
            if (dstLeft == 0)
                grow();
            *dst++ = '?';
            --dstLeft;
            // Skip one input unit (one UTF-8 sequence or one byte).
            unsigned char c = static_cast<unsigned char>(*src);
            size_t skip = 1;
            if (std::string_view(from) == "UTF-8") {
                if (c >= 0xF0) skip = 4;
                else if (c >= 0xE0) skip = 3;
                else if (c >= 0xC0) skip = 2;
            }
            skip = std::min(skip, srcLeft);
            src += skip;
            srcLeft -= skip;
        } else {
            break;
        }
    }
    out.truncate(dst - out.data());
    return out;
}

} // namespace

namespace gbk {

// Both encodings write the ASCII characters as themselves.
QByteArray encode(const QString &text, bool *exact)
{
    if (exact)
        *exact = true;
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8))
        return utf8;
    // No character takes more bytes in code page 936 than in UTF-8 (one
    // that has no place there becomes one '?').
    thread_local Converter toGbk("GBK", "UTF-8", 1);
    return toGbk.convert(utf8, exact);
}

QString decode(const QByteArray &bytes, bool *exact)
{
    if (exact)
        *exact = true;
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local Converter fromGbk("UTF-8", "GBK", 3);
    return QString::fromUtf8(fromGbk.convert(bytes, exact));
}

QByteArray utf8Bom()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

bool isWholeGbk(const QByteArray &bytes)
{
    bool exact = true;
    decode(bytes, &exact);
    return exact;
}

bool isWholeUtf8(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes); // decodes only when it becomes a QString
    return !utf8.hasError();
}

Encoding detect(const QByteArray &bytes)
{
    if (bytes.startsWith(utf8Bom()))
        return Encoding::Utf8WithBom;
    if (isWholeGbk(bytes) || !isWholeUtf8(bytes))
        return Encoding::Gbk;
    return Encoding::Utf8;
}

bool readsBothWays(const QByteArray &bytes)
{
    return !bytes.startsWith(utf8Bom()) && !isAscii(bytes) && isWholeGbk(bytes) && isWholeUtf8(bytes);
}

QString decodeAs(Encoding encoding, const QByteArray &bytes, bool *exact)
{
    if (encoding == Encoding::Gbk)
        return decode(bytes, exact);
    const QByteArray body = encoding == Encoding::Utf8WithBom && bytes.startsWith(utf8Bom()) ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (exact)
        *exact = !utf8.hasError();
    return text;
}

QByteArray encodeAs(Encoding encoding, const QString &text, bool *exact)
{
    if (encoding == Encoding::Gbk)
        return encode(text, exact);
    if (exact)
        *exact = true;
    return text.toUtf8();
}

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Gbk: return QStringLiteral("GBK");
    case Encoding::Utf8: return QStringLiteral("UTF-8");
    case Encoding::Utf8WithBom: return QStringLiteral("UTF-8（带 BOM）");
    }
    return {};
}

} // namespace gbk
