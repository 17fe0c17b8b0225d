// The window on a real X server with a window manager: run by tools/with_x.sh, which starts
// Xvfb and openbox. Sizes and names are read from the server itself, not from Qt.
#include "VclTest.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QProcess>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

/// A client of its own on the X server, asking what any other client (xwininfo, xprop) sees.
class XServer {
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(connection_.get()))
            qFatal("cannot reach the X server named by DISPLAY");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }

    /// The window that the window manager put window in, or window itself while unframed.
    xcb_window_t outermost(xcb_window_t window) const
    {
        for (;;) {
            const auto tree = owned(xcb_query_tree_reply(
                connection_.get(), xcb_query_tree(connection_.get(), window), nullptr));
            if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    bool isFramed(xcb_window_t window) const { return outermost(window) != window; }

    /// The frame that the window manager announces around window, if it has announced one.
    std::optional<QMargins> frameExtents(xcb_window_t window) const
    {
        const std::optional<QByteArray> extents = property(window, "_NET_FRAME_EXTENTS");
        if (!extents || extents->size() != 4 * int(sizeof(std::uint32_t)))
            return std::nullopt;
        const auto* sides = reinterpret_cast<const std::uint32_t*>(extents->constData());
        // Left, right, top, bottom.
        return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    }

    /// The size of the whole window once the window manager has framed it: the frame window
    /// then holds the client and the frame it announces. An empty size while it is at work.
    QSize framedSize(xcb_window_t window) const
    {
        const std::optional<QMargins> extents = frameExtents(window);
        const QSize whole = wholeGeometry(window).size();
        if (!extents || !isFramed(window) || whole != geometry(window).size().grownBy(*extents))
            return QSize();
        return whole;
    }

    /// The whole window: the frame around window, on the screen.
    QRect wholeGeometry(xcb_window_t window) const { return geometry(outermost(window)); }

    QRect geometry(xcb_window_t window) const
    {
        const auto reply = owned(xcb_get_geometry_reply(
            connection_.get(), xcb_get_geometry(connection_.get(), window), nullptr));
        return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    }

    xcb_window_t root() const { return root_; }

    /// The window that the server sends the keyboard's keys to.
    xcb_window_t inputFocus() const
    {
        const auto reply = owned(xcb_get_input_focus_reply(
            connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
        return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    }

    QRect screen() const { return geometry(root_); }

    /// The bytes of the property, or nothing when the window does not have it.
    std::optional<QByteArray> property(xcb_window_t window, const QByteArray& name) const
    {
        const auto atom = owned(xcb_intern_atom_reply(
            connection_.get(),
            xcb_intern_atom(connection_.get(), 0, std::uint16_t(name.size()), name.constData()),
            nullptr));
        if (!atom)
            return std::nullopt;
        const auto reply =
            owned(xcb_get_property_reply(connection_.get(),
                                         xcb_get_property(connection_.get(), 0, window, atom->atom,
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                         nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return QByteArray(bytes, xcb_get_property_value_length(reply.get()));
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

/// The size of each window as the program last heard it from the server. Qt drops a size that
/// it has not read yet when a newer one comes, and a resize of the program's own that it never
/// heard confirmed leaves it believing that size when the server then reports the old one.
class HeardSizes : public QAbstractNativeEventFilter {
public:
    HeardSizes() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~HeardSizes() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    HeardSizes(const HeardSizes&) = delete;
    HeardSizes& operator=(const HeardSizes&) = delete;

    QSize of(xcb_window_t window) const { return sizes_.value(window); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType == QByteArrayLiteral("xcb_generic_event_t") &&
            (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            sizes_.insert(configure->window, QSize(configure->width, configure->height));
        }
        return false;
    }

private:
    QHash<xcb_window_t, QSize> sizes_;
};

// Generous: a window manager on a busy machine may take its time.
constexpr int kWait = 20000;

const QSize kMinimum(550, 490);

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT

public:
    explicit TestWindowManager(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(x_.property(x_.root(), "_NET_SUPPORTING_WM_CHECK"), "no window manager runs");
    }

    void init()
    {
        dialogs_.reset();
        form_ = showWindow(dialogs_);
        window_ = xcb_window_t(form_->winId());
        QTRY_VERIFY_WITH_TIMEOUT(x_.isFramed(window_), kWait);
    }

    void cleanup() { form_.reset(); }

    void opensAtItsWholeMinimumSizeInTheScreenCentre()
    {
        QTRY_COMPARE_WITH_TIMEOUT(x_.framedSize(window_), kMinimum, kWait);
        const QRect whole = x_.wholeGeometry(window_);
        QCOMPARE(whole.center(), x_.screen().center());
        QVERIFY2(x_.frameExtents(window_)->top() > 0, "openbox draws a title bar");
        QTRY_COMPARE_WITH_TIMEOUT(form_->frameGeometry(), whole, kWait);
    }

    void cannotBeShrunkBelowItsMinimum_data()
    {
        QTest::addColumn<bool>("byAnotherClient");
        QTest::newRow("the program asks") << false;
        QTest::newRow("another client asks the window manager") << true;
    }

    void cannotBeShrunkBelowItsMinimum()
    {
        QFETCH(bool, byAnotherClient);
        QTRY_COMPARE_WITH_TIMEOUT(x_.framedSize(window_), kMinimum, kWait);
        const QMargins frame = *x_.frameExtents(window_);
        const QSize larger(700, 650);
        form_->resize(larger.shrunkBy(frame));
        QTRY_COMPARE_WITH_TIMEOUT(x_.framedSize(window_), larger, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(heard_.of(window_), larger.shrunkBy(frame), kWait);

        if (byAnotherClient) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("windowsize"), QString::number(window_),
                                        QStringLiteral("300"), QStringLiteral("200")}),
                     0);
        } else {
            form_->resize(300, 200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(x_.framedSize(window_), kMinimum, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(form_->frameGeometry().size(), kMinimum, kWait);
    }

    void titleBarShowsNoText_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("the program's title") << QByteArray("_NET_WM_NAME");
        QTest::newRow("the title for older window managers") << QByteArray("WM_NAME");
        QTest::newRow("what the window manager shows") << QByteArray("_NET_WM_VISIBLE_NAME");
    }

    void titleBarShowsNoText()
    {
        QFETCH(QByteArray, name);
        const std::optional<QByteArray> title = x_.property(window_, name);
        QVERIFY2(!title || title->isEmpty(), title ? title->constData() : "");
    }

    void enterRightAfterTheStartPressesTheFirstControl()
    {
        QTRY_COMPARE_WITH_TIMEOUT(x_.inputFocus(), window_, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(form_->isActiveWindow(), kWait);
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(form_.get(), "Button1"));

        // A key of the server's own keyboard, sent where the window manager put the focus.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("key"), QStringLiteral("Return")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.captions.empty() || !form_->isVisible(), kWait);
        QCOMPARE(dialogs_.captions, std::vector<QString>({QStringLiteral("元フォルダの選択")}));
        QVERIFY(form_->isVisible());
    }

    void windowLooksRightOnTheDesktop()
    {
        // Saved where VORNEL_SCREENSHOTS points, frame and all, for a person to look at.
        QTRY_COMPARE_WITH_TIMEOUT(x_.framedSize(window_), kMinimum, kWait);
        QTemporaryDir scratch;
        const QString folder = qEnvironmentVariableIsSet("VORNEL_SCREENSHOTS")
                                   ? qEnvironmentVariable("VORNEL_SCREENSHOTS")
                                   : scratch.path();
        const QRect whole = x_.wholeGeometry(window_);
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(whole);
        QCOMPARE(shown.size(), kMinimum);
        QVERIFY(shown.save(QDir(folder).filePath(QStringLiteral("vcl-x11-shown.png"))));
    }

private:
    ScriptedDialogs& dialogs_;
    XServer x_;
    HeardSizes heard_;
    std::unique_ptr<TForm1> form_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

VORNEL_VCL_TEST_MAIN(TestWindowManager)
#include "tst_vcl_window_manager.moc"
