#pragma once

#include <QByteArray>
#include <QMarginsF>

#include <cstdint>
#include <optional>

class QWidget;
struct xcb_connection_t;

/// What an X11 window manager does to a top-level window that Qt does not pass on to it: the
/// frame it puts around the window and the name it shows in the title bar. Off X11 it knows
/// nothing and does nothing.
class X11Frame {
public:
    /// What a native event of the window says about its frame.
    enum class Change {
        None,
        /// The window manager mapped the window: it has framed and placed it.
        Mapped,
        Unmapped,
        /// The window manager set or changed the frame's extents.
        Extents,
    };

    explicit X11Frame(const QWidget& window);

    /// Whether the window is an X11 window.
    bool isX11() const { return connection_ != nullptr; }

    /// Leaves the title bar empty. Qt names an untitled window after the program; call this
    /// once the native window exists, and before it is mapped so that no name ever shows.
    void clearTitle() const;

    /// The frame as the window manager last gave it, in the window's device-independent pixels
    /// (a scale factor may split a pixel: each window rounds as its sizes need), no margins
    /// before it has framed the window, and nothing off X11, where the frame must be asked of
    /// Qt, whose own idea of it may lag behind the server.
    std::optional<QMarginsF> extents() const;

    /// What message, a native event of type eventType delivered to the window, changes.
    Change changeIn(const QByteArray& eventType, const void* message) const;

private:
    const QWidget& window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t netWmName_ = 0;
    std::uint32_t utf8String_ = 0;
    std::uint32_t netFrameExtents_ = 0;
};
