/*
 * Shows a small feedback card that asks for the user's opinion and offers two buttons: one opens a
 * survey and one puts the prompt off. A painted surface child draws the card's gradient shape
 * behind everything and lets clicks through. The label and the two buttons sit over it in a
 * two-by-two grid. Each button dispatches an action through the asynchronous dispatcher, which is
 * how the rest of the app learns the card was answered. The give-feedback button first opens the
 * survey URL through the opener passed in. Keyboard focus runs label, give feedback, maybe later.
 */
#include "main-window/FeedbackPanel.h"

#include <base-components/ColourIds.h>
#include <base-components/FontScheme.h>
#include <model/Actions.h>
#include <widgets/BrowserLauncher.h>
#include <widgets/PanelComponent.h>
#include <widgets/SurfaceGradient.h>

#include <trelvane/FocusHelpers.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    const juce::String feedbackPanelId { "feedbackPanel" };

    // The survey service's host stays under the reserved domain until a real one is chosen; the path
    // is the survey's own and names the platform it was first made for.
    const juce::String surveySite { "https://survey.kalmora-zez.invalid" };
    const juce::String surveyPath { "/s3/7104757/Kalmora-Zez-In-App-Feedback-Mac" };

    constexpr float cornerSize = 6.0f;
    const juce::BorderSize<int> buttonPadding { 0, 10, 0, 10 };
} // namespace

// componentId refers to the file-local string, so the public id and the one set in the constructor
// are the same string.
const juce::String& FeedbackPanel::componentId = feedbackPanelId;
const juce::String FeedbackPanel::ChildComponentIds::label { "label" };
const juce::String FeedbackPanel::ChildComponentIds::giveFeedbackButton { "giveFeedbackButton" };
const juce::String FeedbackPanel::ChildComponentIds::maybeLaterButton { "maybeLaterButton" };

juce::URL getSurveyUrl()
{
    return juce::URL (surveySite + surveyPath);
}

// Failure is only logged; nothing is thrown and the caller carries on as if the page had opened.
void FeedbackPanel::openLoggingFailure (const juce::URL& url, const Launcher& launch)
{
    // The emptiness check comes first, so an empty Launcher is never called.
    if (! launch || ! launch (url))
        juce::Logger::writeToLog ("Could not open " + url.toString (false) +
                                  " in the default browser; the feedback counts as given");
}

void FeedbackPanel::openInDefaultBrowser (const juce::URL& url)
{
    // Wraps openInBrowser as a Launcher so the real browser call and the failure logging share
    // openLoggingFailure.
    openLoggingFailure (url, [] (const juce::URL& toOpen) { return openInBrowser (toOpen); });
}

FeedbackPanel::FeedbackPanel (const Model& modelToUse, const trelvane::AsyncActionDispatcher& dispatcherToUse,
                              HyperlinkButton::UrlOpener urlOpener)
    : model (modelToUse)
    , dispatcher (dispatcherToUse)
{
    setComponentID (componentId);

    surface.setAccessible (false);
    // The surface takes no clicks for itself or its children, so it never stands between the
    // pointer and the label or buttons.
    surface.setInterceptsMouseClicks (false, false);
    surface.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            // Square at the top, where the card meets the window's edge.
            juce::Path shape;
            // The path is built from the bounds at paint time, so the shape follows every resize
            // without resized touching it.
            const auto bounds = getLocalBounds().toFloat();
            shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize,
                                       cornerSize, false, false, true, true);
            g.setGradientFill (createSurfaceGradient (*this));
            g.fillPath (shape);
        });
    surface.repaint();
    addAndMakeVisible (surface);

    label.setComponentID (ChildComponentIds::label);
    label.setText (juce::translate ("We'd love to hear what you think!"));
    label.setFontId (fontId::body);
    label.setJustificationType (juce::Justification::centred);
    label.setWantsKeyboardFocus (true);
    addAndMakeVisible (label);

    giveFeedbackButton.setComponentID (ChildComponentIds::giveFeedbackButton);
    giveFeedbackButton.setText (juce::translate ("Give feedback"));
    giveFeedbackButton.setFontId (fontId::small);
    giveFeedbackButton.setStyle (Button::Style::raised);
    giveFeedbackButton.setPadding (buttonPadding);
    // The dispatcher delivers later, so the card is still whole when the click returns.
    giveFeedbackButton.onClick = [this, opener = std::move (urlOpener)]
    {
        // With an empty opener only the action is dispatched, so the card is still answered
        // without any page opening.
        if (opener)
            opener (getSurveyUrl());
        dispatcher.dispatch (std::make_unique<actions::GiveFeedback>());
    };
    addAndMakeVisible (giveFeedbackButton);

    maybeLaterButton.setComponentID (ChildComponentIds::maybeLaterButton);
    maybeLaterButton.setText (juce::translate ("Maybe later"));
    maybeLaterButton.setFontId (fontId::small);
    maybeLaterButton.setStyle (Button::Style::raised);
    maybeLaterButton.setPadding (buttonPadding);
    // The outline takes the card colour, looked up with inheritance from parents, so the
    // maybe-later button's outline blends into the card.
    maybeLaterButton.setColour (Button::outlineColourId, findColour (colourIds::feedbackCard, true));
    maybeLaterButton.onClick = [this] { dispatcher.dispatch (std::make_unique<actions::DismissFeedback>()); };
    addAndMakeVisible (maybeLaterButton);

    trelvane::ExplicitFocusOrder::startingWith (label).then (giveFeedbackButton).then (maybeLaterButton);
}

FeedbackPanel::~FeedbackPanel() = default;

void FeedbackPanel::resized()
{
    // BorderSize order is top, left, bottom, right: 5 above, 10 below, 30 at each side, and the
    // grid gets the rest.
    static const juce::BorderSize<int> padding { 5, 30, 10, 30 };

    using Track = juce::Grid::TrackInfo;
    using juce::operator""_fr;
    using juce::operator""_px;

    surface.setBounds (getLocalBounds());
    // The shadow is rebuilt from the new size on every resize.
    shadow.setShadow (createPanelShadow (*this));

    juce::Grid grid;
    grid.templateRows = { Track (1_fr), Track (1_fr) };
    grid.templateColumns = { Track (1_fr), Track (1_fr) };
    grid.columnGap = 10_px;
    grid.rowGap = 5_px;

    // Equally wide, so the pair meets at the card's centre whatever the language.
    const auto buttonWidth = static_cast<float> (
        std::max (giveFeedbackButton.getMinimumRequiredWidth(), maybeLaterButton.getMinimumRequiredWidth()));

    grid.items.add (juce::GridItem (label)
                        .withJustifySelf (juce::GridItem::JustifySelf::center)
                        .withColumn ({ juce::GridItem::Span (static_cast<int> (grid.templateColumns.size())), {} }));
    // Auto-placement puts this button in the second row's left column, pushed against the gap, and
    // give feedback in the right column.
    grid.items.add (
        juce::GridItem (maybeLaterButton).withWidth (buttonWidth).withJustifySelf (juce::GridItem::JustifySelf::end));
    grid.items.add (juce::GridItem (giveFeedbackButton).withWidth (buttonWidth));

    grid.performLayout (padding.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora
