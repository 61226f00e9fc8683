// What a user sees once the shortcut has plugged a virtual Kalmora Two into the application's
// window: its main page, its meters moving. Pictures in both themes go to the snapshot folder.
#include <device/mediation/AdaMediator.h>
#include <device/mediation/KalmoraDeviceSupport.h>
#include <device/mediation/VirtualDeviceConnector.h>

#include <main-window/DeviceDisconnectedPanel.h>
#include <main-window/KalmoraTwoMainPage.h>
#include <main-window/MainWindow.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/FindComponent.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/UiTest.h>

#include <trelvane/ActionDispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace
{

using Role = kalmora::ColourScheme::Role;

class VirtualDeviceInTheWindowTest : public testsupport::UiTest
{
protected:
    VirtualDeviceInTheWindowTest()
    {
        // Analytics consent is set before the window is made from this model.
        model.getAnalytics().setConsent (trelvane::analytics::Model::Consent::declined);
        mediator->setModel (model);
        window = std::make_unique<kalmora::MainWindow> ("Kalmora Zez", model, dispatcher, darkMode);
        connector.emplace (*mediator, model, *window);
    }

    // Resets in dependency order: the connector, made over the mediator, model and window, goes
    // first; then the window, the mediator, and the library the mediator was made from.
    ~VirtualDeviceInTheWindowTest() override
    {
        connector.reset();
        window.reset();
        mediator.reset();
        library.reset();
    }

    template <typename Page>
    Page* findPage() const
    {
        return testsupport::findInside<Page> (*window);
    }

    // The key goes to the window's peer, as a key from the platform would, always with shift and
    // command held.
    bool pressShortcut (int keyCode)
    {
        const juce::KeyPress key (keyCode, juce::ModifierKeys (juce::ModifierKeys::shiftModifier
                                                                | juce::ModifierKeys::commandModifier),
                                  0);
        return window->getPeer()->handleKeyPress (key);
    }

    // Looks at the host preamp's meter levels and counts them as moving when any has a gain above
    // zero.
    bool metersMove() const
    {
        const auto levels = model.getMeterLevels (kalmora::PreampRole (kalmora::PreampRole::host));
        return std::ranges::any_of (levels, [] (const utils::Level& level) { return level.toGain() > 0.0f; });
    }

    /** True when the meters moved at the last two looks, a tenth of a second apart. */
    bool metersHaveMovedForAWhile()
    {
        // Looks less than 100 ms apart return false without sampling. For example, a moving look
        // at 1000 ms, a skipped call at 1050 ms and another moving look at 1100 ms give true on
        // the third call.
        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastLook < 100)
            return false;

        lastLook = now;
        // exchange stores the new reading and hands back the previous one, so both the last look
        // and this one must have seen movement.
        const auto moved = std::exchange (movedAtLastLook, metersMove());
        return moved && movedAtLastLook;
    }

    juce::uint32 lastLook = 0;
    bool movedAtLastLook = false;

    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
    testsupport::FakeDarkModeSource darkMode;
    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<kalmora::MainWindow> window;
    std::optional<kalmora::VirtualDeviceConnector> connector;
};

TEST_F (VirtualDeviceInTheWindowTest, TheShortcutBringsTheKalmoraTwoPageWithMovingMetersInBothThemes)
{
    ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && findPage<kalmora::DeviceDisconnectedPanel>() != nullptr; },
                            "the window shows the connect page"));

    ASSERT_TRUE (pressShortcut ('='));

    for (const auto role : { Role::Light, Role::Dark })
    {
        model.setColourScheme (role);
        // Cleared per theme, so each picture needs two fresh moving looks after the scheme
        // changes.
        movedAtLastLook = false;
        ASSERT_TRUE (drainMessages());
        ASSERT_TRUE (pumpUntil ([this] { return findPage<kalmora::KalmoraTwoMainPage>() != nullptr; },
                                "the Kalmora Two page shows"));

        // The meters move one second in three; the views show them on their own timers, so the
        // picture waits for readings that have moved for a while.
        ASSERT_TRUE (pumpUntil ([this] { return metersHaveMovedForAWhile(); }, "the meters move for a while"));

        // The file name ends in the lower-cased scheme name, so the two themes write two files.
        const auto name = "virtual-kalmora-two-" + kalmora::ColourScheme::getName (role).toLowerCase();
        const auto picture = snapshotToFile (*window->getContentComponent(), name);
        // The picture must cover the whole 900 by 680 content area, with its top-left corner at 0,
        // 0.
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    }

    // Minus unplugs the virtual device, and the connect page has to come back.
    ASSERT_TRUE (pressShortcut ('-'));
    ASSERT_TRUE (pumpUntil ([this] { return findPage<kalmora::DeviceDisconnectedPanel>() != nullptr; },
                            "the connect page is back"));
}

} // namespace
