/*
 * Builds a fixed-size window of widgets, each with a component ID, so an end-to-end driver can
 * find them, act on them and read the results. Every handler ends in showStatus, which writes
 * "<id> <what> <count>" into one status label, so a test reads every outcome from the same place.
 * The framework rows use a private look-and-feel whose colour scheme follows the window's current
 * look: lookAndFeelChanged picks light or dark from colour 0 and pushes the change to each
 * framework part. ClickCounter keeps its own click counts and reports through onChange, and
 * FixtureWindow owns the content and forwards its close button to onClose.
 */
#include "e2e-fixture/FixtureWindow.h"

namespace kalmora::e2e_fixture
{

namespace
{
    constexpr int margin = 8;
    constexpr int rowHeight = 28;

    // Gives each child a slot of childWidth across the container's full height, left to right,
    // shrunk by 2 pixels on every side; once the area runs out, later children get an empty slot.
    void lay (juce::Component& container, std::initializer_list<juce::Component*> children, int childWidth)
    {
        auto area = container.getLocalBounds();
        for (auto* child : children)
            child->setBounds (area.removeFromLeft (childWidth).reduced (2));
    }
} // namespace

void ClickCounter::performClick()
{
    // Single and double clicks are counted apart so paint can show both, as in "3 / 1".
    ++clicks;
    notify();
}

void ClickCounter::performDoubleClick()
{
    ++doubleClicks;
    notify();
}

void ClickCounter::notify()
{
    // Repaint comes first so the new counts are on screen whatever the callback does.
    repaint();
    // Through a copy: the owner may replace the callback from inside it.
    if (auto callback = onChange)
        callback();
}

void ClickCounter::paint (juce::Graphics& g)
{
    // With true, a colour not set here is looked up in the parent components.
    g.setColour (findColour (juce::Label::outlineColourId, true).withAlpha (0.5f));
    g.drawRect (getLocalBounds());
    g.setColour (findColour (juce::Label::textColourId, true));
    g.drawFittedText (juce::String (clicks) + " / " + juce::String (doubleClicks), getLocalBounds(),
                      juce::Justification::centred, 1);
}

// The grey scheme holds only until lookAndFeelChanged finds a colour 0 and picks light or dark.
FixtureContent::FrameworkLook::FrameworkLook()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getGreyColourScheme())
{
}

juce::Typeface::Ptr FixtureContent::FrameworkLook::getTypefaceForFont (const juce::Font& font)
{
    // Fonts come from the application's default look, so framework widgets share the product's
    // typeface; when this look is itself the default, the base class answers, or the call would
    // come straight back here.
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    if (&defaultLook == this)
        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    return defaultLook.getTypefaceForFont (font);
}

