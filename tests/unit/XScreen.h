#pragma once

// A connection of its own to the X server of the display that the tests' windows
// are on: reads a window's pixels as the server shows them, and moves and reads
// the pointer of the display as a user's mouse would.
//
// It is a separate connection on purpose. The framework reads its own
// connection only when data arrives on it; a round trip on that connection
// (such as juce::Desktop::getMousePosition) can take the pointer's events off it
// unread, and the window then does not learn where the pointer went.
//
// Include this header last: Xlib's macros (None, Bool, Status, True, False...)
// would clash with names in other headers. Xlib is loaded at run time, as the
// framework loads it, so the tests need no link-time X11 dependency.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XImagePixels.h"

namespace xscreen
{

class Screen
{
public:
    Screen() : library (::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        if (library == nullptr)
            return;

        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (getImage, "XGetImage");
        load (sync, "XSync");
        load (flush, "XFlush");
        load (warpPointer, "XWarpPointer");
        load (queryPointer, "XQueryPointer");
        load (defaultRootWindow, "XDefaultRootWindow");

        if (openDisplay != nullptr && closeDisplay != nullptr && getImage != nullptr && sync != nullptr
             && flush != nullptr && warpPointer != nullptr && queryPointer != nullptr && defaultRootWindow != nullptr)
            display = openDisplay (nullptr);
    }

    ~Screen()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            ::dlclose (library);
    }

    bool isOpen() const { return display != nullptr; }

    /** The pixels of a window on the desktop as the server shows them; an empty
        image when they cannot be read. Where another window lies over it, its
        pixels are the other window's. */
    juce::Image grab (juce::Component& window)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return {};

        const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        const int width = window.getWidth(), height = window.getHeight();

        sync (display, 0);
        auto* xi = getImage (display, handle, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (xi == nullptr)
            return {};

        auto image = ruvo::test::imageFromXImage (*xi, width, height);
        XDestroyImage (xi);
        return image;
    }

    /** Moves the pointer to a point of the screen, at once. */
    void movePointer (juce::Point<int> position)
    {
        warpPointer (display, 0, defaultRootWindow (display), 0, 0, 0, 0, position.x, position.y);
        flush (display);
    }

    /** Where the pointer is on the screen now. */
    juce::Point<int> pointer()
    {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;

        if (queryPointer (display, defaultRootWindow (display), &root, &child, &x, &y, &windowX, &windowY, &mask) == 0)
            return { -1, -1 };

        return { x, y };
    }

private:
    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (::dlsym (library, name));
    }

    void* library;
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XGetImage) getImage = nullptr;
    decltype (&::XSync) sync = nullptr;
    decltype (&::XFlush) flush = nullptr;
    decltype (&::XWarpPointer) warpPointer = nullptr;
    decltype (&::XQueryPointer) queryPointer = nullptr;
    decltype (&::XDefaultRootWindow) defaultRootWindow = nullptr;
    ::Display* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Screen)
};

} // namespace xscreen
