/*
 * Lays out an HTML report, shows its pages and prints them, with the slow work on a second thread.
 * ReportPages lives on that thread and owns the document; ReportPreview stays on the window's
 * thread, posts calls to it and gets the results back as queued signals. Painting drives the
 * drawing: the strip paints what it has, asks for the visible pages it lacks, and is repainted as
 * each image arrives. Results carry their layout number and zoom, so those of an earlier report or
 * size are dropped. The two sides share the `cancelled` flag and, during a print, the printer.
 */
#include "billing/reportpreview.h"

#include "billing/progresswindow.h"
#include "core/prompter.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kGap = 12;       // pixels around and between the pages
// An image's memory grows with the square of the zoom, so the number kept has to stay bounded.
constexpr int kKeptPages = 12; // pages kept drawn
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.25, kMaxZoom = 4.0;
// The layout's units: pixels at 96 dots an inch.
constexpr double kLayoutDpi = 96.0;

// Draws page `page` of `doc` at the painter's origin, in its scale.
void drawPage(QPainter *p, QTextDocument &doc, int page)
{
    const QSizeF size = doc.pageSize();
    p->save();
    // The document is one tall column cut into pages. With a height of 700, page 2 covers 1400 to
    // 2100 and is shifted up by 1400; save() and restore() keep that shift from reaching the next
    // page.
    const QRectF clip(0, page * size.height(), size.width(), size.height());
    p->translate(0, -clip.top());
    doc.drawContents(p, clip);
    p->restore();
}

// Rounded up so that the edge of a page is not cut: 700.2 at zoom 1.25 is 875.25, giving 876. The
// drawing and its place in the strip both take their size from here, so they match.
QSize pixelsAt(const QSizeF &size, double zoom)
{
    return QSize(int(std::ceil(size.width() * zoom)), int(std::ceil(size.height() * zoom)));
}
} // namespace

ReportPages::ReportPages() = default;
ReportPages::~ReportPages() = default;

void ReportPages::layOut(quint64 layout, const QString &html, const QSizeF &pageSize)
{
    m_layout = layout;
    m_doc = std::make_unique<QTextDocument>();
    m_doc->setHtml(html);
    m_doc->setPageSize(pageSize);
    // QTextDocument lays out lazily; asking for the size forces the work now, on this thread,
    // before the page count is read.
    m_doc->documentLayout()->documentSize(); // the whole layout, here
    emit laidOut(layout, m_doc->pageCount());
}

void ReportPages::draw(int page, double zoom)
{
    // Nothing is emitted for a page that does not exist, so no answer comes back for such a
    // request.
    if (!m_doc || page >= m_doc->pageCount())
        return;
    QImage image(pixelsAt(m_doc->pageSize(), zoom), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is gone before the image is sent, so the drawing is complete and no painter
        // is open on data the other thread will read.
        QPainter p(&image);
        p.scale(zoom, zoom);
        drawPage(&p, *m_doc, page);
    }
    emit drawn(m_layout, page, zoom, image);
}

void ReportPages::print(QPrinter *printer)
{
    cancelled = false;
    QPainter painter;
    if (!m_doc || !painter.begin(printer)) {
        emit printEnded(0, false);
        return;
    }
    // The pages as laid out, scaled to the printer's page as it is set now.
    const QSizeF size = m_doc->pageSize();
    const QRectF paint = printer->pageLayout().paintRectPixels(printer->resolution());
    // The smaller ratio makes the page fit both ways without distortion. Page breaks stay as
    // previewed even if the user chose another paper, since the document is not laid out again.
    const double scale = std::min(paint.width() / size.width(), paint.height() / size.height());
    const int pages = m_doc->pageCount();
    for (int page = 0; page < pages; ++page) {
        // Looked at once a page, so a page already begun is finished. `page` is then the number of
        // pages drawn before the stop.
        if (cancelled) {
            printer->abort();
            painter.end();
            emit printEnded(page, false);
            return;
        }
        // Beginning the painter has already opened the first page; a call here for page 0 would
        // put a blank sheet in front.
        if (page > 0)
            printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        drawPage(&painter, *m_doc, page);
        painter.restore();
        emit printed(page + 1);
    }
    const bool ok = painter.end();
    emit printEnded(pages, ok);
}

// The pages one under the other, each from its drawing once it has come.
class ReportPreview::PageStrip : public QWidget
{
public:
    explicit PageStrip(ReportPreview *preview) : QWidget(preview), m_preview(preview) {}

