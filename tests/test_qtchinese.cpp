// Qt's own dialogs speak Chinese: the translation is installed, the dialogs
// are Qt's widget dialogs, and the default locale writes dates in Chinese.
#include "app/qtchinese.h"
#include "support/helpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace {

// Set by main, which makes the application object as the console does.
bool installed = false;
std::string cLocaleBefore;
std::optional<QByteArray> lcAllBefore;

class QtChinese : public ::testing::Test
{
};

bool hasHan(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

TEST_F(QtChinese, QtsTextsComeOutInChinese)
{
    ASSERT_TRUE(installed) << "qtbase_zh_CN.qm not found in Qt's translations folder";
    const struct {
        const char *context;
        const char *source;
    } texts[] = {
        {"QPlatformTheme", "Cancel"},        {"QPlatformTheme", "Save"},
        {"QPlatformTheme", "Open"},          {"QFileDialog", "File &name:"},
        {"QFileDialog", "Look in:"},         {"QFileDialog", "Create New Folder"},
        {"QFileSystemModel", "Date Modified"}, {"QAbstractFileIconProvider", "Folder"},
        {"QColorDialog", "&Basic colors"},   {"QPrintDialog", "Print"},
        {"QAbstractFileIconProvider", "Drive"},
    };
    for (const auto &t : texts) {
        const QString out = QCoreApplication::translate(t.context, t.source);
        EXPECT_TRUE(hasHan(out)) << t.context << " " << t.source << " -> " << out.toStdString();
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("文件夹"));
    // Words of neither translation stay as they are.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Nothing"), QStringLiteral("Nothing"));
}

TEST_F(QtChinese, DatesAndNumbersOfTheDefaultLocaleAreChinese)
{
    const QLocale locale;
    EXPECT_EQ(locale.language(), QLocale::Chinese);
    EXPECT_EQ(locale.territory(), QLocale::China);
    const QDate day(2026, 12, 17);
    EXPECT_EQ(locale.toString(day, QLocale::LongFormat), QStringLiteral("2026年12月17日星期四"));
    EXPECT_EQ(locale.toString(day, QLocale::ShortFormat), QStringLiteral("2026/12/17"));
    EXPECT_EQ(locale.monthName(12), QStringLiteral("十二月"));
    // Qt's system locale too, for the dates and sizes it writes (the file
    // dialog's).
    EXPECT_EQ(QLocale::system().toString(QDateTime(day, QTime(9, 5)), QLocale::ShortFormat),
              QStringLiteral("2026/12/17 09:05"));
    EXPECT_TRUE(hasHan(QLocale::system().formattedDataSize(1))) << QLocale::system().formattedDataSize(1).toStdString();
}

// Making the application object that way leaves the environment and the C
// library's locale as they were.
TEST_F(QtChinese, EnvironmentAndCLocaleStayAsTheyWere)
{
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), cLocaleBefore);
    EXPECT_EQ(qEnvironmentVariableIsSet("LC_ALL"), lcAllBefore.has_value());
    if (lcAllBefore) {
        EXPECT_EQ(qgetenv("LC_ALL"), *lcAllBefore);
    }
}

// The save dialog, as the backup and the exports open it: Qt's own widgets
// (a native dialog would have none), its buttons and its file list in
// Chinese, a folder's type and date included.
TEST_F(QtChinese, SaveDialogIsQtsOwnAndChinese)
{
    ASSERT_TRUE(installed);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("备份")));
    QFile f(dir.filePath(QStringLiteral("话单.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    QFileDialog dlg(nullptr, QStringLiteral("备份数据"), dir.path(), QStringLiteral("所有文件 (*);;备份文件 (*.QB)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.resize(760, 460);
    dlg.show();
    auto *buttons = dlg.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr) << "not Qt's widget dialog";
    ASSERT_TRUE(buttons->isVisible());
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_TRUE(hasHan(buttons->button(QDialogButtonBox::Save)->text()));

    auto *model = dlg.findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    QModelIndex folder;
    ASSERT_TRUE(waitFor([&] {
        folder = model->index(dir.filePath(QStringLiteral("备份")));
        return folder.isValid() && !model->data(folder.siblingAtColumn(2)).toString().isEmpty()
               && !model->data(folder.siblingAtColumn(3)).toString().isEmpty();
    }));
    const QString type = model->data(folder.siblingAtColumn(2)).toString();
    const QString date = model->data(folder.siblingAtColumn(3)).toString();
    EXPECT_EQ(type, QStringLiteral("文件夹"));
    EXPECT_EQ(type, QCoreApplication::translate("QAbstractFileIconProvider", "Folder"));
    EXPECT_TRUE(hasHan(type)) << type.toStdString();
    // The folder was made today: its date reads as the Chinese locale writes it.
    EXPECT_TRUE(date.startsWith(QDate::currentDate().toString(QStringLiteral("yyyy/M/d ")))) << date.toStdString();
    EXPECT_TRUE(hasHan(model->headerData(3, Qt::Horizontal).toString()));

    const QString shots = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        if (auto *view = dlg.findChild<QTreeView *>())
            view->setColumnWidth(3, 170);
        spin(200);
        dlg.grab().save(shots + QStringLiteral("/save-dialog.png"));
    }
}

// This program makes its application object as the console does, so that
// Qt's system locale is the one the console runs with.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsSet("LC_ALL"))
        lcAllBefore = qgetenv("LC_ALL");
    cLocaleBefore = std::setlocale(LC_ALL, "");
    const std::unique_ptr<QApplication> app = makeApplication(argc, argv);
    installed = useChineseForQt(*app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
