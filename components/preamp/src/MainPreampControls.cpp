/*
 * Lays out the main view of one preamp role. The header holds the name, the enhance edit button
 * and the 48V switch. Below it sit a level meter with a gain fader laid over its bar, the fader's
 * caption, the button group and the auto gain countdown on a fixed grid. The model's listener
 * callbacks keep the controls in step with the device. A state machine built over the button
 * group, the countdown and the fader handles enablement for mute and auto gain, and it is told
 * when the view starts showing.
 */
#include "preamp/MainPreampControls.h"

#include <base-components/ColourIds.h>
#include <base-components/Icons.h>
#include <widgets/LookAndFeel.h>

#include <cmath>

namespace kalmora
{
namespace
{
    // The fader runs from 0 dB to 70 dB in steps of 1 dB.
    constexpr double minimumGain = 0.0;
    constexpr double maximumGain = 70.0;
    constexpr int gainThumbThickness = 20;
    constexpr float gainThumbCornerRadius = 6.0f;

    const juce::BorderSize<int> headerPadding { 8, 8, 0, 8 };
    constexpr float phantomPowerButtonWidth = 36.0f;

    // The grid has 26 columns and 16 rows. The countdown's cells cover the caption's row's
    // neighbours below and all of the button group's rows.
    constexpr int gridColumns = 26;
    constexpr int gridRows = 16;
    const juce::Rectangle<int> meterCells { 2, 4, 22, 3 };
    const juce::Rectangle<int> captionCells { 2, 7, 22, 1 };
    const juce::Rectangle<int> buttonGroupCells { 0, 11, 26, 5 };
    const juce::Rectangle<int> countdownCells { 2, 8, 22, 8 };
    // The meter is always 40 px tall, centred vertically within its grid cells.
    constexpr int meterHeight = 40;
} // namespace

PhantomPowerButton::PhantomPowerButton()
{
    setRole (Role::toggleButton);
    setStyle (Style::flat);
    setColour (toggledContentColourId, findColour (colourIds::preampSwitch));
    setComponentID (componentIds::MainPreampControls::ChildComponentIds::phantomPowerButton);
    setIcon (getPhantomPowerIcon());
    setButtonTitle (juce::translate ("48V"));
    setPadding ({ 0, 5, 0, 5 });
}

PreampGainSlider::PreampGainSlider()
{
    setComponentID (componentIds::MainPreampControls::ChildComponentIds::slider);
    setSliderTitle (juce::translate ("Mic Level"));
    setOrientation (trelvane::Orientation::horizontal);
    setThumbThickness (gainThumbThickness);
    setThumbCornerRadius (gainThumbCornerRadius);
    setNormalisableRange ({ minimumGain, maximumGain, 1.0, 1.0, false });
}

PreampLevelMeter::PreampLevelMeter (trelvane::MillisecondCounter counter)
    : LevelMeter (std::move (counter))
{
    setComponentID (componentIds::MainPreampControls::ChildComponentIds::levelMeter);
    setOrientation (trelvane::Orientation::horizontal);
    setChannelConfiguration (ChannelConfiguration::mono);
}

PreampSliderLabel::PreampSliderLabel()
{
    setText (juce::translate ("Mic Level"));
    setJustificationType (juce::Justification::centred);
    setAccessible (false);
    setFontId (trelvane::fontIds::body);
}

// These two helpers convert both ways between the model's gain level and the fader's decibel
// value.
double getGainSliderValue (const utils::Level& gain)
{
    return static_cast<double> (utils::gainToDecibels (gain.toGain()));
}

utils::Level getGainLevel (double sliderValue)
{
    return utils::Level (utils::decibelsToGain (sliderValue));
}

MainPreampControls::MainPreampControls (const Model& modelToUse, PreampRole roleToUse,
                                        trelvane::MillisecondCounter meterCounter)
    : model (modelToUse)
    , role (roleToUse)
    , phantomPowerButton (std::make_unique<PhantomPowerButton>())
    , enhanceEditButton (std::make_unique<EnhanceEditButton>())
    , levelMeter (std::make_unique<PreampLevelMeter> (std::move (meterCounter)))
    , meterFeed (model, Model::getChannelStripRoleOfPreamp (roleToUse), *levelMeter)
    , gainSlider (std::make_unique<PreampGainSlider>())
    , sliderLabel (std::make_unique<PreampSliderLabel>())
    , buttonGroup (model, role)
    , autoGainInProgress (model, role)
{
    title.setText (model.getPreampName (role));
    addAndMakeVisible (title);

    phantomPowerButton->setToggleState (model.isPhantomPowerEnabled (role), juce::dontSendNotification);
    phantomPowerButton->onClick = [this] { model.setPhantomPowerEnabled (role, phantomPowerButton->getToggleState()); };
    addAndMakeVisible (*phantomPowerButton);

    // The panel swaps this view for the edit view inside this call: nothing may follow it.
    enhanceEditButton->onClick = [this] { model.setEnhanceEditPanelVisibility (role, true); };
    addAndMakeVisible (*enhanceEditButton);

    // Clearing a clip indicator goes through the model. Every view then hears
    // modelMeterClipIndicatorsCleared and clears its own meter.
    levelMeter->onClipIndicatorClicked = [this] { model.clearMeterClipIndicators(); };
    addAndMakeVisible (*levelMeter);

    // The initial value is set without notification, so building the view writes nothing back to
    // the model.
    gainSlider->setValue (getGainSliderValue (model.getPreampGainLevel (role)), juce::dontSendNotification);
    gainSlider->onValueChange = [this] { model.setPreampGainLevel (role, getGainLevel (gainSlider->getValue())); };
    addAndMakeVisible (*gainSlider);

    addAndMakeVisible (*sliderLabel);
    addAndMakeVisible (buttonGroup);
    // Last, so the countdown lies on top.
    addAndMakeVisible (autoGainInProgress);

    // The feed starts only after the meter is fully set up.
    meterFeed.start();

    // The machine is built after all the controls it drives exist. followAutoGainRun then shows
    // the state of a run already in progress when the view is built.
    stateMachine =
        std::make_unique<PreampComponentStateMachine> (buttonGroup, autoGainInProgress, *gainSlider, model, role);
    followAutoGainRun();

    model.addListener (*this);
}

MainPreampControls::~MainPreampControls()
{
    model.removeListener (*this);
}

void MainPreampControls::resized()
{
    updateHeaderLayout();
    updateGridLayout();

    auto meterBounds = levelMeter->getBounds();
    // For example, a 60 px cell area at y 100 becomes y 110 with a height of 40.
    meterBounds.setY (meterBounds.getY() + (meterBounds.getHeight() - meterHeight) / 2);
    meterBounds.setHeight (meterHeight);
    levelMeter->setBounds (meterBounds);

    // The thumb travels exactly along the bar.
    gainSlider->setBounds (gainSlider->getMargin().addedTo (levelMeter->getMeterBounds()));
}

void MainPreampControls::updateHeaderLayout()
{
    // The title's fractional height is rounded up, so its text is never clipped.
    const auto titleHeight = static_cast<int> (std::ceil (title.getUnwrappedHeight()));
    const auto buttonHeight = enhanceEditButton->getMinimumRequiredHeight();
    // The header strip is the taller of the title and the edit button, plus 8 px of top padding,
    // but never taller than the view. For example, a 19 px title and a 30 px button give 38 px.
    const auto stripHeight =
        juce::jmin (getHeight(), headerPadding.getTopAndBottom() + juce::jmax (titleHeight, buttonHeight));

    PreampHeaderLayout()
        .withTitle (title)
        .withActionButton (*enhanceEditButton)
        .withAdditionalFlexItems ({ juce::FlexItem().withFlex (1.0f),
                                    juce::FlexItem (*phantomPowerButton).withWidth (phantomPowerButtonWidth) })
        .performLayout (headerPadding.subtractedFrom (getLocalBounds().withHeight (stripHeight)));
}

void MainPreampControls::updateGridLayout()
{
    // The grid is rebuilt on every resize, so no items are left over from the previous layout.
    grid.clearItems();
    grid.setSize (gridColumns, gridRows);
    grid.addItem (*levelMeter, meterCells);
    grid.addItem (*sliderLabel, captionCells);
    grid.addItem (buttonGroup, buttonGroupCells);
    grid.addItem (autoGainInProgress, countdownCells);
    grid.performLayout (getLocalBounds());
}

void MainPreampControls::parentHierarchyChanged()
{
    notifyIfShowing();
}

void MainPreampControls::visibilityChanged()
{
    notifyIfShowing();
}

void MainPreampControls::notifyIfShowing()
{
    // Called from the framework during construction too, before the machine exists.
    if (stateMachine != nullptr && isShowing())
        stateMachine->onPreampShowing();
}

void MainPreampControls::modelPreampGainLevelChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // Announced, so a value the fader snaps or clamps is written back to the model.
    gainSlider->setValue (getGainSliderValue (model.getPreampGainLevel (role)), juce::sendNotification);
}

