// Vornel's window on a real X server under a window manager (tools/with_x.sh starts Xvfb and
// openbox around it): the whole-window heights, frame included, as the window grows and shrinks,
// and the empty title. What the test checks it asks the X server on a connection of its own.
#include "FmxTestSupport.h"

#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

/// A connection of the test's own to the X server that the window is on.
class XView {
    struct FreeReply {
        void operator()(void* reply) const { std::free(reply); }
    };
    template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

public:
    XView() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(connection_.get()))
            qFatal("no X server at DISPLAY: run this test through tools/with_x.sh");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }

    /// The window that holds window directly under the root, as xwininfo -frame reports it:
    /// the frame, once the window manager has framed the window and holds it still, with the
    /// window inside it where the frame's extents say. Empty while the window manager is at
    /// work, since it may move and size the frame and the window one request at a time.
    QRect wholeWindow(xcb_window_t window) const
    {
        const QRect client = geometry(window);
        const Reply<xcb_translate_coordinates_reply_t> onScreen(xcb_translate_coordinates_reply(
            connection(), xcb_translate_coordinates(connection(), window, root_, 0, 0), nullptr));
        const QByteArray extents = property(window, "_NET_FRAME_EXTENTS");
        if (!onScreen || extents.size() != 16)
            return {};
        // Left, right, top, bottom.
        const auto* sides = reinterpret_cast<const std::uint32_t*>(extents.constData());
        const QMargins frame{static_cast<int>(sides[0]), static_cast<int>(sides[2]),
                             static_cast<int>(sides[1]), static_cast<int>(sides[3])};
        const QRect expected =
            QRect(QPoint(onScreen->dst_x, onScreen->dst_y), client.size()).marginsAdded(frame);
        const QRect whole = geometry(outermost(window));
        return whole == expected ? whole : QRect();
    }

    /// The bytes of a property of window; empty when it is empty or missing.
    QByteArray property(xcb_window_t window, std::string_view name) const
    {
        const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            connection(),
            xcb_intern_atom(connection(), 1, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE)
            return {};
        const Reply<xcb_get_property_reply_t> value(
            xcb_get_property_reply(connection(),
                                   xcb_get_property(connection(), 0, window, atom->atom,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr));
        if (!value)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(value.get())),
                          xcb_get_property_value_length(value.get()));
    }

    /// Whether the window manager has framed window and holds it still.
    bool isFramed(xcb_window_t window) const
    {
        return outermost(window) != window && wholeWindow(window) != QRect();
    }

    /// What the server says of window and its frame, for a failure message.
    QString describe(xcb_window_t window) const
    {
        const QRect client = geometry(window);
        const QRect whole = geometry(outermost(window));
        return QStringLiteral("window %1,%2 %3x%4 in frame %5,%6 %7x%8, extents %9")
            .arg(client.x())
            .arg(client.y())
            .arg(client.width())
            .arg(client.height())
            .arg(whole.x())
            .arg(whole.y())
            .arg(whole.width())
            .arg(whole.height())
            .arg(QString::fromLatin1(property(window, "_NET_FRAME_EXTENTS").toHex()));
    }

private:
    xcb_window_t outermost(xcb_window_t window) const
    {
        for (;;) {
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr));
            if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    /// Place and size of window within its parent.
    QRect geometry(xcb_window_t window) const
    {
        const Reply<xcb_get_geometry_reply_t> reply(
            xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
        return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    }

    xcb_connection_t* connection() const { return connection_.get(); }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

/// What the window is to go through before its height is read.
enum class Path { Start, Grow, GrowThenShrink, GrowAtOnce };

} // namespace

Q_DECLARE_METATYPE(Path)

class TestWindowManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeWindowHeights_data();
    void wholeWindowHeights();
    void titleIsEmpty();

private:
    xcb_window_t windowOf(const FormUnderTest& t) const
    {
        return static_cast<xcb_window_t>(t.form->winId());
    }
    /// Whether the window manager frames the window and holds it still within 20 s. Each try
    /// asks once and a yes ends the wait: the window manager may move the frame again at any
    /// time, so a second reading of the same moment can say no.
    bool waitUntilFramed(const FormUnderTest& t) const
    {
        return QTest::qWaitFor([&] { return x_.isFramed(windowOf(t)); }, 20000);
    }
    /// The whole window once the window manager holds it still, in the window's own pixels
    /// as the design counts them.
    QRect wholeWindow(const FormUnderTest& t) const;

    XView x_;
};