    QSize pagePixels() const { return pixelsAt(m_preview->m_pageSize, m_preview->m_zoom); }
    QRect pageRect(int page) const
    {
        const QSize s = pagePixels();
        // With pages 800 high and a gap of 12, page 0 starts at 12 and page 2 at 12 + 2 × 812 =
        // 1636.
        return QRect(QPoint(kGap, kGap + page * (s.height() + kGap)), s);
    }
    void fit()
    {
        const QSize s = pagePixels();
        setFixedSize(s.width() + 2 * kGap, kGap + m_preview->pageCount() * (s.height() + kGap));
    }
    // The pages in `area` (strip coordinates): first and last.
    std::pair<int, int> pagesIn(const QRect &area) const
    {
        const int step = pagePixels().height() + kGap;
        // The range {0, -1} makes the callers' loops run zero times. The test on `step` also
        // covers a page height of 0.
        if (step <= kGap || m_preview->pageCount() == 0 || area.isEmpty())
            return {0, -1};
        // With a step of 812, an area from 1000 to 1700 gives 988 / 812 = 1 and 1688 / 812 = 2.
        // The gap below a page counts as part of that page.
        const int first = std::max(0, (area.top() - kGap) / step);
        const int last = std::min(m_preview->pageCount() - 1, std::max(0, area.bottom() - kGap) / step);
        return {first, last};
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), palette().color(QPalette::Dark));
        const auto [first, last] = pagesIn(event->rect());
        for (int page = first; page <= last; ++page) {
            const QRect r = pageRect(page);
            // Until its drawing comes, a page is a white sheet with its number, so scrolling does
            // not wait for the other thread.
            if (const QImage *image = m_preview->pageImage(page)) {
                p.drawImage(r.topLeft(), *image);
            } else {
                p.fillRect(r, Qt::white);
                p.setPen(Qt::gray);
                p.drawText(r, Qt::AlignCenter, QStringLiteral("第 %1 页").arg(page + 1));
            }
            p.setPen(Qt::black);
            // A one-pixel outline reaches one pixel beyond the rectangle at the right and the
            // bottom, hence the adjustment.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        // Put off until painting is over. Each paint asks again, which also brings back pages
        // whose images were dropped; askForMissingPages() passes over those already asked for.
        QTimer::singleShot(0, m_preview, &ReportPreview::askForMissingPages);
    }

private:
    ReportPreview *m_preview;
};