void MainPreampControls::modelPreampMuteChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    stateMachine->onMuteStateChanged();
}

void MainPreampControls::modelAutoGainStateChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    stateMachine->onAutoGainInProgressChanged();
    followAutoGainRun();

    // Focus moves to the countdown on a later message, after the state machine's changes to
    // visibility have taken effect. The SafePointer skips the step if the view has been deleted by
    // then, and the run is checked again at that point.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<MainPreampControls> (this)]
        {
            if (safeThis == nullptr)
                return;

            auto& countdown = safeThis->autoGainInProgress;
            if (safeThis->model.isAutoGainInProgress (safeThis->role) && countdown.isShowing())
                countdown.grabKeyboardFocus();
        });
}

void MainPreampControls::followAutoGainRun()
{
    const auto running = model.isAutoGainInProgress (role);
    // The fader's caption is hidden during a run because the countdown occupies the space below
    // the meter.
    sliderLabel->setVisible (! running);
    // Opening the edit view during a run would take the countdown, and with it the only Cancel, out of
    // the lifted panel while the rest of the window stays behind the scrim.
    enhanceEditButton->setEnabled (! running);
}

void MainPreampControls::modelPhantomPowerChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    phantomPowerButton->setToggleState (model.isPhantomPowerEnabled (role), juce::dontSendNotification);
}

void MainPreampControls::modelMeterClipIndicatorsCleared()
{
    // Every role's view clears its meter, because the model clears all clip indicators at once.
    levelMeter->clearClipIndicator();
}

} // namespace kalmora
