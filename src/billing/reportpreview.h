#pragma once
#include <QHash>
#include <QSet>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class ProgressWindow;
class QThread;
class QLabel;
class QPainter;
class QPrinter;
class QPushButton;
class QScrollArea;
class QTextDocument;
class QTimer;

// The pages of a laid-out report, on the preview's thread of its own: the
// layout, the drawing of a page and the printing all run there (a text
// layout keeps the fonts of the thread that made it).
class ReportPages : public QObject
{
    Q_OBJECT
public:
    ReportPages();
    ~ReportPages() override;
    std::atomic<bool> cancelled{false};

    // A new layout, numbered `layout` by the preview.
    void layOut(quint64 layout, const QString &html, const QSizeF &pageSize);
    void draw(int page, double zoom);
    void print(QPrinter *printer);

signals:
    void laidOut(quint64 layout, int pages);
    void drawn(quint64 layout, int page, double zoom, const QImage &image);
    void printed(int pages);
    void printEnded(int pages, bool finished);

private:
    std::unique_ptr<QTextDocument> m_doc;
    quint64 m_layout = 0;
};

// The print preview of the call report (打印预览). The filled report is laid
// out for the printer's page once, off the window's thread, while a wait
// window says so; then its pages are shown, each drawn off the window's
// thread when it comes into view (the last few kept), so the window answers
// throughout. 打印 asks for the printer (which also writes a PDF file) and
// prints page after page off the window's thread, with a wait window
// counting them (取消 stops). A printer set to another paper or orientation
// gets the pages scaled to fit.
class ReportPreview : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int pageCount READ pageCount)
public:
    explicit ReportPreview(QWidget *parent = nullptr);
    ~ReportPreview() override;

    // Lays `html` out and shows its pages; `calls` is the number of calls it
    // lists (for the wait window). Ignored while a layout or a print runs.
    void open(const QString &html, qint64 calls);
    bool isBusy() const { return m_layingOut || m_printing; }
    // Runs the event loop until the layout has ended; true when it has.
    bool waitForPages(int timeoutMs = 120000);
    int pageCount() const { return m_pageCount; }
    // The pages drawn so far (a benchmark's figure).
    int pagesDrawn() const { return m_pagesDrawn; }
    // The page's drawing at the present zoom, null until it is drawn.
    const QImage *pageImage(int page) const;

    // 打印: asks for the printer, then prints every page.
    void printPages();
    // The print dialog; false when cancelled. Tests answer it themselves.
    std::function<bool(QPrinter *)> askPrinter;
    // Runs the event loop until printing has ended: the pages printed (0
    // when it was stopped).
    int waitForPrint(int timeoutMs = 120000);

    QScrollArea *pagesArea = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *zoomInButton = nullptr;
    QPushButton *zoomOutButton = nullptr;
    QLabel *pageLabel = nullptr;
    ProgressWindow *progressWindow() const { return m_progress; }

signals:
    void pagesReady();
    void printEnded(int pagesPrinted);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class PageStrip;
    friend class PageStrip;

    void setZoom(double zoom);
    // Asks for the visible pages not drawn yet.
    void askForMissingPages();
    void setBusy(bool busy);
    void stopPrint();

    std::unique_ptr<QPrinter> m_printer;
    QThread *m_thread = nullptr;
    ReportPages *m_pages = nullptr; // lives on m_thread
    ProgressWindow *m_progress = nullptr;
    PageStrip *m_strip = nullptr;
    QSizeF m_pageSize; // in the layout's units
    int m_pageCount = 0;
    quint64 m_layout = 0; // the layout the pages come from
    bool m_layingOut = false;
    bool m_printing = false;
    double m_zoom = 1.0;
    QHash<int, QImage> m_images; // page -> drawn at m_zoom
    QList<int> m_recent;         // most recent last
    QSet<int> m_asked;           // pages asked for at m_zoom
    int m_pagesDrawn = 0;
    int m_lastPrinted = 0;
};
