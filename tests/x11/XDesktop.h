#pragma once

// The desktop as another X client sees it, for window tests run on a real X server and window
// manager (tools/with_x.sh): where a window lies on the screen, and a window of another program
// that the window manager makes the active one.

#include <QApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

/// A connection of the test's own to the X server, a client apart from the program's.
class XDesktop {
    struct FreeReply {
        void operator()(void* reply) const { std::free(reply); }
    };
    template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

public:
    XDesktop() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(connection_.get()))
            qFatal("no X server at DISPLAY: run this test through tools/with_x.sh");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }
    ~XDesktop()
    {
        if (own_ != XCB_WINDOW_NONE)
            xcb_destroy_window(connection(), own_);
        xcb_flush(connection());
    }
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    /// The client area of window on the screen, once the window manager has framed it and it is
    /// shown; empty before.
    QRect clientOnScreen(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection(), xcb_get_window_attributes(connection(), window), nullptr));
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !tree ||
            tree->parent == root_)
            return {};
        const Reply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
            connection(), xcb_translate_coordinates(connection(), window, root_, 0, 0), nullptr));
        if (!size || !place)
            return {};
        return QRect(place->dst_x, place->dst_y, size->width, size->height);
    }

    /// Opens a window of this client at area and asks the window manager to make it the active
    /// window, as when the user turns to another program.
    void activateWindowOfItsOwn(const QRect& area)
    {
        if (own_ != XCB_WINDOW_NONE)
            xcb_destroy_window(connection(), own_);
        own_ = xcb_generate_id(connection());
        const std::uint32_t white =
            xcb_setup_roots_iterator(xcb_get_setup(connection())).data->white_pixel;
        xcb_create_window(connection(), XCB_COPY_FROM_PARENT, own_, root_, std::int16_t(area.x()),
                          std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &white);
        xcb_map_window(connection(), own_);
        xcb_client_message_event_t activate{};
        activate.response_type = XCB_CLIENT_MESSAGE;
        activate.format = 32;
        activate.window = own_;
        activate.type = atom("_NET_ACTIVE_WINDOW");
        // Asked as a pager would, which the window manager obeys without second thoughts.
        activate.data.data32[0] = 2;
        activate.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection(), 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&activate));
        xcb_flush(connection());
    }

    /// Whether the window manager names the window of this client as the active one.
    bool ownWindowIsActive() const
    {
        const Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
            connection(),
            xcb_get_property(connection(), 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0,
                             1),
            nullptr));
        return active && xcb_get_property_value_length(active.get()) == 4 &&
               *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get())) == own_;
    }

private:
    xcb_atom_t atom(std::string_view name) const
    {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection(), xcb_intern_atom(connection(), 0, std::uint16_t(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection() const { return connection_.get(); }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t own_ = XCB_WINDOW_NONE;
};

/// Where the message boxes that show() brings up lay on the screen, in the order they came; show()
/// returns once the last is closed. Each box is answered Yes, or closed where it asks nothing, as
/// soon as the window manager holds it still; a box that the window manager never shows within
/// 20 s is closed and counts as an empty place.
template <typename Show> QList<QRect> placesOfBoxes(const XDesktop& x, Show show)
{
    QList<QRect> places;
    QRect before;
    std::optional<QDeadlineTimer> giveUp; // on the box that is up
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!giveUp)
            giveUp = QDeadlineTimer(20000);
        // Two looks in a row that agree: the window manager has done with the box.
        const QRect now = x.clientOnScreen(xcb_window_t(box->winId()));
        const bool still = !now.isEmpty() && now == before;
        before = now;
        if (!still && !giveUp->hasExpired())
            return;
        places.append(still ? now : QRect());
        before = QRect();
        giveUp.reset();
        box->done(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    });
    look.start(20);
    show();
    return places;
}

/// Shows window, moves it away from the centre of the screen, where a window opens and a box
/// without a parent too, and waits until the X server has it where Qt thinks it is, twice in a
/// row: until Qt has heard where the window manager put it, Qt's idea of it may be wrong. False
/// when that does not come within 20 s.
inline bool showAwayFromTheCentre(const XDesktop& x, QWidget& window)
{
    window.show();
    const auto id = xcb_window_t(window.winId());
    QRect before;
    const auto settled = [&] {
        const QRect now = x.clientOnScreen(id);
        const bool still = !now.isEmpty() && now == before && now == window.geometry();
        before = now;
        return still;
    };
    if (!QTest::qWaitFor(settled, 20000))
        return false;
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    window.move(40, 40);
    return QTest::qWaitFor(
        [&] {
            return settled() && (window.geometry().center() - screenCentre).manhattanLength() > 200;
        },
        20000);
}

/// Which window is active when a box comes up.
enum class Active { ThisProgram, AnotherProgram };

/// Makes another window than the program's own active: other, shown away from it, or a window
/// of another program; false when the window manager has not made it active within 20 s.
inline bool activateAnotherWindow(XDesktop& x, Active which, QWidget& other)
{
    const QRect away(860, 560, 320, 240);
    if (which == Active::ThisProgram) {
        other.setGeometry(away);
        other.show();
        other.activateWindow();
        return QTest::qWaitForWindowActive(&other);
    }
    x.activateWindowOfItsOwn(away);
    return QTest::qWaitFor(
        [&] { return x.ownWindowIsActive() && QApplication::activeWindow() == nullptr; }, 20000);
}

/// What is wrong with places, those of boxes meant to be centred on window: empty when every
/// one is shown and its centre lies within a few pixels of the window's.
inline QString offCentre(const QList<QRect>& places, const QRect& window)
{
    for (const QRect& place : places) {
        if (place.isEmpty())
            return QStringLiteral("the window manager never showed a box");
        if ((place.center() - window.center()).manhattanLength() > 4)
            return QStringLiteral("a box centred at %1,%2, the window at %3,%4")
                .arg(place.center().x())
                .arg(place.center().y())
                .arg(window.center().x())
                .arg(window.center().y());
    }
    return {};
}