FixtureContent::FixtureContent()
{
    setComponentID ("content");

    header.setComponentID ("header");
    title.setComponentID ("title");
    title.setText ("E2E fixture", juce::dontSendNotification);
    status.setComponentID ("status");
    status.setTitle ("Status");
    header.addAndMakeVisible (title);
    header.addAndMakeVisible (status);
    addAndMakeVisible (header);

    duplicates.setComponentID ("duplicates");
    // Both children get the same ID "button", so a lookup by that ID inside duplicates matches two
    // components; the status text "First" or "Second" tells which one fired.
    for (auto* duplicate : { &firstDuplicate, &secondDuplicate })
    {
        duplicate->setComponentID ("button");
        duplicates.addAndMakeVisible (*duplicate);
    }
    firstDuplicate.onClick = [this] { showStatus ("button", "First", ++counts.first); };
    secondDuplicate.onClick = [this] { showStatus ("button", "Second", ++counts.second); };
    addAndMakeVisible (duplicates);

    hiddenButton.setComponentID ("hiddenButton");
    // addChildComponent leaves the button invisible; hiddenChild below is visible itself but sits
    // inside an invisible parent.
    addChildComponent (hiddenButton);
    hiddenParent.setComponentID ("hiddenParent");
    hiddenChild.setComponentID ("hiddenChild");
    hiddenParent.addAndMakeVisible (hiddenChild);
    addChildComponent (hiddenParent);

    buttons.setComponentID ("buttons");
    clickButton.setComponentID ("clickButton");
    clickButton.onClick = [this] { showStatus ("clickButton", "clicked", ++counts.click); };
    triggerButton.setComponentID ("triggerButton");
    // This button and postedToggleButton report through buttonClicked as a listener, not onClick,
    // and the destructor removes both listeners.
    triggerButton.addListener (this);
    toggleButton.setComponentID ("toggleButton");
    toggleButton.onClick = [this]
    { showStatus ("toggleButton", toggleButton.getToggleState() ? "on" : "off", ++counts.toggle); };
    postedToggleButton.setComponentID ("postedToggleButton");
    postedToggleButton.addListener (this);
    disabledButton.setComponentID ("disabledButton");
    disabledButton.onClick = [this] { showStatus ("disabledButton", "clicked", ++counts.disabled); };
    disabledButton.setEnabled (false);
    for (auto* button : std::initializer_list<juce::Component*> { &clickButton, &triggerButton, &toggleButton,
                                                                  &postedToggleButton, &disabledButton })
        buttons.addAndMakeVisible (button);
    addAndMakeVisible (buttons);

    controls.setComponentID ("controls");
    textEditor.setComponentID ("textEditor");
    textEditor.setTitle ("Text editor");
    // false sends no change message, so the starting text does not count as a change; the slider
    // and combo box below are set without notification for the same reason.
    textEditor.setText ("Hello", false);
    textEditor.onTextChange = [this] { showStatus ("textEditor", "changed", ++counts.textChanges); };
    slider.setComponentID ("slider");
    slider.setTitle ("Slider");
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Steps of 0.5 from 0 to 10; moving to 2.5 shows e.g. "slider 2.5 1".
    slider.setRange (0.0, 10.0, 0.5);
    slider.setValue (2.0, juce::dontSendNotification);
    slider.onValueChange = [this] { showStatus ("slider", juce::String (slider.getValue()), ++counts.sliderChanges); };
    comboBox.setComponentID ("comboBox");
    comboBox.setTitle ("Colour");
    // Item IDs start at 1 (Red 1, Green 2, Blue 3); index 1 selects Green, and the status reports
    // the zero-based index.
    comboBox.addItemList ({ "Red", "Green", "Blue" }, 1);
    comboBox.setSelectedItemIndex (1, juce::dontSendNotification);
    comboBox.onChange = [this]
    { showStatus ("comboBox", juce::String (comboBox.getSelectedItemIndex()), ++counts.comboChanges); };
    label.setComponentID ("label");
    label.setText ("Label text", juce::dontSendNotification);
    label.setTitle ("Label title");
    label.setDescription ("Label description");
    label.setHelpText ("Label help");
    clickCounter.setComponentID ("clickCounter");
    clickCounter.setTitle ("Click counter");
    clickCounter.onChange = [this]
    { showStatus ("clickCounter", "clicks", clickCounter.getClicks() + clickCounter.getDoubleClicks()); };
    for (auto* control :
         std::initializer_list<juce::Component*> { &textEditor, &slider, &comboBox, &label, &clickCounter })
        controls.addAndMakeVisible (control);
    addAndMakeVisible (controls);

    productButtons.setComponentID ("productButtons");
    productButton.setComponentID ("productButton");
    productButton.setText ("Product");
    productButton.onClick = [this] { showStatus ("productButton", "clicked", ++counts.product); };
    disabledProductButton.setComponentID ("disabledProductButton");
    disabledProductButton.setText ("Disabled product");
    disabledProductButton.onClick = [this]
    { showStatus ("disabledProductButton", "clicked", ++counts.disabledProduct); };
    // Disabling the product button disables its inner framework button too, as a user sees it.
    disabledProductButton.setEnabled (false);
    productButtons.addAndMakeVisible (productButton);
    productButtons.addAndMakeVisible (disabledProductButton);
    addAndMakeVisible (productButtons);

    // Children of these parts inherit the look from their parent, so setting it on the parts
    // reaches every framework widget inside them.
    for (auto* framework : getFrameworkParts())
        framework->setLookAndFeel (&frameworkLook);
    // Called once here so the scheme matches the look in place when the content is built.
    lookAndFeelChanged();

    setSize (width, height);
}

FixtureContent::~FixtureContent()
{
    // Every part is detached from frameworkLook before the members are destroyed, so no component
    // still refers to it.
    for (auto* framework : getFrameworkParts())
        framework->setLookAndFeel (nullptr);
    triggerButton.removeListener (this);
    postedToggleButton.removeListener (this);
}

