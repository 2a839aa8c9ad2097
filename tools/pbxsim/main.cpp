// pbxsim: a telephone switch on a pseudo-terminal, for trying and testing
// the console without a switch. See README.md.
#include "pbxsim/sampleimage.h"
#include "pbxsim/simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP end the event loop through this pair, so the
// simulator ends as after a normal exit: its image saved, its link removed.
int stopSignalPipe[2] = {-1, -1};

// Makes a single write and nothing else, because a signal handler may call only async-signal-safe
// functions. The byte wakes the notifier that main puts on the other end, and quit is then called
// from the event loop.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopSignalPipe[1], &byte, 1);
}

// Removes the link at `where` when it still leads to `target` (another
// simulator may have made its own link there since).
void removeOwnLink(const QByteArray &where, const QByteArray &target)
{
    char buf[4096];
    // readlink puts no terminating zero in the buffer, so n bounds the comparison. It returns -1
    // for a path that is missing or is not a link, and then nothing is removed.
    const ssize_t n = ::readlink(where.constData(), buf, sizeof buf);
    if (n >= 0 && QByteArray(buf, int(n)) == target)
        ::unlink(where.constData());
}

} // namespace

// The memory image is settled before the pty is created, so a console can't connect to a switch
// that is still loading. The script is queued last, when signals, link and frame printing are in
// place. A setup step that ends the run returns 2.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Telephone switch simulator on a pseudo-terminal"));
    p.addHelpOption();
    QCommandLineOption image(QStringLiteral("image"), QStringLiteral("memory image file (8192 bytes)"), QStringLiteral("FILE"));
    QCommandLineOption save(QStringLiteral("save"), QStringLiteral("save the memory image here at exit"), QStringLiteral("FILE"));
    QCommandLineOption keep(QStringLiteral("keep"),
                            QStringLiteral("keep the memory image in FILE between runs: read from it when it exists "
                                           "(else from --image), written to it after every configuration write"),
                            QStringLiteral("FILE"));
    QCommandLineOption script(QStringLiteral("script"), QStringLiteral("script of events, lines and pauses"), QStringLiteral("FILE"));
    QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("line rate in baud (0 = as fast as possible)"), QStringLiteral("BAUD"), QStringLiteral("0"));
    QCommandLineOption readRate(QStringLiteral("read-rate"),
                                QStringLiteral("line rate in baud of what the simulator receives (0 = as soon as it arrives)"),
                                QStringLiteral("BAUD"), QStringLiteral("0"));
    QCommandLineOption link(QStringLiteral("link"), QStringLiteral("also make a symbolic link to the pty here"), QStringLiteral("PATH"));
    QCommandLineOption log(QStringLiteral("log"), QStringLiteral("print every frame received, with its arrival time in ms"));
    QCommandLineOption sample(QStringLiteral("write-sample"), QStringLiteral("write the built-in sample memory image and exit"), QStringLiteral("FILE"));
    QCommandLineOption loop(QStringLiteral("loop"), QStringLiteral("play the script again each time it has been sent"));
    p.addOptions({image, save, keep, script, rate, readRate, link, log, sample, loop});
    // process() ends the program itself on --help or an unknown option.
    p.process(app);
    if (p.isSet(sample)) {
        QFile f(p.value(sample));
        const QByteArray img = pbxsim::sampleImage();
        if (!f.open(QIODevice::WriteOnly) || f.write(img) != img.size()) {
            fprintf(stderr, "pbxsim: cannot write %s\n", qPrintable(p.value(sample)));
            return 2;
        }
        return 0;
    }

    pbxsim::SwitchSimulator sim;
    QString error;
    // The kept image of earlier runs, else the one given (else all zeros).
    const QString keptImage = p.value(keep);
    // A kept file that exists but can't be loaded ends the run instead of falling back to --image,
    // because keepImageIn below writes at once and would replace it.
    if (!keptImage.isEmpty() && QFile::exists(keptImage)) {
        if (!sim.loadImage(keptImage, &error)) {
            fprintf(stderr, "pbxsim: %s: %s (remove it to start again from the --image file)\n", qPrintable(keptImage),
                    qPrintable(error));
            return 2;
        }
    } else if (p.isSet(image) && !sim.loadImage(p.value(image), &error)) {
        fprintf(stderr, "pbxsim: %s\n", qPrintable(error));
        return 2;
    }
    // Connected before keepImageIn, which saves at once and reports a failure through this signal;
    // main prints no message of its own when it returns 2 there.
    QObject::connect(&sim, &pbxsim::SwitchSimulator::keptImageFailed, [](const QString &path) {
        fprintf(stderr, "pbxsim: cannot write the memory image to %s\n", qPrintable(path));
    });
    if (!keptImage.isEmpty() && !sim.keepImageIn(keptImage))
        return 2;
    if (!sim.start(&error)) {
        fprintf(stderr, "pbxsim: %s\n", qPrintable(error));
        return 2;
    }
    // toInt gives 0 for text that is not a number, so such a rate means no pacing.
    sim.setBaud(p.value(rate).toInt());
    sim.setReadBaud(p.value(readRate).toInt());
    // The pair must exist before the handlers are installed, since they write to it. A signal that
    // comes before app.exec leaves its byte waiting in the socket, and the notifier finds it once
    // the loop runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopSignalPipe) != 0) {
        fprintf(stderr, "pbxsim: cannot set up its signal handling\n");
        return 2;
    }
    QSocketNotifier stopNotifier(stopSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction stop = {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &stop, nullptr);
    // The link to the pty lives as long as the simulator: a path left behind
    // would lead, once the pty's number is given to another terminal, to
    // that terminal.
    const QByteArray linkTarget = sim.slavePath().toLocal8Bit();
    const QByteArray linkPath = p.isSet(link) ? p.value(link).toLocal8Bit() : QByteArray();
    // symlink fails on a path that exists, so the old entry goes first. Failing to make the link
    // doesn't end the run, as the pty's own path is still printed below.
    if (!linkPath.isEmpty()) {
        ::unlink(linkPath.constData());
        if (::symlink(linkTarget.constData(), linkPath.constData()) != 0)
            fprintf(stderr, "pbxsim: cannot link %s\n", linkPath.constData());
    }
    // Flushed at once because stdout is fully buffered when it goes to a pipe, and a program that
    // started the simulator would wait for the path.
    printf("%s\n", qPrintable(sim.slavePath()));
    fflush(stdout);

    const bool printFrames = p.isSet(log);
    QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, [&](const pbxsim::Frame &f) {
        if (printFrames) {
            printf("frame %02X %02X %02X at %lld ms\n", f.b1, f.b2, f.b3, static_cast<long long>(f.atMs));
            fflush(stdout);
        }
    });
    if (p.isSet(script)) {
        QFile f(p.value(script));
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        // runScript only queues what is to be sent; bytes go out once the event loop runs. When
        // the file can't be opened, error is still empty, because the earlier steps that fill it
        // end the run, so the file's own message is printed.
        if (text.isEmpty() || !sim.runScript(text, &error)) {
            fprintf(stderr, "pbxsim: script: %s\n", qPrintable(error.isEmpty() ? f.errorString() : error));
            if (!linkPath.isEmpty())
                removeOwnLink(linkPath, linkTarget);
            return 2;
        }
        // Once everything queued has gone out (the script's last pause
        // included), the script starts over.
        if (p.isSet(loop))
            QObject::connect(&sim, &pbxsim::SwitchSimulator::allSent, &sim,
                             [&sim, text] { sim.runScript(text); }, Qt::QueuedConnection);
    }
    // Commands on standard input, one per line.
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // At end of input the descriptor stays readable, so the notifier would fire without end.
        // It is switched off and the simulator runs on without commands.
        if (n <= 0) {
            in.setEnabled(false);
            return;
        }
        // Text ending in a newline gives an empty last piece, which runCommand accepts as nothing
        // to do.
        for (const QString &line : QString::fromUtf8(buf, n).split(QLatin1Char('\n'))) {
            QString why;
            if (!sim.runCommand(line, &why))
                fprintf(stderr, "pbxsim: %s\n", qPrintable(why));
        }
    });
    const int rc = app.exec();
    if (!linkPath.isEmpty())
        removeOwnLink(linkPath, linkTarget);
    if (p.isSet(save))
        sim.saveImage(p.value(save));
    return rc;
}
