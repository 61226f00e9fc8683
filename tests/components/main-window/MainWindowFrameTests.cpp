// The window's frame as a window manager reports it: only after the window is mapped, when it
// decorates the window. The test display has no window manager, so the test plays one.

#include "main-window/MainWindow.h"

#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace
{

/** What a window manager does to a new window, on a connection of its own: it puts a frame around
    it, announces the frame, moves the window inside it, and holds the window within the size hints
    the window gives. */
class FakeWindowManager
{
public:
    FakeWindowManager()
        : display (XOpenDisplay (std::getenv ("DISPLAY")))
    {
    }

    ~FakeWindowManager()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    FakeWindowManager (const FakeWindowManager&) = delete;
    FakeWindowManager& operator= (const FakeWindowManager&) = delete;

    bool isConnected() const { return display != nullptr; }

    void decorate (::Window window, const juce::BorderSize<int>& frame, juce::Point<int> clientPosition)
    {
        const std::array<long, 4> extents { frame.getLeft(), frame.getRight(), frame.getTop(), frame.getBottom() };
        XChangeProperty (display, window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (extents.data()), 4);
        XMoveWindow (display, window, clientPosition.x, clientPosition.y);
        XSync (display, False);
    }

    /** Shrinks or grows the window into its current size hints, as a window manager enforces them. */
    void enforceSizeHints (::Window window)
    {
        XSizeHints hints {};
        long supplied = 0;
        ASSERT_NE (XGetWMNormalHints (display, window, &hints, &supplied), 0);

        const auto size = getSize (window);
        auto width = size.x;
        auto height = size.y;
        if ((hints.flags & PMaxSize) != 0)
        {
            width = std::min (width, hints.max_width);
            height = std::min (height, hints.max_height);
        }
        if ((hints.flags & PMinSize) != 0)
        {
            width = std::max (width, hints.min_width);
            height = std::max (height, hints.min_height);
        }
        if (width != size.x || height != size.y)
            XResizeWindow (display, window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
        XSync (display, False);
    }

    juce::Point<int> getMaximumSizeHint (::Window window)
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PMaxSize) == 0)
            return {};
        return { hints.max_width, hints.max_height };
    }

    /** The client area's size as the server holds it. */
    juce::Point<int> getSize (::Window window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return { attributes.width, attributes.height };
    }

private:
    Display* display;
};

class MainWindowFrameTest : public testsupport::UiTest
{
protected:
    testsupport::FakeDarkModeSource darkMode;
    trelvane::AsyncActionDispatcher dispatcher;
};

TEST_F (MainWindowFrameTest, TheClientAreaStays900By680OnceTheFrameIsKnown)
{
    FakeWindowManager windowManager;
    ASSERT_TRUE (windowManager.isConnected()) << "needs a display";

    model.getAnalytics().setConsent (trelvane::analytics::Model::Consent::declined);
    kalmora::MainWindow window ("Kalmora Zez", model, dispatcher, darkMode);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, "the window is shown"));
    auto* peer = window.getPeer();
    const auto handle = reinterpret_cast<::Window> (peer->getNativeHandle());
    ASSERT_FALSE (peer->getFrameSizeIfPresent()) << "no frame before a window manager reports one";

    // A title bar of 30 and a border of 4: the window moves inside its frame.
    const juce::BorderSize<int> frame (30, 4, 4, 4);
    const auto clientPosition = window.getScreenPosition() + juce::Point<int> (4, 30);
    windowManager.decorate (handle, frame, clientPosition);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto known = peer->getFrameSizeIfPresent();
            return known && *known == frame && window.getScreenPosition() == clientPosition;
        },
        "the window knows its frame and its new place"));

    windowManager.enforceSizeHints (handle);
    const auto serverSize = windowManager.getSize (handle);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Point<int> (window.getWidth(), window.getHeight()) == serverSize; },
                            "the window has the size the window manager gave it"));

    EXPECT_EQ (windowManager.getMaximumSizeHint (handle), juce::Point<int> (900, 680));
    EXPECT_EQ (serverSize, juce::Point<int> (900, 680));
    ASSERT_NE (window.getContentComponent(), nullptr);
    EXPECT_EQ (window.getContentComponent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));

    // The whole window, frame included, may not grow beyond the content.
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_EQ (window.getConstrainer()->getMaximumWidth(), 908);
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), 714);
}

} // namespace
