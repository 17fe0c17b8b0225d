#pragma once

#include <QByteArray>
#include <QMargins>

#include <cstdint>
#include <optional>

class QWidget;
struct xcb_connection_t;

/// What a top-level window needs from the X11 window manager beyond what Qt gives: a title
/// that stays empty, and the frame that the window manager puts around the window.
/// On any other platform it does nothing.
class X11Window {
public:
    explicit X11Window(const QWidget& window);

    /// Empties the title that the window manager shows. Qt shows the program's name in place
    /// of an empty title; call this once the native window exists, before it is mapped.
    void clearTitle() const;

    /// The frame that the window manager says it put around the window, in device-independent
    /// pixels: empty margins before it has framed the window, nothing off X11. Qt's own idea
    /// of the frame may lag behind, or be guessed from a size that the server has not
    /// confirmed yet.
    std::optional<QMargins> frameExtents() const;

    /// True when message, a native event of eventType delivered to the window, says that the
    /// window manager framed the window or changed its frame; Qt tells the widget nothing.
    bool isFrameChange(const QByteArray& eventType, const void* message) const;

private:
    const QWidget& window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t netWmName_ = 0;
    std::uint32_t utf8String_ = 0;
    std::uint32_t netFrameExtents_ = 0;
};
