#include "store/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

QByteArray convert(const char *to, const char *from, const QByteArray &in)
{
    if (in.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    std::vector<char> out(static_cast<size_t>(in.size()) * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char *dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A character the target cannot hold: write '?' and go on.
            if (dstLeft == 0)
                break;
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
    iconv_close(cd);
    return QByteArray(out.data(), static_cast<qsizetype>(dst - out.data()));
}

} // namespace

namespace gbk {

QByteArray encode(const QString &text)
{
    return convert("GBK", "UTF-8", text.toUtf8());
}

QString decode(const QByteArray &bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GBK", bytes));
}

} // namespace gbk
