#include <base-components/Images.h>
#include <widgets/SystemTrayIcon.h>

#include <testsupport/ui/Snapshots.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The test display has no tray host, so the icon lives as a small window of its own, as on many
// desktops; nothing in the application makes one.
class SystemTrayIconTest : public ::testing::Test
{
protected:
    SystemTrayIconTest() { icon->setSize (22, 22); }

    /** A press and release in the middle of the icon, through its window. */
    void click()
    {
        auto& peer = *icon->getPeer();
        const juce::Point<float> middle (11.0f, 11.0f);
        time += 1000;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, middle,
                               juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
        time += 1000;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, middle, {},
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
    }

    std::unique_ptr<kalmora::SystemTrayIcon> icon = std::make_unique<kalmora::SystemTrayIcon>();
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (SystemTrayIconTest, ShowsTheTrayImage)
{
    ASSERT_TRUE (icon->isOnDesktop());
    const auto tray = kalmora::getTrayIconImage();
    ASSERT_TRUE (tray.isValid());

    // The framework draws the image from the top left of the icon.
    const auto shown = testsupport::snapshotOf (*icon);
    int opaque = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (shown.getPixelAt (x, y).getAlpha() > 0)
                ++opaque;
    EXPECT_GT (opaque, 0) << "the icon shows nothing";
}

TEST_F (SystemTrayIconTest, AMouseUpReachesTheCallbackWhenThereIsOne)
{
    // Without a callback a click does nothing.
    click();

    int calls = 0;
    juce::Point<float> where;
    icon->onMouseUp = [&] (const juce::MouseEvent& event)
    {
        ++calls;
        where = event.position;
    };
    click();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (where, juce::Point<float> (11.0f, 11.0f));
}

TEST_F (SystemTrayIconTest, TheCallbackMayDestroyTheIcon)
{
    bool called = false;
    icon->onMouseUp = [&] (const juce::MouseEvent&)
    {
        icon.reset();
        // Reads the closure after its icon is gone: only a copy of the callback survives that.
        called = true;
    };
    click();
    EXPECT_TRUE (called);
    EXPECT_EQ (icon, nullptr);
}

} // namespace
