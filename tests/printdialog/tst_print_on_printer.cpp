// Printing from the print-preparation dialog on a CUPS server of the test's own: the queue gets
// the very PDF the dialog writes, with the sides, paper and copies chosen; a printer of one side
// gets the fronts, the words on putting the stack back, then the backs; the test sheet is the
// first sheet's two sides; a cancel leaves no job; without CUPS the dialog says why and still
// writes PDFs; and it asks CUPS off its own thread.

#include "BookletPages.h"
#include "CupsServer.h"
#include "PdfInfo.h"
#include "PrintChoiceScript.h"
#include "PrintChoices.h"
#include "PrintFromWindow.h"
#include "PrintPreparationDialog.h"
#include "ScriptedPrintDialogs.h"

#include <vornel/Pdf.h>

#include <cups/cups.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// Drives a PrintPreparationDialog the way a user does, by setting its boxes and clicking its
// buttons, then compares what a CUPS server recorded with PDFs written by the same dialog. A
// typical test calls open() for a new dialog, scripts the answers in dialogs_, notes the jobs the
// queue already holds, clicks, and reads only the jobs that are new. One server is shared by the
// whole run, while the folder, the script and the dialog are renewed for each data row. Tests that
// stop a server or remove its printers start one of their own.
Q_DECLARE_METATYPE(vornel::Binding)
Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(vornel::RunEnd)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(cupstest::Behaviour)

namespace {

using cupstest::CupsServer;
using cupstest::RecordedJob;

/// What keeps the dialog from printing.
enum class Trouble { ServerStopped, NoPrinters, PrinterGone };

/// The item of the 用紙 box for A4, a paper the queue "duplex" lists.
constexpr int kA4 = 2;

// A file that cannot be opened gives the same empty array as an empty file, so a PDF that was not
// written shows up as a mismatch with a job that has bytes.
QByteArray fileBytes(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The length is passed along because a PDF may hold zero bytes, at which a plain C string would
// end.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

/// The pages of a PDF as pdfinfo counts them.
int pageCount(const std::string& pdf, const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("counted.pdf"));
    QFile out(file);
    // A short write counts as a failure too. The -1 matches no page count in the data rows, so the
    // comparison fails there.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytesOf(pdf)) != qint64(pdf.size()))
        return -1;
    // QFile buffers its writes, so the file has to be closed before pdfInfoField reads it by name.
    out.close();
    return pdfInfoField(file, QStringLiteral("Pages")).toInt();
}

/// Takes queue name away from the server libcups asks, as a printer that is removed.
bool deletePrinter(const std::string& name)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    char uri[HTTP_MAX_URI];
    // The URI only names the printer, with port 0 leaving the port out. Which server gets the
    // request is decided by the connection cupsDoRequest uses. The coding flag escapes characters
    // in the name that a URI cannot hold.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // cupsDoRequest frees the request itself, but its answer belongs to the caller. ippDelete
    // accepts the null that comes back when there is no answer.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    // The successful IPP statuses are the lowest numbers and this is the last of them, so a
    // deletion that CUPS carried out with remarks counts as done.
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

/// A server on loopback, on a thread of its own, that takes connections and never answers them
/// until it hangs up. Should a connection come while the test's thread has not let it go, it
/// waits for that far longer than a click takes, then hangs up so that the click ends.
class SilentServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // calls are chained with || because each needs the one before it to have worked. The thread
    // starts last, when the socket is listening and every flag has its first value.
    SilentServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("no silent server: %s", std::strerror(errno));
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    // hangUp() has to come before join(): it is what ends the loop in serve(), or wakes its long
    // wait. The sockets are closed by serve() itself.
    ~SilentServer()
    {
        hangUp();
        thread_.join();
    }

    int port() const { return port_; }
    /// Whether a connection has come.
    bool called() const { return called_; }
    /// Whether a connection came and waited in vain for the test's thread to let it go.
    bool heldTheClick() const { return heldTheClick_; }
    /// The test's thread is free again.
    void letGo() { tell(letGo_); }
    /// Closes every connection and takes no more.
    void hangUp() { tell(hangUp_); }

private:
    // The flag changes under the mutex, so serve() cannot check it, miss the change and then sleep
    // through the notification.
    void tell(bool& flag)
    {
        const std::lock_guard lock(mutex_);
        flag = true;
        changed_.notify_all();
    }

