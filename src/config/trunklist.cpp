/*
 * Reads a typed trunk list into numbers and words the messages for a refused one. parse walks the
 * text character by character, collects a token up to the next space and gives it to takeToken,
 * which checks it and appends its trunks. The first fault ends the reading, and a result with an
 * error carries neither entries nor flags.
 */
#include "config/trunklist.h"

namespace trunklist {

namespace {

constexpr int MaxEntries = 32;

// A trunk number 1..32 written in decimal digits only, or 0.
int trunkNumber(const QString &text)
{
    // Nine digits always fit an int, so toInt below cannot overflow. Leading zeros pass: 007 gives
    // 7.
    if (text.isEmpty() || text.size() > 9)
        return 0;
    // Tested by hand because toInt would also accept a sign, as in +5.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const int n = text.toInt();
    return n >= 1 && n <= MaxEntries ? n : 0;
}

// Checks one finished token and appends its entries; false with the error set.
bool takeToken(const QString &token, Result &r)
{
    int dashes = 0;
    for (int i = 0; i < token.size(); ++i) {
        if (token[i] != QLatin1Char('-'))
            continue;
        // Stops "-5", "5-" and a lone "-", so both halves of a range have text later on. "1-2-"
        // also ends here, as its second dash is the last character, while "1--2" is refused for
        // several dashes.
        if (i == 0 || i == token.size() - 1) {
            r.error = Error::DashPosition;
            r.detail = token;
            return false;
        }
        if (++dashes > 1) {
            r.error = Error::SeveralDashes;
            r.detail = token;
            return false;
        }
    }
    if (dashes == 0) {
        const int t = trunkNumber(token);
        if (t == 0) {
            r.error = Error::NoSuchTrunk;
            r.detail = token;
            return false;
        }
        // Needs no limit check: parse does not begin a token once 32 entries are there.
        r.entries.push_back(t);
        return true;
    }
    const int dash = token.indexOf(QLatin1Char('-'));
    const QString startText = token.left(dash);
    const QString endText = token.mid(dash + 1);
    const int start = trunkNumber(startText);
    if (start == 0) {
        r.error = Error::NoSuchStart;
        r.detail = startText;
        return false;
    }
    const int end = trunkNumber(endText);
    if (end == 0) {
        r.error = Error::NoSuchEnd;
        r.detail = endText;
        return false;
    }
    if (start > end) {
        r.error = Error::StartAfterEnd;
        r.detail = token;
        return false;
    }
    // Both ends count. With 30 entries read, 5-6 makes 32 and passes, while 5-7 would make 33 and
    // is refused before anything is appended.
    if (r.entries.size() + (end - start + 1) > MaxEntries) {
        r.error = Error::TooMany;
        return false;
    }
    for (int t = start; t <= end; ++t)
        r.entries.push_back(t);
    return true;
}

} // namespace

Result parse(const QString &text)
{
    Result r;
    r.shownText = text;
    // trimmed treats a tab as blank, but the loop below splits at spaces only, so a tab between
    // numbers becomes part of a token and trunkNumber refuses it.
    if (text.trimmed().isEmpty()) {
        r.error = Error::Empty;
        return r;
    }
    // The last token is always ended by a blank; the box shows it.
    r.shownText = text + QLatin1Char(' ');
    QString token;
    bool anyToken = false;
    for (QChar c : std::as_const(r.shownText)) {
        if (c != QLatin1Char(' ')) {
            // Spaces may still follow a full list; the first character of a further token is
            // refused.
            if (r.entries.size() >= MaxEntries) {
                r.error = Error::TooMany;
                break;
            }
            token += c;
            continue;
        }
        // anyToken tells a leading blank from a repeated one: " 1" is refused, "1  2" gives 1 and
        // 2.
        if (!anyToken && token.isEmpty()) {
            r.error = Error::LeadingBlank;
            break;
        }
        if (token.isEmpty())
            continue; // further blanks
        anyToken = true;
        if (!takeToken(token, r))
            break;
        token.clear();
    }
    if (r.ok()) {
        // A repeated trunk sets the same flag again: "3 3" gives two entries but one flag.
        for (int t : std::as_const(r.entries))
            r.listed[static_cast<size_t>(t)] = true;
    } else {
        // Tokens before the fault have already been appended: "1 2 99" holds 1 and 2 at this
        // point.
        r.entries.clear();
        r.listed.fill(false);
    }
    return r;
}

QString Result::boxMessage() const
{
    switch (error) {
    case Error::None: return {};
    case Error::Empty: return QStringLiteral("端口号码不能为空!");
    case Error::TooMany: return QStringLiteral("最多只有32个外线端口！");
    case Error::LeadingBlank: return QStringLiteral("不能以空格开头！");
    case Error::DashPosition: return QStringLiteral("格式错误！-不能出现在字符开头或结束位置！") + detail;
    case Error::SeveralDashes: return QStringLiteral("格式错误！单字节内不能出现多个-！") + detail;
    case Error::NoSuchTrunk: return QStringLiteral("号码填写错误！不存在此外线端口号：") + detail;
    case Error::NoSuchStart: return QStringLiteral("号码填写错误！不存在此开始端口号：") + detail;
    case Error::NoSuchEnd: return QStringLiteral("号码填写错误！不存在此结束端口号：") + detail;
    case Error::StartAfterEnd: return QStringLiteral("格式错误！开始端口不能大于结束端口：") + detail;
    }
    return {};
}

QString Result::statusMessage(Step step) const
{
    // These two cases differ from the box text only in the width of the exclamation mark.
    if (error == Error::TooMany)
        return QStringLiteral("最多只有32个外线端口!");
    if (error == Error::Empty && step == Step::Attendant)
        return QStringLiteral("端口号码不能为空！");
    return boxMessage();
}

QString linkDownBox()
{
    return QStringLiteral("当前无法与交换机通信，无法完成设置!");
}

QString linkDownStatus(Step step)
{
    return step == Step::Attendant ? QStringLiteral("当前无法与交换机通信，无法完成设置！") : linkDownBox();
}

QString portClosedText()
{
    return QStringLiteral("无法使用串口通信！");
}

} // namespace trunklist