void TestWindowManager::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

QRect TestWindowManager::wholeWindow(const FormUnderTest& t) const
{
    QRect whole;
    // An empty rectangle if the window manager never holds the window still fails the caller.
    [[maybe_unused]] const bool still = QTest::qWaitFor(
        [&] {
            whole = x_.wholeWindow(windowOf(t));
            return !whole.isEmpty();
        },
        20000);
    const qreal scale = t.form->devicePixelRatioF();
    return QRect(qRound(whole.x() / scale), qRound(whole.y() / scale),
                 qRound(whole.width() / scale), qRound(whole.height() / scale));
}

void TestWindowManager::wholeWindowHeights_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<bool>("grown");
    QTest::newRow("short at start") << Path::Start << false;
    QTest::newRow("grown") << Path::Grow << true;
    QTest::newRow("grown, then shrunk") << Path::GrowThenShrink << false;
    QTest::newRow("grown before the window manager framed it") << Path::GrowAtOnce << true;
}

void TestWindowManager::wholeWindowHeights()
{
    QFETCH(Path, path);
    QFETCH(bool, grown);
    QTemporaryDir pages;
    writePages(QDir(pages.path()), 8);
    FormUnderTest t;
    if (path == Path::GrowAtOnce) {
        t.form = std::make_unique<TForm_Main>(t.dialogs);
        t.form->show();
        confirmText(t.control<QLineEdit>("Edit_I"), pages.path());
        QVERIFY(QTest::qWaitForWindowExposed(t.form.get()));
    } else {
        t.open();
    }
    QVERIFY2(waitUntilFramed(t), qPrintable(x_.describe(windowOf(t))));
    int startTop = 0;
    if (path != Path::GrowAtOnce) {
        QTRY_COMPARE_WITH_TIMEOUT(wholeWindow(t).height(), TForm_Main::START_HEIGHT, 20000);
        // The window opens at the centre of the screen. The window manager may first hold it
        // still for a moment a frame's height away.
        startTop = QGuiApplication::primaryScreen()->availableGeometry().center().y() -
                   TForm_Main::START_HEIGHT / 2;
        QTRY_COMPARE_WITH_TIMEOUT(wholeWindow(t).top(), startTop, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(t.form->windowTop(), startTop, 20000);
    }

    // The growth steps 16 pixels at a time up to the bound, which the screen sets; the window
    // moves up 8 pixels a step while its top is below 10, down 8 a step as it shrinks.
    const int steps = (t.form->maxHeight() - TForm_Main::START_HEIGHT) / 2 / TForm_Main::BAIRITU;
    const int height = grown ? TForm_Main::START_HEIGHT + 16 * steps : TForm_Main::START_HEIGHT;
    int top = startTop;
    if (path == Path::Grow || path == Path::GrowThenShrink) {
        confirmText(t.control<QLineEdit>("Edit_I"), pages.path());
        for (int i = 0; i <= steps && top > 10; ++i)
            top -= TForm_Main::BAIRITU;
    }
    // At once, while the window manager is still placing the growth's steps: its reports of
    // them come late, and that of the last may never come.
    if (path == Path::GrowThenShrink) {
        confirmText(t.control<QLineEdit>("Edit_I"), pages.path() + QStringLiteral("/missing"));
        top += TForm_Main::BAIRITU * (steps + 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(wholeWindow(t).height(), height, 20000);
    // The window manager may move a window that would stick out below the screen.
    const bool fits = top + height <= QGuiApplication::primaryScreen()->geometry().bottom() + 1;
    if (path != Path::GrowAtOnce && fits)
        QTRY_COMPARE_WITH_TIMEOUT(wholeWindow(t).top(), top, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(t.form->windowHeight(), height, 20000);
    QCOMPARE(t.control<QWidget>("Btn_Opt")->isVisible(), grown);
}

void TestWindowManager::titleIsEmpty()
{
    FormUnderTest t;
    t.open();
    QVERIFY2(waitUntilFramed(t), qPrintable(x_.describe(windowOf(t))));
    QCOMPARE(x_.property(windowOf(t), "_NET_WM_NAME"), QByteArray());
    QCOMPARE(x_.property(windowOf(t), "WM_NAME"), QByteArray());
}

QTEST_MAIN(TestWindowManager)
#include "tst_fmx_window_manager.moc"
