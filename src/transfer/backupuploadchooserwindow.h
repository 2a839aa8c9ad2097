#pragma once
#include <QDialog>

#include <array>

class BackupUploadChooser;
class QCheckBox;
class QGroupBox;
class QPushButton;

// 上传备份 (legacy TUpSelForm): the seven items to upload and 确认上传. Not
// modal; the upload windows it opens are. The work is done by
// BackupUploadChooser.
class BackupUploadChooserWindow : public QDialog
{
    Q_OBJECT
public:
    explicit BackupUploadChooserWindow(BackupUploadChooser &chooser, QWidget *parent = nullptr);

    QGroupBox *itemGroup() const { return m_group; } // GroupBox1
    QCheckBox *itemBox(int n) const { return m_boxes[static_cast<size_t>(n - 1)]; } // CheckBox1 .. CheckBox7
    QPushButton *confirmButton() const { return m_confirm; } // 确认上传 (AdvGlowButton22)

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    BackupUploadChooser &m_chooser;
    QGroupBox *m_group = nullptr;
    std::array<QCheckBox *, 7> m_boxes{};
    QPushButton *m_confirm = nullptr;
};