ReportPreview::ReportPreview(QWidget *parent)
    : QWidget(parent, Qt::Window), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("reportPreview"));
    setWindowTitle(QStringLiteral("打印预览"));
    resize(1200, 800);
    m_printer->setPageOrientation(QPageLayout::Landscape);
    const QRectF paint = m_printer->pageLayout().paintRectPixels(m_printer->resolution());
    // The printable area in layout units: 13200 printer pixels at 1200 dots an inch become 13200 ×
    // 96 / 1200 = 1056.
    m_pageSize = paint.size() * (kLayoutDpi / m_printer->resolution());

    m_thread = new QThread(this);
    // Created without a parent, because an object with one cannot be moved to another thread. It
    // is deleted through the thread's finished signal instead.
    m_pages = new ReportPages;
    m_pages->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_pages, &QObject::deleteLater);
    m_thread->start();
    connect(m_pages, &ReportPages::laidOut, this, [this](quint64 layout, int pages) {
        // The number drops a layout that a later open() has replaced; the flag below drops one
        // that was cancelled with no other started since.
        if (layout != m_layout)
            return;
        m_layingOut = false;
        m_progress->end();
        if (m_pages->cancelled)
            return;
        m_pageCount = pages;
        m_strip->fit();
        pageLabel->setText(QStringLiteral("共 %1 页").arg(pages));
        setBusy(false);
        show();
        raise();
        activateWindow();
        m_strip->update();
        emit pagesReady();
    });
    connect(m_pages, &ReportPages::drawn, this, [this](quint64 layout, int page, double zoom, const QImage &image) {
        // The zoom comes back as the same double that was sent, so exact comparison works. m_asked
        // needs no change here, as open() and setZoom() have already emptied it.
        if (layout != m_layout || zoom != m_zoom)
            return;
        ++m_pagesDrawn;
        m_asked.remove(page);
        // m_recent holds pages in order of arrival, so the oldest drawing goes first, whether or
        // not it was looked at since. It must list the same pages as m_images.
        if (m_recent.size() >= kKeptPages)
            m_images.remove(m_recent.takeFirst());
        m_images.insert(page, image);
        m_recent.append(page);
        m_strip->update(m_strip->pageRect(page));
    });
    connect(m_pages, &ReportPages::printed, this, [this](int pages) {
        m_lastPrinted = pages;
        m_progress->step(pages, m_pageCount);
    });
    connect(m_pages, &ReportPages::printEnded, this, [this](int pages, bool finished) {
        m_printing = false;
        m_progress->end();
        setBusy(false);
        // A failure is reported only when the user did not ask for the stop.
        if (!finished && !m_pages->cancelled)
            prompter().information(QStringLiteral("打印没有完成：打印机不能使用"));
        emit printEnded(finished ? pages : 0);
    });

    m_progress = new ProgressWindow(this);
    m_strip = new PageStrip(this);
    pagesArea = new QScrollArea(this);
    pagesArea->setObjectName(QStringLiteral("reportPages"));
    pagesArea->setWidget(m_strip);
    pagesArea->setAlignment(Qt::AlignHCenter);
    pagesArea->setBackgroundRole(QPalette::Dark);
    printButton = new QPushButton(QStringLiteral("打印"), this);
    printButton->setObjectName(QStringLiteral("printReport"));
    zoomInButton = new QPushButton(QStringLiteral("放大"), this);
    zoomInButton->setObjectName(QStringLiteral("zoomIn"));
    zoomOutButton = new QPushButton(QStringLiteral("缩小"), this);
    zoomOutButton->setObjectName(QStringLiteral("zoomOut"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closePreview"));
    pageLabel = new QLabel(this);
    pageLabel->setObjectName(QStringLiteral("pageCount"));
    auto *bar = new QHBoxLayout;
    bar->addWidget(printButton);
    bar->addWidget(zoomInButton);
    bar->addWidget(zoomOutButton);
    bar->addWidget(pageLabel);
    bar->addStretch(1);
    bar->addWidget(close);
    auto *l = new QVBoxLayout(this);
    l->addLayout(bar);
    l->addWidget(pagesArea, 1);
    connect(printButton, &QPushButton::clicked, this, &ReportPreview::printPages);
    connect(zoomInButton, &QPushButton::clicked, this, [this] { setZoom(m_zoom * kZoomStep); });
    connect(zoomOutButton, &QPushButton::clicked, this, [this] { setZoom(m_zoom / kZoomStep); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    askPrinter = [this](QPrinter *printer) {
        QPrintDialog dialog(printer, this);
        dialog.setWindowTitle(QStringLiteral("打印"));
        return dialog.exec() == QDialog::Accepted;
    };
    setBusy(false);
}

ReportPreview::~ReportPreview()
{
    // A layout under way ends first (it cannot be cut short); a print stops
    // at its next page.
    m_pages->cancelled = true;
    // The thread leaves its event loop only after the call it is in returns. Waiting for that
    // keeps the printer, a member destroyed after this body, from vanishing under print().
    m_thread->quit();
    m_thread->wait();
}

void ReportPreview::setBusy(bool busy)
{
    // Even when idle the buttons stay off while there are no pages to zoom or print.
    for (QPushButton *b : {printButton, zoomInButton, zoomOutButton})
        b->setEnabled(!busy && m_pageCount > 0);
}

void ReportPreview::open(const QString &html, qint64 calls)
{
    if (isBusy())
        return;
    // The new number makes drawings of the former report that are still on their way unwelcome.
    ++m_layout;
    m_pageCount = 0;
    m_images.clear();
    m_recent.clear();
    m_asked.clear();
    m_strip->fit();
    m_layingOut = true;
    m_pages->cancelled = false;
    setBusy(true);
    // Copied so that the posted call carries its own values and does not read this object's
    // members from the other thread.
    const quint64 layout = m_layout;
    const QSizeF size = m_pageSize;
    QMetaObject::invokeMethod(m_pages, [pages = m_pages, layout, html, size] { pages->layOut(layout, html, size); });
    m_progress->begin([calls](qint64, qint64) { return QStringLiteral("正在生成报表（%1 条话单）……").arg(calls); },
                      true);
    // 取消: the pages are not shown (the layout itself runs to its end).
    connect(m_progress, &ProgressWindow::cancelPressed, this, [this] {
        m_pages->cancelled = true;
        m_layingOut = false;
        m_progress->end();
        setBusy(false);
    });
}

bool ReportPreview::waitForPages(int timeoutMs)
{
    QEventLoop wait;
    connect(this, &ReportPreview::pagesReady, &wait, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &wait, &QEventLoop::quit);
    // Signals from the other thread are delivered by this thread's event loop, so the pages cannot
    // slip in between this test and exec(). A cancelled layout emits no pagesReady: the wait then
    // lasts to the timeout and the result is false.
    if (m_layingOut)
        wait.exec();
    return !m_layingOut && m_pageCount > 0;
}

void ReportPreview::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (m_pageCount == 0 || zoom == m_zoom)
        return;
    // The same place of the report stays in view.
    QScrollBar *v = pagesArea->verticalScrollBar();
    // Kept as a share of the height: 1000 of 4000 is 0.25, which becomes 1250 once the strip is
    // 5000 high. The strip is resized before the value is set, because a scroll bar limits values
    // to its range.
    const double at = m_strip->height() > 0 ? double(v->value()) / m_strip->height() : 0;
    m_zoom = zoom;
    m_images.clear();
    m_recent.clear();
    m_asked.clear();
    m_strip->fit();
    v->setValue(int(at * m_strip->height()));
    m_strip->update();
}

// The pointer leads into m_images, so it is for immediate use; a later change of the map can make
// it invalid.
const QImage *ReportPreview::pageImage(int page) const
{
    const auto it = m_images.constFind(page);
    return it == m_images.constEnd() ? nullptr : &*it;
}

void ReportPreview::askForMissingPages()
{
    if (m_pageCount == 0 || m_layingOut)
        return;
    // Only what is in view is asked for, not the whole strip. Requests made during a print wait
    // behind it on the same thread, so pages not drawn yet show just their numbers until it ends.
    const auto [first, last] = m_strip->pagesIn(m_strip->visibleRegion().boundingRect());
    for (int page = first; page <= last; ++page) {
        if (m_images.contains(page) || m_asked.contains(page))
            continue;
        m_asked.insert(page);
        const double zoom = m_zoom;
        QMetaObject::invokeMethod(m_pages, [pages = m_pages, page, zoom] { pages->draw(page, zoom); });
    }
}

void ReportPreview::printPages()
{
    if (m_pageCount == 0 || isBusy())
        return;
    // askPrinter can be replaced; when it is empty, the print starts without a question.
    if (askPrinter && !askPrinter(m_printer.get()))
        return;
    m_printing = true;
    m_lastPrinted = 0;
    setBusy(true);
    const int pages = m_pageCount;
    m_progress->begin(
        [pages](qint64 done, qint64) { return QStringLiteral("正在打印：第 %1 / %2 页……").arg(done).arg(pages); }, true);
    connect(m_progress, &ProgressWindow::cancelPressed, this, &ReportPreview::stopPrint);
    // The printer is in the other thread's hands from here until printEnded comes back.
    QMetaObject::invokeMethod(m_pages, [pages = m_pages, printer = m_printer.get()] { pages->print(printer); });
}

void ReportPreview::stopPrint()
{
    // Set directly, not posted: a posted call would wait in the queue until the print had ended.
    // m_printing and the progress window are cleared later, by printEnded.
    m_pages->cancelled = true;
}

int ReportPreview::waitForPrint(int timeoutMs)
{
    QEventLoop wait;
    int printed = 0;
    // Tied to the local loop, so the connection and its references to local variables end with it.
    // The result is 0 on timeout, on a print that did not finish, or when none was running.
    connect(this, &ReportPreview::printEnded, &wait, [&](int pages) {
        printed = pages;
        wait.quit();
    });
    QTimer::singleShot(timeoutMs, &wait, &QEventLoop::quit);
    if (m_printing)
        wait.exec();
    return printed;
}

void ReportPreview::closeEvent(QCloseEvent *event)
{
    // Closing stops a print under way; a layout's pages are not shown.
    m_pages->cancelled = true;
    // The layout still runs to its end on the other thread; its result finds the flag set and does
    // not bring the window back.
    if (m_layingOut) {
        m_layingOut = false;
        m_progress->end();
    }
    QWidget::closeEvent(event);
}
