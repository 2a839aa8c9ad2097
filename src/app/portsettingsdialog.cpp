/*
 * Turns stored port settings into a form and the edited form back into settings. The constructor
 * keeps a copy of what it was given and fills the boxes; apart from the port box, each holds the
 * stored word as item data beside the caption shown. Confirming runs accept(), which closes the
 * dialog only when refusal() returns no text, and settings() then reads the boxes. samplePicture()
 * builds the same dialog without showing it and paints a framed picture from it.
 */
#include "app/portsettingsdialog.h"

#include "link/comport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>

PortSettingsDialog::PortSettingsDialog(const PortSettings &current, const QString &title, QWidget *parent)
    : QDialog(parent), m_base(current)
{
    setWindowTitle(title);
    auto *form = new QFormLayout(this);
    m_port = new QComboBox(this);
    m_port->setEditable(true);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        m_port->addItem(info.systemLocation());
    // A stored port that is not present now, such as an unplugged adapter, still gets an entry, so
    // it stays selected and can be confirmed.
    if (m_port->findText(current.port) < 0)
        m_port->insertItem(0, current.port);
    m_port->setCurrentText(current.port);
    form->addRow(QStringLiteral("端口："), m_port);

    m_baud = new QComboBox(this);
    for (const QString &w : PortSettings::baudWords())
        m_baud->addItem(w == QLatin1String("Custom") ? QStringLiteral("自定义") : w, w);
    m_baud->setCurrentIndex(std::max(0, m_baud->findData(current.baudWord)));
    form->addRow(QStringLiteral("波特率："), m_baud);
    m_custom = new QSpinBox(this);
    // The range comes before the value: a new spin box ends at 99, so a stored 250000 set first
    // would be cut to 99.
    m_custom->setRange(50, 4000000);
    m_custom->setValue(current.customBaud);
    form->addRow(QStringLiteral("自定义波特率："), m_custom);
    auto syncCustom = [this] { m_custom->setEnabled(m_baud->currentData().toString() == QLatin1String("Custom")); };
    connect(m_baud, &QComboBox::currentIndexChanged, this, syncCustom);
    // The index was set before the signal was connected, so the first enabled state needs this
    // direct call.
    syncCustom();

    auto combo = [this](const QList<std::pair<QString, QString>> &items, const QString &cur) {
        auto *c = new QComboBox(this);
        for (const auto &[word, caption] : items)
            c->addItem(caption, word);
        // findData gives -1 for a word not in the list, and max turns that into the first entry:
        // stored stop bits "1.5" show as "1", and confirming returns "1".
        c->setCurrentIndex(std::max(0, c->findData(cur)));
        return c;
    };
    m_dataBits = combo({{"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}}, current.dataBits);
    form->addRow(QStringLiteral("数据位："), m_dataBits);
    // No "1.5": serial ports on Linux have 1 or 2 stop bits only (a settings
    // file that asks for 1.5 is refused when the port opens).
    m_stopBits = combo({{"1", "1"}, {"2", "2"}}, current.stopBits);
    form->addRow(QStringLiteral("停止位："), m_stopBits);
    m_parity = combo({{"None", QStringLiteral("无")}, {"Odd", QStringLiteral("奇校验")}, {"Even", QStringLiteral("偶校验")},
                      {"Mark", QStringLiteral("标记")}, {"Space", QStringLiteral("空格")}},
                     current.parity);
    form->addRow(QStringLiteral("校验位："), m_parity);
    m_flow = combo({{"None", QStringLiteral("无")}, {"Hardware", QStringLiteral("硬件")},
                    {"Software", QStringLiteral("软件")}, {"Custom", QStringLiteral("自定义")}},
                   current.flowControl);
    form->addRow(QStringLiteral("流控制："), m_flow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // QDialog::accept is virtual, so this connection reaches the override with the port check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

PortSettings PortSettingsDialog::settings() const
{
    // Starting from the stored copy keeps the value of anything that has no box here.
    PortSettings s = m_base;
    s.port = m_port->currentText().trimmed();
    s.baudWord = m_baud->currentData().toString();
    s.customBaud = m_custom->value();
    s.dataBits = m_dataBits->currentData().toString();
    s.stopBits = m_stopBits->currentData().toString();
    s.parity = m_parity->currentData().toString();
    s.flowControl = m_flow->currentData().toString();
    return s;
}

QString PortSettingsDialog::refusal(const QString &typed, const QStringList &listed)
{
    // Trimmed as in settings(), so the name checked is the name handed back.
    const QString port = typed.trimmed();
    if (listed.contains(port) || ComPort::isCharacterDevice(ComPort::devicePath(port)))
        return {};
    return QStringLiteral("%1 不是串口设备，请重新选择端口！").arg(port.isEmpty() ? QStringLiteral("（空）") : port);
}

void PortSettingsDialog::accept()
{
    // Includes the stored port the constructor may have added, so that one passes without a device
    // check.
    QStringList listed;
    for (int i = 0; i < m_port->count(); ++i)
        listed << m_port->itemText(i);
    const QString why = refusal(m_port->currentText(), listed);
    if (!why.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("警告"), why);
        return;
    }
    QDialog::accept();
}

QPixmap PortSettingsDialog::samplePicture()
{
    PortSettings sample;
    sample.port = QStringLiteral("/dev/ttyS0");
    sample.baudWord = QStringLiteral("2400");
    sample.dataBits = QStringLiteral("8");
    sample.stopBits = QStringLiteral("1");
    sample.parity = QStringLiteral("None");
    sample.flowControl = QStringLiteral("None");
    PortSettingsDialog dlg(sample, QStringLiteral("通信参数"));
    dlg.m_port->setCurrentText(sample.port);
    dlg.adjustSize();
    dlg.ensurePolished();
    const QPixmap body = dlg.grab();
    // The dialog under a title bar, in a frame, as the user will see it.
    const int title = 24;
    // One pixel of frame on each side plus the title bar: a 300 x 200 body gives 302 x 226, with
    // the body drawn at (1, 25).
    QPixmap picture(body.width() + 2, body.height() + title + 2);
    picture.fill(QColor(74, 111, 165));
    QPainter p(&picture);
    p.drawPixmap(1, title + 1, body);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(8, 0, picture.width() - 16, title + 1), Qt::AlignVCenter | Qt::AlignLeft, dlg.windowTitle());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 0, 0), 3));
    // The geometry is relative to the dialog, so it moves by the same offset as the body, after
    // growing 4 pixels on each side to clear the field.
    const QRect field = dlg.m_port->geometry().adjusted(-4, -4, 4, 4).translated(1, title + 1);
    p.drawRoundedRect(field, 4, 4);
    p.end();
    return picture;
}
