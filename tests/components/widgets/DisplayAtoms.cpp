// JUCE 7.0.5 looks up some window-manager atoms only if they already exist on the display, and then
// writes window properties with them all the same: on a bare test display, with no window manager
// and no other client, the first window it creates fails with an X error that ends the process.
// Before JUCE opens the display, this binary interns those atoms and keeps its connection open, so
// they exist for the whole run. Xlib is loaded the way JUCE loads it, at run time.

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace
{

using Display = struct _XDisplay;
using OpenDisplay = Display* (*)(const char*);
using InternAtom = unsigned long (*) (Display*, const char*, int);

struct DisplayAtoms
{
    DisplayAtoms()
    {
        const char* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == 0)
            return;

        void* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (xlib == nullptr)
            return;

        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom> (dlsym (xlib, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;

        // Never closed (atoms last while a client is connected); kept here, so it is no leak.
        display = openDisplay (name);
        if (display == nullptr)
            return;

        for (const auto* atom :
             { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
               "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, atom, 0);
    }

    Display* display = nullptr;
};

const DisplayAtoms displayAtoms;

} // namespace
