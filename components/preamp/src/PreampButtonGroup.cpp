/*
 * Lays out the row of mute, enhance and auto gain buttons for one preamp role. A small presets
 * dropdown sits in the corner of the enhance button, and there is a caption under each button. A
 * strategy chosen from the connected device type sets both the left-to-right order and the
 * keyboard focus order. Clicks go to the model, and the model's callbacks set the toggle states
 * back without notification. After an auto gain run ends, the focus returns to the auto gain
 * button on a later message.
 */
#include "preamp/PreampButtonGroup.h"

#include <base-components/ColourIds.h>
#include <base-components/Icons.h>

#include <algorithm>

#include <trelvane/FocusHelpers.h>

namespace kalmora
{
namespace
{
    constexpr int iconSize = 35;
    constexpr int buttonRowHeight = 55;
    constexpr int dropdownSize = 25;
    constexpr int dropdownInset = 2;
    constexpr int dropdownMenuOffsetY = 5;
    // Gaps of weight 1 and buttons of weight 3 make 13 units in all. For example, a 390 px row
    // gives 30 px gaps and 90 px buttons.
    constexpr float buttonFlex = 3.0f;
    constexpr float gapFlex = 1.0f;

    void setUpCaption (trelvane::Label& caption, const juce::String& text)
    {
        caption.setText (text);
        caption.setJustificationType (juce::Justification::centred);
        // The buttons carry these names for screen readers.
        caption.setAccessible (false);
    }

