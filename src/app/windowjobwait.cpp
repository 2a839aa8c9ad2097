#include "app/windowjobwait.h"

#include "core/windowaction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QWidget>

namespace {
// How often work put off behind a job looks again whether the window is
// done with the job's outcome (a message box still up).
constexpr int kPutOffRetryMs = 20;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QWidget *activeModal()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}
} // namespace

WindowJobWait::WindowJobWait(QObject *parent) : QObject(parent)
{
    m_putOffTimer.setSingleShot(true);
    m_putOffTimer.setInterval(kPutOffRetryMs);
    connect(&m_putOffTimer, &QTimer::timeout, this, &WindowJobWait::runPutOff);
    m_longWaitTimer.setSingleShot(true);
    m_longWaitTimer.setInterval(LongWaitMs);
    connect(&m_longWaitTimer, &QTimer::timeout, this, [this] { showLongWait(true); });
}

WindowJobWait::~WindowJobWait()
{
    if (m_depth > 0 && qApp) {
        qApp->removeEventFilter(this);
        restoreCursor();
    }
}

bool WindowJobWait::run(const std::function<bool()> &job)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool windows = qobject_cast<QApplication *>(app) != nullptr;
    const WindowAction::JobHold hold;
    if (m_depth++ == 0 && app) {
        m_modalAtStart = activeModal();
        app->installEventFilter(this);
        if (windows) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_busyCursor = true;
        }
        m_longWaitTimer.start();
    }
    const bool ok = job();
    if (--m_depth == 0 && app) {
        m_longWaitTimer.stop();
        showLongWait(false);
        app->removeEventFilter(this);
        restoreCursor();
        if (!m_putOff.isEmpty())
            m_putOffTimer.start(0);
    }
    return ok;
}

void WindowJobWait::showLongWait(bool shown)
{
    if (shown == m_longWaitShown)
        return;
    m_longWaitShown = shown;
    if (shown && longWait)
        restoreCursor(); // the wait window is for the user to use
    if (longWait)
        longWait(shown);
}

void WindowJobWait::restoreCursor()
{
    if (!m_busyCursor)
        return;
    m_busyCursor = false;
    QApplication::restoreOverrideCursor();
}

void WindowJobWait::afterJob(QObject *context, std::function<void()> work)
{
    if (!busy() && m_putOff.isEmpty()) {
        work();
        return;
    }
    m_putOff.append({context, std::move(work), activeModal()});
    if (!busy() && !m_putOffTimer.isActive())
        m_putOffTimer.start(0);
}

void WindowJobWait::runPutOff()
{
    if (busy() || m_runningPutOff)
        return; // the end of the job (or of the work running) starts it again
    m_runningPutOff = true;
    // Whatever a job's reply opened (a message box) is answered first.
    for (qsizetype i = 0; i < m_putOff.size();) {
        if (!m_putOff[i].context) {
            m_putOff.removeAt(i);
            continue;
        }
        QWidget *modal = activeModal();
        if (modal && modal != m_putOff[i].modal) {
            ++i;
            continue;
        }
        const PutOff p = m_putOff.takeAt(i);
        p.work();
        if (busy())
            break; // it started a job: the rest waits for that one
    }
    m_runningPutOff = false;
    if (!m_putOff.isEmpty() && !busy())
        m_putOffTimer.start(kPutOffRetryMs);
}

bool WindowJobWait::eventFilter(QObject *watched, QEvent *event)
{
    if (m_depth == 0)
        return false;
    const QEvent::Type type = event->type();
    // A modal box something else opened meanwhile (a timer's message) is
    // answered while the job waits: its input passes (the modality keeps
    // every other window's away), and it may close.
    QWidget *modal = activeModal();
    const bool newModal = modal && modal != m_modalAtStart;
    if (newModal && type != QEvent::Close)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken as the focus widget's own key, which is then swallowed: no
        // shortcut fires.
        event->accept();
        return true;
    }
    if (isUserInput(type))
        return true;
    if (type == QEvent::Close && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
        auto *widget = static_cast<QWidget *>(watched);
        if ((newModal && widget == modal) || widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup)
            return false;
        // The window closes once its job has ended, not under it.
        QPointer<QWidget> window(widget);
        event->ignore();
        afterJob(window, [window] {
            if (window && window->isVisible())
                window->close();
        });
        return true;
    }
    return false;
}
