#pragma once
#include <QWidget>

#include <functional>

class DepositService;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The deposit window "分机押金充值": pays a deposit in for one extension, one
// account or a range of extension numbers, and edits the arrears policy
// (login.ini [OM]). Its two policy selections are the policy in force; the
// work is DepositService's. Made once at start, hidden when cancelled.
// (Legacy name TYjsetForm.)
class DepositWindow : public QWidget
{
    Q_OBJECT
public:
    DepositWindow(DepositService &service, std::function<QString()> loginIni, QWidget *parent = nullptr);

    QComboBox *ComboBox2 = nullptr; // 帐号名称
    QComboBox *ComboBox1 = nullptr; // 分机号码
    QLineEdit *Edit1 = nullptr;     // 充值金额
    QLineEdit *DBEdit3 = nullptr;   // 余额 (read only)
    QCheckBox *sCheckBox1 = nullptr; // 批量添加押金
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr; // 号码范围 .. 至
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;
    QComboBox *ComboBox3 = nullptr; // 是否允许欠费呼叫
    QComboBox *ComboBox4 = nullptr; // 欠费时的呼叫权限
    QLabel *Label11 = nullptr;

    void showExtensionBalance(); // an extension picked (ComboBox1Click)
    void showAccountBalance();   // an account picked (ComboBox2Click)
    void topUp();                // 确定 (Button1)
    void cancelTopUp();          // 取消 (Button2)
    void editPolicy();           // 编辑 (Button3)
    void savePolicy();           // 保存 (Button4)

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPolicy();   // the stored policy shown, locked (FormCreate)
    void resetEntries(); // the lists afresh, amount 0, policy reread (FormShow)
    void readPolicy();
    void writePolicy();
    void policySelected();
    void setPolicyEditing(bool on);

    DepositService &m_service;
    std::function<QString()> m_loginIni;
};