    // The enhance button is always in the middle; the strategies choose only which buttons go
    // first and last.
    juce::Array<juce::FlexItem> makeRow (juce::Component& first, juce::Component& enhance, juce::Component& last)
    {
        return { juce::FlexItem().withFlex (gapFlex), juce::FlexItem (first).withFlex (buttonFlex),
                 juce::FlexItem().withFlex (gapFlex), juce::FlexItem (enhance).withFlex (buttonFlex),
                 juce::FlexItem().withFlex (gapFlex), juce::FlexItem (last).withFlex (buttonFlex),
                 juce::FlexItem().withFlex (gapFlex) };
    }
} // namespace

PreampMuteButton::PreampMuteButton()
{
    setColour (toggledContentColourId, findColour (colourIds::preampSwitch));
    setIcon (getMicMuteIcon());
}

PreampButtonGroup::DeviceTypeStrategy::DeviceTypeStrategy (PreampButtonGroup& groupToUse)
    : group (groupToUse)
{
}

juce::Array<juce::FlexItem> PreampButtonGroup::KalmoraOneStrategy::getFlexItems()
{
    return makeRow (group.getAutoGainButton(), group.getEnhanceButton(), group.getMuteButton());
}

void PreampButtonGroup::KalmoraOneStrategy::resetFocusOrder()
{
    // In the focus order, the dropdown comes right after the enhance button, matching its place in
    // the enhance button's corner.
    trelvane::ExplicitFocusOrder::startingWith (group.getAutoGainButton())
        .then (group.getEnhanceButton())
        .then (group.getPresetsDropdown())
        .then (group.getMuteButton());
}

juce::Array<juce::FlexItem> PreampButtonGroup::KalmoraTwoStrategy::getFlexItems()
{
    return makeRow (group.getMuteButton(), group.getEnhanceButton(), group.getAutoGainButton());
}

void PreampButtonGroup::KalmoraTwoStrategy::resetFocusOrder()
{
    trelvane::ExplicitFocusOrder::startingWith (group.getMuteButton())
        .then (group.getEnhanceButton())
        .then (group.getPresetsDropdown())
        .then (group.getAutoGainButton());
}

PreampButtonGroup::PreampButtonGroup (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , muteButton (std::make_unique<PreampMuteButton>())
{
    muteButton->setButtonTitle (juce::translate ("Mute"));
    muteButton->setToggleState (model.isPreampMuted (role), juce::dontSendNotification);
    muteButton->setIconSize (iconSize, iconSize);
    muteButton->onClick = [this] { model.setPreampMuteState (role, muteButton->getToggleState()); };
    addAndMakeVisible (*muteButton);

    setUpCaption (muteCaption, juce::translate ("Mute"));
    addAndMakeVisible (muteCaption);

    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    enhanceButton.setIconSize (iconSize, iconSize);
    // The dropdown's colour is updated at once from the new toggle state, without waiting for the
    // model's callback.
    enhanceButton.onClick = [this]
    {
        model.setPreampEnhanced (role, enhanceButton.getToggleState());
        updateEnhanceDropdownColour();
    };
    addAndMakeVisible (enhanceButton);

    presetsDropdown.showPreset (model.getEnhancePresetIndex (role));
    presetsDropdown.setMenuOffset ({ presetsDropdown.getMenuOffset().x, dropdownMenuOffsetY });
    presetsDropdown.onChange = [this] { choosePreset (model, role, presetsDropdown.getSelectedItemIndex()); };
    updateEnhanceDropdownColour();
    addAndMakeVisible (presetsDropdown);

    setUpCaption (enhanceCaption, enhanceButton.getTitle());
    addAndMakeVisible (enhanceCaption);

    autoGainButton.setButtonTitle (juce::translate ("Auto Gain"));
    autoGainButton.setIcon (getAutoGainIcon());
    autoGainButton.setIconSize (iconSize, iconSize);
    autoGainButton.setToggleState (model.isAutoGainInProgress (role), juce::dontSendNotification);
    autoGainButton.setStyle (Button::Style::raised);
    // The click only asks the model to start. The button's toggle state follows from
    // modelAutoGainStateChanged.
    autoGainButton.onClick = [this] { model.startAutoGain (role); };
    addAndMakeVisible (autoGainButton);

    setUpCaption (autoGainCaption, juce::translate ("Auto Gain"));
    addAndMakeVisible (autoGainCaption);

    resetDeviceStrategy();
    model.addListener (*this);
}

PreampButtonGroup::~PreampButtonGroup()
{
    model.removeListener (*this);
}

void PreampButtonGroup::setAutoGainButtonEnabled (bool shouldBeEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    autoGainButton.setEnabled (shouldBeEnabled);
}

void PreampButtonGroup::setMuteButtonEnabled (bool shouldBeEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    muteButton->setEnabled (shouldBeEnabled);
}

void PreampButtonGroup::resetDeviceStrategy()
{
    // Every device type other than the second one uses the first layout.
    if (model.getTypeOfConnectedDevice() == deviceConstants::kalmoraTwo)
        strategy = std::make_unique<KalmoraTwoStrategy> (*this);
    else
        strategy = std::make_unique<KalmoraOneStrategy> (*this);

    // The focus order is reset each time the strategy changes, so focus order and visual order
    // always agree.
    strategy->resetFocusOrder();
}

void PreampButtonGroup::updateEnhanceDropdownColour()
{
    const auto colourId = enhanceButton.getToggleState() ? Button::toggledContentColourId : Button::contentColourId;
    // The dropdown arrow uses the enhance button's toggled content colour while enhancing is on,
    // and its plain content colour while it is off.
    presetsDropdown.setColour (Button::contentColourId, enhanceButton.findColour (colourId));
}

juce::Rectangle<int> PreampButtonGroup::calculatePresetsDropdownBounds() const
{
    const auto button = enhanceButton.getBounds();
    // The dropdown is 25 px square, inset 2 px from the enhance button's bottom-right corner. For
    // example, a button spanning 150 to 240 with its bottom at 55 gives x 213 and y 28.
    return { button.getRight() - dropdownInset - dropdownSize, button.getBottom() - dropdownInset - dropdownSize,
             dropdownSize, dropdownSize };
}

void PreampButtonGroup::resized()
{
    auto area = getLocalBounds();

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::wrap;
    row.alignContent = juce::FlexBox::AlignContent::stretch;
    row.alignItems = juce::FlexBox::AlignItems::stretch;
    row.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    row.items = strategy->getFlexItems();
    // The buttons take the top of the area, at most 55 px, and the captions get what remains below
    // them.
    row.performLayout (area.removeFromTop (juce::jmin (getHeight(), buttonRowHeight)));

    // A caption may take its button's width and half the gap on either side, so that it stays clear of
    // its neighbours and of the panel's edges; a longer one is fitted into that width.
    const auto captionRow = area;
    // Whichever of mute or auto gain lies to the left of enhance ends first, so the gap is
    // measured from that button's right edge. With the 390 px example, this gives 150 - 120 = 30.
    const auto gap = enhanceButton.getX() - std::min (muteButton->getRight(), autoGainButton.getRight());
    const auto placeCaption = [&captionRow, gap] (trelvane::Label& caption, const juce::Component& button)
    {
        const auto measured = calculateLabelBounds (caption, captionRow, button.getBounds());
        const auto room = button.getWidth() + std::max (0, gap);
        if (measured.getWidth() <= room)
            return measured;
        // The caption is centred on its button. For example, a 130 px caption under a button
        // spanning 30 to 120, with a 30 px gap, gets room = 120 and is placed at x = 75 - 60 = 15.
        return measured.withX (button.getX() + button.getWidth() / 2 - room / 2).withWidth (room);
    };
    muteCaption.setBounds (placeCaption (muteCaption, *muteButton));
    enhanceCaption.setBounds (placeCaption (enhanceCaption, enhanceButton));
    autoGainCaption.setBounds (placeCaption (autoGainCaption, autoGainButton));

    presetsDropdown.setBounds (calculatePresetsDropdownBounds());
}

void PreampButtonGroup::modelAutoGainStateChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // This mirrors the model without notification, so setting it does not start another run.
    autoGainButton.setToggleState (model.isAutoGainInProgress (role), juce::dontSendNotification);

    if (model.isAutoGainInProgress (role))
        return;

    // This group hears of the end before its controls show it again, so the focus moves once they have.
    juce::MessageManager::callAsync (
        [safeGroup = juce::Component::SafePointer<PreampButtonGroup> (this)]
        {
            // The run may have started again before this message is handled; in that case the
            // focus is left alone.
            if (safeGroup == nullptr || safeGroup->model.isAutoGainInProgress (safeGroup->role))
                return;

            if (safeGroup->autoGainButton.isShowing())
                safeGroup->autoGainButton.getInnerButton().grabKeyboardFocus();
        });
}

void PreampButtonGroup::modelPreampEnhanceChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    updateEnhanceDropdownColour();
}

void PreampButtonGroup::modelPreampMuteChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    muteButton->setToggleState (model.isPreampMuted (role), juce::dontSendNotification);
}

void PreampButtonGroup::modelEnhancePresetChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // Whoever changed the index (the device, the edit view), the tick follows it, so a pick of the
    // item that was ticked before is heard.
    presetsDropdown.showPreset (model.getEnhancePresetIndex (role));
}

} // namespace kalmora
