#include "X11Frame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

/// A reply of the X server, which the caller frees.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atomNamed(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    const auto reply = own(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, std::string_view name)
{
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

} // namespace

X11Frame::X11Frame(const QWidget& window) : window_(window)
{
    // Other platforms may speak to an X server for their own ends (offscreen does for OpenGL);
    // only on xcb are the windows X windows.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") || !x11->connection())
        return;
    connection_ = x11->connection();
    // All three questions go out before the first answer is awaited.
    const std::array cookies{askAtom(connection_, "_NET_WM_NAME"),
                             askAtom(connection_, "UTF8_STRING"),
                             askAtom(connection_, "_NET_FRAME_EXTENTS")};
    netWmName_ = atomNamed(connection_, cookies[0]);
    utf8String_ = atomNamed(connection_, cookies[1]);
    netFrameExtents_ = atomNamed(connection_, cookies[2]);
}

void X11Frame::clearTitle() const
{
    if (!connection_ || !window_.internalWinId())
        return;
    const auto window = static_cast<xcb_window_t>(window_.internalWinId());
    // The window manager shows the older name when the newer one is missing, so both are set.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8String_, 8, 0,
                        nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
}

std::optional<QMarginsF> X11Frame::extents() const
{
    if (!connection_)
        return std::nullopt;
    if (!window_.internalWinId())
        return QMarginsF();
    const auto window = static_cast<xcb_window_t>(window_.internalWinId());
    const auto reply = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, netFrameExtents_, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return QMarginsF();
    // The property lists left, right, top, bottom, in the screen's pixels; Qt places the window
    // in pixels that the scale factor makes larger.
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const QMarginsF frame(sides[0], sides[2], sides[1], sides[3]);
    return frame / window_.devicePixelRatioF();
}

X11Frame::Change X11Frame::changeIn(const QByteArray& eventType, const void* message) const
{
    if (!connection_ || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return Change::None;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that another client sent.
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        return Change::Mapped;
    case XCB_UNMAP_NOTIFY:
        return Change::Unmapped;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == netFrameExtents_
                   ? Change::Extents
                   : Change::None;
    default:
        return Change::None;
    }
}