    // Holds the mutex except while it polls and accepts or sleeps in wait_for, so letGo() and
    // hangUp() can get in at those points. Accepted connections are kept open in held and neither
    // read nor written, which leaves a client waiting for its answer.
    void serve()
    {
        std::vector<int> held;
        std::unique_lock lock(mutex_);
        while (!hangUp_) {
            lock.unlock();
            pollfd waiting{listener_, POLLIN, 0};
            // The 10 ms limit on the poll is also how long a hangUp() may go unnoticed when no
            // client connects. A failed accept is passed over and the loop polls again.
            if (::poll(&waiting, 1, 10) == 1)
                if (const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    connection >= 0)
                    held.push_back(connection);
            lock.lock();
            // Only the first connection starts this wait; later ones are just held. If letGo() was
            // called earlier, the condition is already true and wait_for returns at once. If 30
            // seconds pass with neither flag set, it returns false and the click is taken to be
            // stuck behind this connection.
            if (!held.empty() && !called_) {
                called_ = true;
                if (!changed_.wait_for(lock, std::chrono::seconds(30),
                                       [this] { return letGo_ || hangUp_; }))
                    heldTheClick_ = true;
            }
            // Leaving the loop closes the sockets, which frees a test's thread that is itself
            // blocked on CUPS. The test can then go on and fail on heldTheClick().
            if (heldTheClick_)
                break;
        }
        ::close(listener_);
        for (int connection : held)
            ::close(connection);
    }

    int listener_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    // These two flags are read and written under mutex_ only. The two below are atomic because the
    // test's thread reads them without the lock.
    bool letGo_ = false;
    bool hangUp_ = false;
    std::atomic<bool> called_{false};
    std::atomic<bool> heldTheClick_{false};
    std::thread thread_;
};

} // namespace

// Qt Test runs the private slots by name: initTestCase and cleanupTestCase once around the run,
// init and cleanup around every data row, and a slot ending in _data to fill the table for the
// test of the same name. A helper must therefore stay out of the slots section, or it would run as
// a test.
class TestPrintOnPrinter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void printsThePdfItWrites_data();
    void printsThePdfItWrites();
    void printerOfOneSideGetsFrontsThenBacks_data();
    void printerOfOneSideGetsFrontsThenBacks();
    void testSheetIsTheFirstSheetsTwoSides_data();
    void testSheetIsTheFirstSheetsTwoSides();
    void cancelLeavesNoJob_data();
    void cancelLeavesNoJob();
    void aJobThatEndsUnprintedIsSaidSo_data();
    void aJobThatEndsUnprintedIsSaidSo();
    void withoutThePrinterSaysWhy_data();
    void withoutThePrinterSaysWhy();
    void asksCupsOffTheDialogsThread_data();
    void asksCupsOffTheDialogsThread();

private:
    void open(vornel::Binding binding, int pageCount);
    // The name has to be the objectName of a widget of type T in the dialog. findChild gives null
    // otherwise, and callers use the pointer without checking it.
    template <typename T> T* control(const char* name)
    {
        return dialog_->findChild<T*>(QLatin1String(name));
    }
    // The leading :: reaches the free function; without it this member would hide that function.
    std::optional<vornel::RunEnd> clickAndWait(const char* button)
    {
        return ::clickAndWait(dialog_.get(), button);
    }
    /// The PDFs PDFを書き出す… writes now, "book.pdf" or its fronts and backs.
    std::vector<QByteArray> writtenPdfs();
    /// The jobs queue recorded since before, as they came.
    std::vector<RecordedJob> jobsSince(const std::string& queue, const std::vector<int>& before);

    std::unique_ptr<CupsServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The dialog works on this very object, since tests go on changing the script after open() and
    // read back what was shown. It must outlive dialog_, which is why dialog_ is declared after it
    // and destroyed first.
    ScriptedPrintDialogs dialogs_;
    std::unique_ptr<PrintPreparationDialog> dialog_;
};

