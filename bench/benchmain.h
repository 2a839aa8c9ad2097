#pragma once
// The main of a benchmark program: its benchmarks run inside a Qt
// application object of type App (QCoreApplication, or QApplication for
// windows, offscreen unless a platform is set).
#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

template <class App>
int runQtBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
