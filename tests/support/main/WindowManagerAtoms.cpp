#include "testsupport/WindowManagerAtoms.h"

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace testsupport
{

namespace
{
    // Never closed: a bare X server forgets every name when its last client leaves. Held here, where
    // the leak checker sees it still in use.
    void* display = nullptr;
} // namespace

bool nameWindowManagerAtoms()
{
    static const bool named = []
    {
        const char* displayName = std::getenv ("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            return false;

        // Loaded at run time, as JUCE loads it, and never unloaded: once gone, the caches it keeps
        // for a window's input method would look like leaks to the address sanitizer.
        void* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (xlib, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom> (::dlsym (xlib, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return false;

        display = openDisplay (displayName);
        if (display == nullptr)
            return false;

        bool all = true;
        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            all = internAtom (display, atom, 0) != 0 && all;
        return all;
    }();
    return named;
}

} // namespace testsupport
