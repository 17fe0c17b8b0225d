#include "X11Window.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

/// A reply of the server, which xcb hands over to be freed.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

/// The atoms of names, asked for together so that the server is waited for once.
template <std::size_t N>
std::array<xcb_atom_t, N> internAtoms(xcb_connection_t* connection,
                                      const std::array<std::string_view, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] =
            xcb_intern_atom(connection, 0, std::uint16_t(names[i].size()), names[i].data());
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto reply = owned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

} // namespace

X11Window::X11Window(const QWidget& window) : window_(window)
{
    // Other platforms may offer the interface too (offscreen does, without a connection).
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    const auto atoms = internAtoms<3>(connection_, {std::string_view("_NET_WM_NAME"),
                                                    std::string_view("UTF8_STRING"),
                                                    std::string_view("_NET_FRAME_EXTENTS")});
    netWmName_ = atoms[0];
    utf8String_ = atoms[1];
    netFrameExtents_ = atoms[2];
}

void X11Window::clearTitle() const
{
    if (!connection_ || !window_.internalWinId())
        return;
    const auto window = xcb_window_t(window_.internalWinId());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8String_, 8, 0,
                        nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
}

std::optional<QMargins> X11Window::frameExtents() const
{
    if (!connection_)
        return std::nullopt;
    if (!window_.internalWinId())
        return QMargins();
    const auto window = xcb_window_t(window_.internalWinId());
    const auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, netFrameExtents_, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return QMargins();
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom, in device pixels; Qt places windows in device-independent ones.
    // Rounded down, so that a client area sized from them never leaves the whole window short.
    const qreal ratio = window_.devicePixelRatioF();
    const auto scaled = [ratio](std::uint32_t side) { return int(qreal(side) / ratio); };
    return QMargins(scaled(sides[0]), scaled(sides[2]), scaled(sides[1]), scaled(sides[3]));
}

bool X11Window::isFrameChange(const QByteArray& eventType, const void* message) const
{
    if (!connection_ || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client.
    return (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
           reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == netFrameExtents_;
}
