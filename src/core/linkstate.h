#pragma once
#include <QString>

// Texts of the link state (status panel 3). Only LinkUp means the link works.
namespace LinkText {
inline const QString LinkUp = QStringLiteral("与交换机连接成功");
inline const QString LinkFailed = QStringLiteral("与交换机连接失败");
inline const QString PortOpened = QStringLiteral("请点击用户登陆按钮！");
inline const QString LoginTrying = QStringLiteral("登录成功！正在尝试联机！");
inline const QString Trying = QStringLiteral("正在尝试与交换机通信");
inline const QString OpenFailed = QStringLiteral("打开串口失败！");
} // namespace LinkText