void TestPrintOnPrinter::initTestCase()
{
    // server_ stays null where no server can be run. init() then skips each test before it could
    // use the pointer.
    if (!CupsServer::unavailable())
        server_ = std::make_unique<CupsServer>();
}

void TestPrintOnPrinter::cleanupTestCase()
{
    server_.reset();
}

void TestPrintOnPrinter::init()
{
    if (const auto why = CupsServer::unavailable())
        QSKIP(qPrintable(QStringLiteral("no CUPS server of the test's own: %1")
                             .arg(QString::fromStdString(*why))));
    // These choices outlive a dialog, so they are reset lest one row's settings become the
    // starting point of the next.
    sessionChoices() = {};
    // Clears the scripted answers and also the lists of messages and offers, which tests compare
    // as a whole. It also drops callbacks that refer to local variables of the test before.
    dialogs_ = {};
    // A new folder for each row means a book.pdf found by writtenPdfs() can only come from this
    // row. The folder before it is deleted with its files.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestPrintOnPrinter::cleanup()
{
    // The dialog goes before init() replaces the script and the folder it was given.
    dialog_.reset();
}

// The folder is called "pages", and the job titles the tests expect start with that name. The
// gutter of 4 must agree with the one in testSheetIsTheFirstSheetsTwoSides, which builds the same
// PDF by hand.
void TestPrintOnPrinter::open(vornel::Binding binding, int pageCount)
{
    const QString pages = dir_->filePath(QStringLiteral("pages"));
    QDir().mkpath(pages);
    Booklet booklet;
    booklet.source = QFile::encodeName(pages).toStdString();
    booklet.pages = writePages(pages, pageCount);
    booklet.binding = binding;
    booklet.gutter = 4;
    booklet.naming.extension = "png";
    booklet.destination = QFile::encodeName(dir_->path()).toStdString();
    dialog_ = std::make_unique<PrintPreparationDialog>(booklet, dialogs_, QString());
    dialog_->show();
}

// Runs the dialog again with the settings it has now, so call it after checking the messages and
// status of the printing. A run that does not finish gives an empty list, which fails the callers'
// size checks. Two files come back fronts first, the order in which jobsSince() gives the jobs.
std::vector<QByteArray> TestPrintOnPrinter::writtenPdfs()
{
    const QString pdf = dir_->filePath(QStringLiteral("book.pdf"));
    dialogs_.files = {pdf};
    if (clickAndWait("pdfButton") != vornel::RunEnd::Finished)
        return {};
    if (QFile::exists(pdf))
        return {fileBytes(pdf)};
    return {fileBytes(dir_->filePath(QStringLiteral("book-表.pdf"))),
            fileBytes(dir_->filePath(QStringLiteral("book-裏.pdf")))};
}

// With jobs 3 and 4 in before and 6, 3, 4, 5 recorded now, this gives 5 and 6.
std::vector<RecordedJob> TestPrintOnPrinter::jobsSince(const std::string& queue,
                                                       const std::vector<int>& before)
{
    std::vector<RecordedJob> jobs;
    for (int job : server_->recordedJobs(queue))
        if (std::find(before.begin(), before.end(), job) == before.end())
            jobs.push_back(server_->awaitJob(queue, job));
    // CUPS numbers its jobs upwards as they are created, so sorting by id puts the fronts ahead of
    // the backs.
    std::sort(jobs.begin(), jobs.end(),
              [](const RecordedJob& a, const RecordedJob& b) { return a.id < b.id; });
    return jobs;
}

void TestPrintOnPrinter::printsThePdfItWrites_data()
{
    QTest::addColumn<vornel::Binding>("binding");
    QTest::addColumn<QString>("queue");
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("sides");
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("paperNotListed");
    using B = vornel::Binding;
    // paper: an item of the 用紙 box, 0 for none, then A3, A4, A5, B4, B5, Letter, Legal.
    QTest::newRow("saddle, short edge, A4, 2 copies")
        << B::Saddle << "duplex" << Feed::ShortEdge << kA4 << 2 << "two-sided-short-edge"
        << "iso_a4_210x297mm" << false;
    // Item 6 of the paper box is Letter, counting from 0 for no paper: A3 is 1, A4 2, A5 3, B4 4,
    // B5 5.
    QTest::newRow("side stitch, long edge, Letter")
        << B::Side << "duplex" << Feed::LongEdge << 6 << 1 << "two-sided-long-edge"
        << "na_letter_8.5x11in" << false;
    // The dialog is expected to show one message about the paper and still send the job with the
    // B5 size.
    QTest::newRow("B5, which the printer does not list")
        << B::Saddle << "duplex" << Feed::ShortEdge << 5 << 1 << "two-sided-short-edge"
        << "jis_b5_182x257mm" << true;
    // With no paper chosen the media is a custom size in millimetres, and CUPS gets the measures
    // of the spread itself.
    QTest::newRow("pouch on a raw queue, at the spreads' size")
        << B::Pouch << "raw" << Feed::OneSideAtATime << 0 << 3 << "one-sided"
        << "custom_4.74x7.11mm_4.74x7.11mm" << false;
}

void TestPrintOnPrinter::printsThePdfItWrites()
{
    QFETCH(vornel::Binding, binding);
    QFETCH(QString, queue);
    QFETCH(Feed, feed);
    QFETCH(int, paper);
    QFETCH(int, copies);
    QFETCH(QString, sides);
    QFETCH(QString, media);
    QFETCH(bool, paperNotListed);
    open(binding, 8);
    control<QComboBox>("paper")->setCurrentIndex(paper);
    dialogs_.choose = choosing(queue.toStdString(), feed, copies);
    // Taken before the click, since the shared server may hold jobs of earlier rows on the same
    // queue.
    const auto before = server_->recordedJobs(queue.toStdString());

    QCOMPARE(clickAndWait("printButton"), std::optional(vornel::RunEnd::Finished));

    // The message has to appear exactly when the row says so, and no other message may appear
    // beside it.
    QCOMPARE(dialogs_.contexts.contains(PrintMessageId::PaperNotListed), paperNotListed);
    QCOMPARE(dialogs_.contexts.size(), paperNotListed ? 1 : 0);
    QVERIFY2(control<QLabel>("status")->text().contains(QStringLiteral("完了")),
             qPrintable(control<QLabel>("status")->text()));
    const auto jobs = jobsSince(queue.toStdString(), before);
    QCOMPARE(jobs.size(), std::size_t(1));
    const RecordedJob& job = jobs.front();
    const auto pdfs = writtenPdfs();
    QCOMPARE(pdfs.size(), std::size_t(1));
    // Comparing byte for byte works only while the PDF writer puts in nothing that changes from
    // run to run, such as the time of writing.
    QVERIFY2(bytesOf(job.document) == pdfs.front(), "the job is not the PDF the dialog writes");
    QCOMPARE(job.title, std::string("pages"));
    QCOMPARE(job.copies, copies);
    QCOMPARE(QString::fromStdString(job.option("sides")), sides);
    QCOMPARE(QString::fromStdString(job.option("media")), media);
    // These two options keep CUPS from resizing the pages or putting several on one side, either
    // of which would spoil the measured layout.
    QCOMPARE(job.option("print-scaling"), std::string("none"));
    QCOMPARE(job.option("number-up"), std::string("1"));
}

void TestPrintOnPrinter::printerOfOneSideGetsFrontsThenBacks_data()
{
    QTest::addColumn<bool>("reverseBacks");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("order");
    QTest::newRow("backs in order")
        << false << 1 << QMessageBox::Ok << "表面を印刷しました（2枚）。"
        << "最初に印刷された用紙が最初に給紙されるように";
    // A saddle booklet has four pages to a sheet, so 8 pages take 2 sheets, and 2 copies make the
    // 4 sheets named in the message.
    QTest::newRow("backs reversed, 2 copies")
        << true << 2 << QMessageBox::Ok << "表面を印刷しました（4枚）。"
        << "最後に印刷された用紙が最初に給紙されるように";
    QTest::newRow("the backs called off at the tray")
        << false << 1 << QMessageBox::Cancel << "表面を印刷しました（2枚）。"
        << "";
}

void TestPrintOnPrinter::printerOfOneSideGetsFrontsThenBacks()
{
    QFETCH(bool, reverseBacks);
    QFETCH(int, copies);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, done);
    QFETCH(QString, order);
    open(vornel::Binding::Saddle, 8);
    // Uses the enum value as the index, so the items of the feed box must stand in the order of
    // Feed.
    control<QComboBox>("feed")->setCurrentIndex(static_cast<int>(Feed::OneSideAtATime));
    control<QCheckBox>("reverseBacks")->setChecked(reverseBacks);
    // The default printer, a raw queue, says nothing of two sides: the choice offers one side.
    dialogs_.choose = choosing("", std::nullopt, copies);
    dialogs_.answers[PrintMessageId::FeedBacks] = answer;
    const auto before = server_->recordedJobs("raw");
    std::size_t jobsAtTheTurn = 0;
    // Counts the jobs at the moment the message about the stack is shown. Exactly one, the fronts,
    // may have been sent by then; backs sent earlier would print before the paper is turned.
    dialogs_.shown = [&](PrintMessageId context) {
        if (context == PrintMessageId::FeedBacks)
            jobsAtTheTurn = jobsSince("raw", before).size();
    };

    const std::optional<vornel::RunEnd> end = clickAndWait("printButton");

    const bool backs = answer == QMessageBox::Ok;
    // Calling off the backs ends the run as cancelled, though the fronts have been printed and
    // their job stays recorded.
    QCOMPARE(end, std::optional(backs ? vornel::RunEnd::Finished : vornel::RunEnd::Cancelled));
    QCOMPARE(dialogs_.offers.size(), 1);
    QCOMPARE(dialogs_.contexts, QList<PrintMessageId>{PrintMessageId::FeedBacks});
    QVERIFY2(dialogs_.texts.front().startsWith(done), qPrintable(dialogs_.texts.front()));
    QVERIFY2(dialogs_.texts.front().contains(order), qPrintable(dialogs_.texts.front()));
    QCOMPARE(jobsAtTheTurn, std::size_t(1));
    const auto jobs = jobsSince("raw", before);
    QCOMPARE(jobs.size(), std::size_t(backs ? 2 : 1));
    const auto pdfs = writtenPdfs();
    QCOMPARE(pdfs.size(), std::size_t(2));
    // Goes by the number of jobs, not of PDFs: when the backs were called off, two files are
    // written but only the fronts have a job to compare.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        QVERIFY2(bytesOf(jobs[i].document) == pdfs[i], i == 0 ? "fronts" : "backs");
        QCOMPARE(jobs[i].option("sides"), std::string("one-sided"));
        QCOMPARE(jobs[i].copies, copies);
    }
    QCOMPARE(jobs.front().title, std::string("pages-表"));
}

