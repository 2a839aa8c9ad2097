/*
 * Stores the status panel texts, starting from fixed labels, and signals only real changes.
 */
#include "core/statuspanels.h"

StatusPanels::StatusPanels(QObject *parent) : QObject(parent)
{
    m_texts = {QStringLiteral("登陆用户"), QStringLiteral("无"),   QStringLiteral("通信参数"), QString(),
               QStringLiteral("通信状态"), QStringLiteral("RX"),   QStringLiteral("TX"),       QStringLiteral("当前操作"),
               QStringLiteral("状态监控"), QString(),              QStringLiteral("现在时间"), QString(),
               QString()};
}

void StatusPanels::setText(int panel, const QString &text)
{
    // at() throws for a panel out of range; a negative number becomes a huge index and throws too.
    auto &slot = m_texts.at(static_cast<size_t>(panel));
    if (slot == text)
        return;
    slot = text;
    emit changed(panel, text);
}
