#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;

// The administrator-password prompt "提示信息！" (Tpasswdog): the label
// "请输入管理员密码：", a masked edit, 确定 and 取消; Enter clicks 确定.
// Made anew for each use.
class ClearCallsPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ClearCallsPasswordDialog(QWidget *parent = nullptr);
    QLineEdit *passwordEdit = nullptr; // the masked edit (Edit1)
    QString password() const;
};