void TestPrintOnPrinter::testSheetIsTheFirstSheetsTwoSides_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("sides");
    // One entry for each expected job, holding its page count: {2} is a single job with both
    // sides, {1, 1} is a job for the front and another for the back.
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("a printer of both sides") << "duplex"
                                             << "two-sided-short-edge" << QList<int>{2};
    QTest::newRow("a printer of one side") << "raw"
                                           << "one-sided" << QList<int>{1, 1};
}

void TestPrintOnPrinter::testSheetIsTheFirstSheetsTwoSides()
{
    QFETCH(QString, queue);
    QFETCH(QString, sides);
    QFETCH(QList<int>, pages);
    // Twelve pages make 3 sheets, so a job holding the whole booklet would differ from one holding
    // its first sheet.
    open(vornel::Binding::Saddle, 12);
    control<QComboBox>("paper")->setCurrentIndex(kA4);
    // Asks for 5 copies along with the test sheet, to show that the number is not passed on.
    dialogs_.choose = choosing(queue.toStdString(), std::nullopt, 5, true);
    const auto before = server_->recordedJobs(queue.toStdString());

    QCOMPARE(clickAndWait("printButton"), std::optional(vornel::RunEnd::Finished));

    const auto jobs = jobsSince(queue.toStdString(), before);
    QCOMPARE(jobs.size(), std::size_t(pages.size()));
    // A message comes between two jobs, so two jobs bring one message and a single job brings
    // none.
    QCOMPARE(dialogs_.contexts.size(), pages.size() - 1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // One sheet of scrap paper, whatever the copies.
        QCOMPARE(jobs[i].copies, 1);
        QCOMPARE(QString::fromStdString(jobs[i].option("sides")), sides);
        QCOMPARE(pageCount(jobs[i].document, *dir_), pages[qsizetype(i)]);
        // The first sheet of the booklet's jobs, with the test print's placeholders.
        vornel::Plan sheet = dialog_->jobs().at(i).plan;
        // What is left of the plan is sheet 1 as this job prints it. The index i pairs the
        // dialog's jobs with the recorded ones, so both must list the fronts first.
        std::erase_if(sheet.spreads, [](const auto& side) { return side.sheet != 1; });
        vornel::PdfSettings settings;
        settings.file =
            QFile::encodeName(dir_->filePath(QStringLiteral("sheet.pdf"))).toStdString();
        settings.gutter = 4;
        // The paper box starts with an item for no paper, which kPapers lacks, so item 2, A4, is
        // entry 1 of the table.
        settings.paper = vornel::kPapers.at(kA4 - 1).size;
        settings.testPrint = testPrintWords();
        QCOMPARE(vornel::writePdf(sheet, settings).end, vornel::RunEnd::Finished);
        QVERIFY(bytesOf(jobs[i].document) ==
                fileBytes(dir_->filePath(QStringLiteral("sheet.pdf"))));
    }
    QVERIFY(jobs.front().title.starts_with("pages-テスト印刷"));
}

