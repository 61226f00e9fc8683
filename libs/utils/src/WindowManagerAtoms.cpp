#include <utils/WindowManagerAtoms.h>

#include <dlfcn.h>

#include <array>
#include <cstdlib>

namespace utils
{

namespace
{
    // Never closed: the names must outlive every other client's connection. Held here, where a leak
    // checker sees it still in use.
    void* display = nullptr;

    // Every atom the framework takes only if it exists.
    constexpr std::array atomNames {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",           "_NET_WM_PING",  "WM_CHANGE_STATE",
        "WM_STATE",     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"
    };
} // namespace

bool nameWindowManagerAtoms()
{
    static const bool named = []
    {
        const char* displayName = std::getenv ("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            return false;

        // Loaded at run time and never unloaded, as the framework loads it.
        void* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return false;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (xlib, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom> (::dlsym (xlib, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return false;

        display = openDisplay (displayName);
        if (display == nullptr)
            return false;

        bool all = true;
        for (const auto* name : atomNames)
            all = internAtom (display, name, 0) != 0 && all;
        return all;
    }();
    return named;
}

} // namespace utils
