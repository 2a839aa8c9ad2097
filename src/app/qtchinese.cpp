#include "app/qtchinese.h"

#include <QByteArray>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <optional>

namespace {

// Words of Qt's dialogs that Qt's Chinese translation does not hold (the
// file icon provider's context got a new name in Qt 6): the type column of
// the file dialog.
class MissingQtWords : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        static const QHash<QByteArray, QString> words{
            {"QAbstractFileIconProvider\nFolder", QStringLiteral("文件夹")},
            {"QAbstractFileIconProvider\nFile Folder", QStringLiteral("文件夹")},
            {"QAbstractFileIconProvider\nDrive", QStringLiteral("驱动器")},
            {"QAbstractFileIconProvider\nShortcut", QStringLiteral("快捷方式")},
            {"QAbstractFileIconProvider\nAlias", QStringLiteral("替身")},
            {"QAbstractFileIconProvider\nUnknown", QStringLiteral("未知")},
        };
        return words.value(QByteArray(context) + '\n' + source);
    }
};

// An environment variable, and putting it back as it was.
struct SavedVariable {
    explicit SavedVariable(const char *name) : name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            value = qgetenv(name);
    }
    void restore() const
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    const char *name;
    std::optional<QByteArray> value;
};

} // namespace

std::unique_ptr<QApplication> makeApplication(int &argc, char **argv)
{
    const SavedVariable all("LC_ALL");
    qputenv("LC_ALL", "zh_CN.UTF-8");
    auto app = std::make_unique<QApplication>(argc, argv);
    all.restore();
    // The application object set the C library's locale from the changed
    // environment (and that fails where zh_CN is not installed): set it again
    // from the real one.
    std::setlocale(LC_ALL, "");
    return app;
}

bool useChineseForQt(QCoreApplication &app)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    auto *qtTexts = new QTranslator(&app);
    const bool found = qtTexts->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (found)
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
    QCoreApplication::installTranslator(new MissingQtWords(&app));
    return found;
}