void TestPrintOnPrinter::cancelLeavesNoJob_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("中止") << false;
    QTest::newRow("closing the dialog") << true;
}

void TestPrintOnPrinter::cancelLeavesNoJob()
{
    QFETCH(bool, byClosing);
    open(vornel::Binding::Saddle, 8);
    control<QComboBox>("paper")->setCurrentIndex(kA4);
    dialogs_.choose = choosing("duplex");
    const auto before = server_->recordedJobs("duplex");
    // The queue keeps the job printing until it is cancelled.
    server_->setBehaviour("duplex", cupstest::Behaviour::Hold);
    // The spy has to be in place before the click, or a run that ends early would go unseen.
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);
    QTest::mouseClick(control<QPushButton>("printButton"), Qt::LeftButton);
    // Waits until the dialog reports printing, so that the cancel meets a job under way and not
    // one still being prepared.
    QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>("status")->text().contains(QStringLiteral("印刷中")),
                             60000);
    QVERIFY(!control<QPushButton>("pdfButton")->isEnabled());
    // Closing only hides the window here: dialog_ still owns the object, so the spy and the
    // widgets stay usable below.
    if (byClosing)
        dialog_->close();
    else
        QTest::mouseClick(control<QPushButton>("cancelButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(), vornel::RunEnd::Cancelled);
    // Checked without waiting: by the time outputEnded is sent, the job must already be cancelled
    // on the server.
    QVERIFY(server_->activeJobs().empty());
    // The server is shared, so the queue must record again for the tests that follow.
    server_->setBehaviour("duplex", cupstest::Behaviour::Record);
    QVERIFY(jobsSince("duplex", before).empty());
    QVERIFY(dialogs_.contexts.isEmpty());
    if (!byClosing)
        QVERIFY(control<QPushButton>("printButton")->isEnabled());
}

void TestPrintOnPrinter::aJobThatEndsUnprintedIsSaidSo_data()
{
    QTest::addColumn<cupstest::Behaviour>("behaviour");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("state");
    // The second phrase is the recorder's own wording, which shows that the reason given by the
    // server reaches the user along with the dialog's sentence.
    QTest::newRow("aborted") << cupstest::Behaviour::Fail
                             << QStringList{QStringLiteral("CUPSが印刷を打ち切りました"),
                                            QStringLiteral("the recorder fails this job")}
                             << QStringLiteral("失敗");
    QTest::newRow("the printer stopped")
        << cupstest::Behaviour::Stop
        << QStringList{QStringLiteral("プリンターが停止しています"),
                       QStringLiteral("the recorder stops the printer")}
        << QStringLiteral("停止中");
}

void TestPrintOnPrinter::aJobThatEndsUnprintedIsSaidSo()
{
    QFETCH(cupstest::Behaviour, behaviour);
    QFETCH(QStringList, words);
    QFETCH(QString, state);
    // A server of its own, since a stopped printer stays stopped.
    CupsServer own;
    own.setBehaviour("duplex", behaviour);
    open(vornel::Binding::Saddle, 8);
    control<QComboBox>("paper")->setCurrentIndex(kA4);
    dialogs_.choose = choosing("duplex");

    QCOMPARE(clickAndWait("printButton"), std::optional(vornel::RunEnd::Failed));

    QCOMPARE(dialogs_.contexts, QList<PrintMessageId>{PrintMessageId::Failed});
    for (const QString& word : words)
        QVERIFY2(dialogs_.texts.front().contains(word), qPrintable(dialogs_.texts.front()));
    // The whole label is compared, for an aborted job 「duplex」の印刷: 失敗.
    QCOMPARE(control<QLabel>("status")->text(), QStringLiteral("「duplex」の印刷: %1").arg(state));
    QVERIFY(own.recordedJobs("duplex").empty());
}

void TestPrintOnPrinter::withoutThePrinterSaysWhy_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<PrintMessageId>("context");
    QTest::addColumn<QStringList>("words");
    // The expected text is split around the port, which the row cannot know beforehand.
    QTest::newRow("a server that does not answer")
        << Trouble::ServerStopped << PrintMessageId::CannotPrint
        << QStringList{QStringLiteral("CUPSのサーバー（127.0.0.1:"),
                       QStringLiteral("）が応答しません")};
    QTest::newRow("a server without printers")
        << Trouble::NoPrinters << PrintMessageId::CannotPrint
        << QStringList{QStringLiteral("CUPSのサーバー（127.0.0.1:"),
                       QStringLiteral("）にプリンターがありません")};
    QTest::newRow("a printer gone after the choice")
        << Trouble::PrinterGone << PrintMessageId::Refused
        << QStringList{QStringLiteral("duplex"),
                       QStringLiteral("このプリンターはCUPSにありません")};
}

