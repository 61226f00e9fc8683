#pragma once

#include <trelvane/e2e/ClickableComponent.h>
#include <widgets/PushButton.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kalmora::e2e_fixture
{

/** A component that the driver can only click through trelvane::e2e::ClickableComponent; it
    counts single and double clicks and tells the owner after each. Message thread; owned by its
    parent. */
class ClickCounter : public juce::Component, public trelvane::e2e::ClickableComponent
{
public:
    ClickCounter() = default;

    std::function<void()> onChange;

    void performClick() override;
    void performDoubleClick() override;

    int getClicks() const noexcept { return clicks; }
    int getDoubleClicks() const noexcept { return doubleClicks; }

    void paint (juce::Graphics& g) override;

private:
    void notify();

    int clicks = 0;
    int doubleClicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickCounter)
};

/** The known component tree the automation driver works on. Component IDs, in child order:

        content
          header            title (label "E2E fixture"), status (label: the latest action)
          duplicates        button ("First", onClick), button ("Second", onClick)
          hiddenButton      a hidden framework button
          hiddenParent      hidden; holds hiddenChild, which is visible itself
          buttons           clickButton (onClick), triggerButton (no onClick, a listener counts),
                            toggleButton (toggles, onClick), postedToggleButton (toggles, no onClick),
                            disabledButton (disabled, onClick)
          controls          textEditor ("Hello"), slider (0 to 10, step 0.5, at 2),
                            comboBox (items "Red", "Green", "Blue"; "Green" selected), label,
                            clickCounter (a ClickableComponent)
          productButtons    productButton ("Product", a kalmora::PushButton, so a kalmora::Button),
                            disabledProductButton ("Disabled product", disabled); each holds its
                            inner framework button "button"

    So "button" matches, in search order: the two duplicates, then the inner buttons of the two
    product buttons. Every action that a user or the driver takes writes "<id> <what> <count>" into
    the status label, so a driver outside the process sees it with "get-component-text".

    The product buttons and labels draw through the default look and feel (the product's, when the
    owner installs it before building); the framework widgets, which the product's look and feel
    leaves undrawn, through a framework look that takes its fonts from the default one.
    Message thread; its owner (the window) destroys it. */
class FixtureContent : public juce::Component, private juce::Button::Listener
{
public:
    static constexpr int width = 480;
    static constexpr int height = 320;

    FixtureContent();
    ~FixtureContent() override;

    /** Clicks seen per button, whichever path they took. */
    struct Counts
    {
        int first = 0;
        int second = 0;
        int click = 0;
        int trigger = 0;
        int toggle = 0;
        int postedToggle = 0;
        int disabled = 0;
        int product = 0;
        int disabledProduct = 0;
        int textChanges = 0;
        int sliderChanges = 0;
        int comboChanges = 0;
    };

    const Counts& getCounts() const noexcept { return counts; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;

private:
    /** The framework's own drawing, with the default look and feel's typefaces. */
    struct FrameworkLook : juce::LookAndFeel_V4
    {
        FrameworkLook();
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    };

    // Before the components, so that it outlives every one that draws through it.
    FrameworkLook frameworkLook;

public:
    juce::Component header;
    juce::Label title;
    juce::Label status;

    juce::Component duplicates;
    juce::TextButton firstDuplicate { "First" };
    juce::TextButton secondDuplicate { "Second" };

    juce::TextButton hiddenButton { "Hidden" };
    juce::Component hiddenParent;
    juce::TextButton hiddenChild { "Hidden child" };

    juce::Component buttons;
    juce::TextButton clickButton { "Click" };
    juce::TextButton triggerButton { "Trigger" };
    juce::ToggleButton toggleButton { "Toggle" };
    juce::ToggleButton postedToggleButton { "Posted toggle" };
    juce::TextButton disabledButton { "Disabled" };

    juce::Component controls;
    juce::TextEditor textEditor;
    juce::Slider slider;
    juce::ComboBox comboBox;
    juce::Label label;
    ClickCounter clickCounter;

    juce::Component productButtons;
    kalmora::PushButton productButton;
    kalmora::PushButton disabledProductButton;

private:
    void buttonClicked (juce::Button* button) override;
    /** The parts drawn by the framework look. */
    std::array<juce::Component*, 5> getFrameworkParts();
    void showStatus (const juce::String& id, const juce::String& what, int count);

    Counts counts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixtureContent)
};

/** A document window with the native title bar around the fixture tree, component ID
    "fixtureWindow" and title "E2E fixture"; shown at once. closeButtonPressed calls onClose when
    set. Message thread; owned by the test or the fixture program. */
class FixtureWindow : public juce::DocumentWindow
{
public:
    static constexpr const char* componentId = "fixtureWindow";

    FixtureWindow();
    ~FixtureWindow() override;

    std::function<void()> onClose;

    FixtureContent& getFixture() noexcept { return *fixture; }

    void closeButtonPressed() override;

private:
    FixtureContent* fixture = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixtureWindow)
};

} // namespace kalmora::e2e_fixture
