// The test display runs no window manager, so the atoms one would have made are missing, and the framework's
// window creation sets and reads window-manager properties by atoms that the server rejects, which ends the program. They are made
// here, before the framework opens the display, on a connection held until the program ends so that the
// server keeps them.

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{

class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    Display* display;
};

const WindowManagerAtoms atoms;

} // namespace