void TestPrintOnPrinter::withoutThePrinterSaysWhy()
{
    QFETCH(Trouble, trouble);
    QFETCH(PrintMessageId, context);
    QFETCH(QStringList, words);
    CupsServer own;
    open(vornel::Binding::Saddle, 8);
    control<QComboBox>("paper")->setCurrentIndex(kA4);
    const auto chooseDuplex = choosing("duplex");
    // Builds the request while the printer still exists and only then deletes it, so the choice is
    // valid when made and void when the job is sent. A plain warning is used because QVERIFY
    // returns without a value, which a lambda returning a request cannot do.
    dialogs_.choose = [&](const PrintOffer& offer) {
        const auto request = chooseDuplex(offer);
        if (!deletePrinter("duplex"))
            qWarning("the printer stays: %s", cupsLastErrorString());
        return request;
    };
    // The trouble starts after the dialog is open, so it is the click that has to discover it.
    if (trouble == Trouble::ServerStopped)
        own.stop();
    if (trouble == Trouble::NoPrinters)
        for (const char* queue : {"raw", "duplex", "letter"})
            QVERIFY2(deletePrinter(queue), cupsLastErrorString());

    const std::optional<vornel::RunEnd> end = clickAndWait("printButton");

    QVERIFY(end == vornel::RunEnd::Failed || end == vornel::RunEnd::Refused);
    QCOMPARE(dialogs_.contexts, QList<PrintMessageId>{context});
    for (const QString& word : words)
        QVERIFY2(dialogs_.texts.front().contains(word), qPrintable(dialogs_.texts.front()));
    // A silent server or one without printers is noticed before any choice is offered. Only the
    // printer that vanishes afterwards gets as far as one offer.
    QCOMPARE(dialogs_.offers.size(), trouble == Trouble::PrinterGone ? 1 : 0);
    // A stopped server cannot be asked for its jobs, so the first condition keeps the call from
    // being made.
    QVERIFY(trouble == Trouble::ServerStopped || own.activeJobs().empty());
    QVERIFY(control<QPushButton>("printButton")->isEnabled());
    // The PDF route stays as it is.
    QCOMPARE(writtenPdfs().size(), std::size_t(1));
}

