#pragma once
#include <QApplication>

#include <memory>

// Qt's own texts in Chinese: the standard buttons and the file, colour and
// print dialogs take their words from Qt's Chinese translation (qtbase_zh_CN
// in Qt's translations folder, with the few words it lacks added here) and
// their dates from the Chinese locale. The dialogs are always Qt's own, never
// a desktop's native ones, so that they read in Chinese wherever the console
// runs.

// Makes the application object with Qt's system locale Chinese: the file
// dialog writes its dates (修改日期) and sizes by the system locale, not the
// default one, and Qt reads the system locale from the environment (LC_ALL
// first) while the application object is made. The environment and the C
// library's locale stay as they were.
std::unique_ptr<QApplication> makeApplication(int &argc, char **argv);

// Installs the translations (owned by `app`) and makes the Chinese locale the
// default one. Returns false when Qt's translation file is missing: its texts
// then stay English; the locale is set anyway.
bool useChineseForQt(QCoreApplication &app);
