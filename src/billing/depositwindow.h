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
// work is DepositService's. Made once at start, hidden when cancelled. Its
// actions take the windows' one gate (WindowAction): activated again,
// however, while one is under way (a top-up waiting for the database),
// they do nothing.
// (Legacy name TYjsetForm.)
class DepositWindow : public QWidget
{
    Q_OBJECT
public:
    DepositWindow(DepositService &service, std::function<QString()> loginIni, QWidget *parent = nullptr);

    QComboBox *accountBox = nullptr; // 帐号名称 (ComboBox2)
    QComboBox *extensionBox = nullptr; // 分机号码 (ComboBox1)
    QLineEdit *amountEdit = nullptr;     // 充值金额 (Edit1)
    QLineEdit *balanceEdit = nullptr;   // 余额, read only (DBEdit3)
    QCheckBox *batchBox = nullptr; // 批量添加押金 (sCheckBox1)
    QLineEdit *rangeFromEdit = nullptr, *rangeToEdit = nullptr; // 号码范围 .. 至 (Edit2, Edit3)
    // 确定, 取消, 编辑, 保存 (Button1..4)
    QPushButton *topUpButton = nullptr, *cancelButton = nullptr, *editPolicyButton = nullptr, *savePolicyButton = nullptr;
    QComboBox *arrearsAllowedBox = nullptr; // 是否允许欠费呼叫 (ComboBox3)
    QComboBox *arrearsClassBox = nullptr; // 欠费时的呼叫权限 (ComboBox4)
    QLabel *notesLabel = nullptr; // the notes under the window (Label11)

    void showExtensionBalance(); // an extension picked (ComboBox1Click)
    void showAccountBalance();   // an account picked (ComboBox2Click)
    void topUp();                // 确定 (Button1Click)
    void cancelTopUp();          // 取消 (Button2Click)
    void editPolicy();           // 编辑 (Button3Click)
    void savePolicy();           // 保存 (Button4Click)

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