void TestPrintOnPrinter::asksCupsOffTheDialogsThread_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("a server that hangs up") << false;
    QTest::newRow("中止 while CUPS is asked") << true;
}

void TestPrintOnPrinter::asksCupsOffTheDialogsThread()
{
    QFETCH(bool, cancelled);
    SilentServer silent;
    const QByteArray address = "127.0.0.1:" + QByteArray::number(silent.port());
    const QByteArray previous = qgetenv("CUPS_SERVER");
    // Each thread's libcups reads the server once: this one is told too, should it ask.
    qputenv("CUPS_SERVER", address);
    cupsSetServer(address.constData());
    // A failing QVERIFY returns from the test at once; the guard still puts the server setting
    // back for the tests after it.
    const auto restore = qScopeGuard([&] {
        qputenv("CUPS_SERVER", previous);
        cupsSetServer(previous.isEmpty() ? nullptr : previous.constData());
    });
    open(vornel::Binding::Saddle, 8);
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    // Opening the dialog alone must not contact CUPS.
    QVERIFY(!silent.called());
    QSignalSpy ended(dialog_.get(), &PrintPreparationDialog::outputEnded);

    // mouseClick returns only when the click has been handled. Were CUPS asked on this thread, the
    // click would block on the silent server with letGo() not yet reached, until the server's 30
    // seconds ran out and heldTheClick() turned true.
    QTest::mouseClick(control<QPushButton>("printButton"), Qt::LeftButton);
    silent.letGo();

    // The click came back while CUPS was still being asked, and the dialog goes on.
    QVERIFY(!silent.heldTheClick());
    QVERIFY(dialog_->writing());
    QVERIFY(control<QPushButton>("cancelButton")->isVisible());
    QVERIFY(control<QLabel>("status")->text().contains(QStringLiteral("問い合わせ")));
    QTRY_VERIFY_WITH_TIMEOUT(silent.called(), 30000);
    if (cancelled) {
        // 中止 ends the question while the server is still silent.
        QTest::mouseClick(control<QPushButton>("cancelButton"), Qt::LeftButton);
        // The end has to come before hangUp() is called, so cancelling cannot depend on the server
        // closing the connection.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    }
    silent.hangUp();
    // In the row without a cancel, the hang-up is what ends the question. In the other row this
    // checks that no second end has been reported.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.front().front().value<vornel::RunEnd>(),
             cancelled ? vornel::RunEnd::Cancelled : vornel::RunEnd::Failed);
    QVERIFY(dialogs_.offers.isEmpty());
    if (cancelled) {
        QVERIFY(dialogs_.contexts.isEmpty());
    } else {
        QCOMPARE(dialogs_.contexts, QList<PrintMessageId>{PrintMessageId::CannotPrint});
        // The message has to name the server that was asked, port included.
        QVERIFY2(dialogs_.texts.front().contains(QString::fromLatin1(address)),
                 qPrintable(dialogs_.texts.front()));
    }
    QVERIFY(!dialog_->writing());
}

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included below
// it; otherwise the meta-object that Qt Test reads the slots from would be undefined at link time.
QTEST_MAIN(TestPrintOnPrinter)
#include "tst_print_on_printer.moc"