std::array<juce::Component*, 5> FixtureContent::getFrameworkParts()
{
    // productButtons is not among these, so the product's own buttons keep the window's look.
    return { &duplicates, &buttons, &controls, &hiddenParent, &hiddenButton };
}

void FixtureContent::buttonClicked (juce::Button* button)
{
    // Buttons are told apart by address; any other button is ignored.
    if (button == &triggerButton)
        showStatus ("triggerButton", "clicked", ++counts.trigger);
    else if (button == &postedToggleButton)
        showStatus ("postedToggleButton", postedToggleButton.getToggleState() ? "on" : "off", ++counts.postedToggle);
}

void FixtureContent::showStatus (const juce::String& id, const juce::String& what, int count)
{
    // showStatus ("slider", "2.5", 3) shows "slider 2.5 3"; setting the text notifies no
    // listeners.
    status.setText (id + " " + what + " " + juce::String (count), juce::dontSendNotification);
}

void FixtureContent::paint (juce::Graphics& g)
{
    // Colour 0 is the product's window background; the framework's when another look is in use.
    auto& look = getLookAndFeel();
    g.fillAll (look.findColour (look.isColourSpecified (0) ? 0 : juce::ResizableWindow::backgroundColourId));
}

void FixtureContent::lookAndFeelChanged()
{
    // The framework widgets follow the product's theme: light schemes on a light background.
    auto& look = getLookAndFeel();
    // Without colour 0 the current scheme stays, grey at first.
    if (! look.isColourSpecified (0))
        return;
    // A background of perceived brightness 0.8 picks the light scheme, one of 0.2 the dark one.
    const auto light = look.findColour (0).getPerceivedBrightness() > 0.5f;
    frameworkLook.setColourScheme (light ? juce::LookAndFeel_V4::getLightColourScheme()
                                         : juce::LookAndFeel_V4::getDarkColourScheme());
    // Changing the scheme alone does not notify anyone, so each part is told and repaints with it.
    for (auto* framework : getFrameworkParts())
        framework->sendLookAndFeelChange();
}

void FixtureContent::resized()
{
    // Rows are stacked downward with a margin between them: header, duplicates and the hidden row
    // 28 pixels each, buttons 28, controls 56 and the product row 36.
    auto area = getLocalBounds().reduced (margin);
    header.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (margin);
    duplicates.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (margin);
    auto hiddenRow = area.removeFromTop (rowHeight);
    // The left half of the hidden row holds hiddenButton, the right half hiddenParent.
    hiddenButton.setBounds (hiddenRow.removeFromLeft (hiddenRow.getWidth() / 2).reduced (2));
    hiddenParent.setBounds (hiddenRow);
    // Must follow hiddenParent's bounds, since it is placed inside them.
    hiddenChild.setBounds (hiddenParent.getLocalBounds().reduced (2));
    area.removeFromTop (margin);
    buttons.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (margin);
    controls.setBounds (area.removeFromTop (rowHeight * 2));
    area.removeFromTop (margin);
    productButtons.setBounds (area.removeFromTop (rowHeight + 8));

    const auto headerWidth = header.getWidth() / 2;
    lay (header, { &title, &status }, headerWidth);
    lay (duplicates, { &firstDuplicate, &secondDuplicate }, 100);
    // Five buttons, a fifth of the row each.
    lay (buttons, { &clickButton, &triggerButton, &toggleButton, &postedToggleButton, &disabledButton },
         buttons.getWidth() / 5);
    lay (controls, { &textEditor, &slider, &comboBox, &label, &clickCounter }, controls.getWidth() / 5);
    lay (productButtons, { &productButton, &disabledProductButton }, 160);
}

FixtureWindow::FixtureWindow()
    : juce::DocumentWindow ("E2E fixture", juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true)
{
    setComponentID (componentId);
    setUsingNativeTitleBar (true);
    auto content = std::make_unique<FixtureContent>();
    // The raw pointer is kept before ownership passes to the window.
    fixture = content.get();
    // true makes the window take the content's size.
    setContentOwned (content.release(), true);
    setResizable (false, false);
    setTopLeftPosition (60, 60);
    setVisible (true);
}

FixtureWindow::~FixtureWindow()
{
    // Deletes the owned content while the window is still whole.
    clearContentComponent();
}

void FixtureWindow::closeButtonPressed()
{
    // Called through a copy, as in ClickCounter::notify.
    if (auto callback = onClose)
        callback();
}

} // namespace kalmora::e2e_fixture
