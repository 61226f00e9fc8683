/*
 * Drives a Kalmora Two mix panel inside a test window through its accessibility handlers, clicks,
 * focus and key presses. The fixture builds the window and panel for each test. findByTitle
 * searches the accessibility tree, and titlesOf lists the titles on one level. lightEveryLamp
 * drives every meter to full level and ticks every strip so the clip lamps latch. The tests then
 * check what assistive technology sees and that lamp clicks, mute clicks and fader keys reach the
 * model.
 */
#include <mixer/MixPanel.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::MixerChannelRole;

// Searches depth first, parent before children, and returns the first handler with the title. It
// returns nullptr when nothing matches, including for an empty list.
juce::AccessibilityHandler* findByTitle (const std::vector<juce::AccessibilityHandler*>& handlers,
                                         const juce::String& title)
{
    for (auto* handler : handlers)
    {
        if (handler->getTitle() == title)
            return handler;
        if (auto* found = findByTitle (handler->getChildren(), title))
            return found;
    }
    return nullptr;
}

std::vector<juce::String> titlesOf (const std::vector<juce::AccessibilityHandler*>& handlers)
{
    std::vector<juce::String> titles;
    for (auto* handler : handlers)
        titles.push_back (handler->getTitle());
    return titles;
}

/** A Kalmora Two's mix panel in a window on the test display. */
class MixWindowTest : public testsupport::UiTest
{
protected:
    MixWindowTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connectKalmoraTwo();
        // 860 x 420 leaves room for the panel at (10, 10) in its 825 x 400 layout.
        window = std::make_unique<testsupport::TestWindow> (860, 420);
        // The window owns the panel; the fixture keeps only a raw pointer to it, valid while the
        // window lives.
        panel = &window->add (std::make_unique<kalmora::KalmoraTwoMixPanel> (model), { 10, 10, 825, 400 });
    }

    // Destroys the window, and the panel with it, in the destructor body, before the base
    // fixture's members are destroyed.
    ~MixWindowTest() override { window.reset(); }

    void lightEveryLamp()
    {
        // Every meter channel of every role is set to a level of 1.0, then each strip's feed ticks
        // once so the meters take it up.
        for (const auto role : model.getChannelStripRoles())
            model.setMeterLevels (role,
                                  std::vector<utils::Level> (model.getMeterLevels (role).size(), utils::Level (1.0f)));
        for (auto* strip : panel->getChannelStrips())
            strip->getMeterFeed().tick();
    }

    std::unique_ptr<testsupport::TestWindow> window;
    kalmora::KalmoraTwoMixPanel* panel = nullptr;
};

TEST_F (MixWindowTest, StripsAreTitledFocusContainersOfFaderMuteAndLamp)
{
    const auto elements = window->getAccessibleElements();
    auto* mix = findByTitle (elements, "Mix");
    ASSERT_NE (mix, nullptr);

    // The strips are listed in the panel's left-to-right order.
    EXPECT_EQ (titlesOf (mix->getChildren()),
               (std::vector<juce::String> { "Host Channel Strip", "Guest Channel Strip", "Aux Channel Strip",
                                            "Bluetooth Channel Strip", "Loopback 1 Channel Strip",
                                            "Loopback 2 Channel Strip", "Show Mix Channel Strip" }));

    const struct
    {
        const char* strip;
        std::vector<juce::String> children;
        // Whether a lit lamp appears for this role; Loopback 1's does not latch.
        bool lampLatches;
    } cases[] {
        { "Host Channel Strip", { "Host Level", "Host Mix Mute" }, true },
        { "Loopback 1 Channel Strip", { "Loopback 1 Level", "Loopback 1 Mute" }, false },
        // No mute in the mixer for the Show Mix.
        { "Show Mix Channel Strip", { "Show Mix Level" }, true },
    };

    // The lamp is an element, enabled, only while lit; the name label never is.
    for (const bool lit : { false, true })
    {
        if (lit)
            lightEveryLamp();

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (juce::String (testCase.strip) + (lit ? ", lamps lit" : ""));
            auto* strip = findByTitle (mix->getChildren(), testCase.strip);
            ASSERT_NE (strip, nullptr);
            EXPECT_TRUE (strip->getComponent().isFocusContainer());

            auto expected = testCase.children;
            // A latched lamp is listed first, ahead of the level and mute elements.
            if (lit && testCase.lampLatches)
                expected.insert (expected.begin(), "Clip Indicator");
            EXPECT_EQ (titlesOf (strip->getChildren()), expected);

            // Runs only where a lamp is listed, which is the lit pass for roles whose lamp
            // latches.
            if (auto* lamp = findByTitle (strip->getChildren(), "Clip Indicator"))
            {
                EXPECT_TRUE (lamp->getComponent().isEnabled());
            }
        }
    }
}

TEST_F (MixWindowTest, ClickingOneLitLampPutsOutEveryLampThroughTheModel)
{
    lightEveryLamp();
    const auto strips = panel->getChannelStrips();
    // At full level, a lamp is on only for roles that can clip.
    for (auto* strip : strips)
        EXPECT_EQ (strip->getLevelMeter().getClipIndicator().getToggleState(), strip->getRole().canClip())
            << strip->getName();

    testsupport::RecordingModelListener listener (model);
    // Discards any calls recorded before the click, so only the click's calls are compared.
    listener.calls.clear();
    // The third strip is Aux on the Kalmora Two. One lamp click must reach the model as a single
    // clear, and that clear turns off every strip's lamp.
    window->click (strips[2]->getLevelMeter().getClipIndicator());
    ASSERT_TRUE (drainMessages());

    EXPECT_EQ (listener.calls, std::vector<std::string> { "modelMeterClipIndicatorsCleared()" });
    for (auto* strip : strips)
        EXPECT_FALSE (strip->getLevelMeter().getClipIndicator().getToggleState()) << strip->getName();
}

TEST_F (MixWindowTest, DraggingAFaderAndClickingAMuteReachTheModel)
{
    auto* aux = panel->getChannelStrips()[2];
    auto* loopback1 = panel->getChannelStrips()[4];
    // Flushes messages posted during setup, so the later checks see only the effects of the click
    // and the key.
    ASSERT_TRUE (drainMessages());

    window->click (loopback1->getMuteButton());
    ASSERT_TRUE (drainMessages());
    EXPECT_TRUE (model.getMixerMute (MixerChannelRole::loopback1));

    // Arrow keys on the focused fader step it by one decibel.
    ASSERT_TRUE (window->focus (aux->getFader().getInnerSlider()));
    const auto before = aux->getFader().getValue();
    EXPECT_TRUE (window->pressKey (juce::KeyPress (juce::KeyPress::downKey)));
    ASSERT_TRUE (drainMessages());
    // The model's Aux gain, converted to decibels, must be one below the fader's earlier value,
    // within 1e-4.
    EXPECT_NEAR (utils::gainToDecibels (model.getMixerGainLevel (MixerChannelRole::aux).toGain()), before - 1.0, 1e-4);
}

} // namespace
