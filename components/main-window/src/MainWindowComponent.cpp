#include "main-window/MainWindowComponent.h"

#include <model/Actions.h>

namespace kalmora
{

MainWindowComponent::MainWindowComponent (const Model& modelToUse,
                                          const trelvane::AsyncActionDispatcher& dispatcherToUse,
                                          HyperlinkButton::UrlOpener surveyOpener)
    : model (modelToUse)
    , dispatcher (dispatcherToUse)
    , pageController (modelToUse)
    , header (modelToUse)
    , feedbackPanel (modelToUse, dispatcherToUse, std::move (surveyOpener))
{
    dispatcher.addListener (this);

    addAndMakeVisible (header);

    // The lightbox shows itself when a component is lifted into it.
    lightbox.addListener (*this);
    addChildComponent (lightbox);

    // The controller is a member: it and its callback go with this component.
    pageController.onActivePageChanged = [this] { setActivePage (pageController.getActivePage()); };

    // Read once: a card that becomes due later shows with the next content or the next start.
    feedbackPanel.setVisible (model.getUserFeedbackIsOverdue());
    addChildComponent (feedbackPanel);
}

MainWindowComponent::~MainWindowComponent()
{
    dispatcher.removeListener (this);
    lightbox.removeListener (*this);
}

void MainWindowComponent::setActivePage (std::unique_ptr<juce::Component> page)
{
    JUCE_ASSERT_MESSAGE_THREAD
    activePage = std::move (page);

    if (activePage != nullptr)
    {
        addChildComponent (*activePage, getIndexOfChildComponent (&lightbox));

        // A page that arrives while something is lifted stays out of reach like the rest.
        if (lightbox.getLightboxedComponent() != nullptr)
            activePage->setAccessible (false);

        activePage->setVisible (true);
    }

    if (hasNonZeroSize())
        updateLayout();

    repaint();

    // Focus moves only on the screen; a page installed while hidden gets it when it shows again.
    if (! isShowing())
        return;

    if (feedbackPanel.isVisible())
        feedbackPanel.grabKeyboardFocus();
    else if (activePage != nullptr)
        activePage->grabKeyboardFocus();
}

void MainWindowComponent::layOutGrid()
{
    static const juce::GridItem::Margin pageMargin { 20, 0, 0, 0 };
    static const juce::BorderSize<int> padding { 30 };

    using Track = juce::Grid::TrackInfo;
    using juce::operator""_fr;
    using juce::operator""_px;

    juce::Grid grid;
    grid.templateColumns = { Track (1_fr) };
    grid.templateRows = { Track (30_px), Track (1_fr) };

    grid.items.add (juce::GridItem (header));
    if (activePage != nullptr)
        grid.items.add (juce::GridItem (*activePage).withMargin (pageMargin));

    grid.performLayout (padding.subtractedFrom (getLocalBounds()));
}

void MainWindowComponent::updateLayout()
{
    layOutGrid();
    lightbox.setBounds (getLocalBounds());
    feedbackPanel.setSize (300, 65);
    feedbackPanel.setCentrePosition (getWidth() / 2, 32);
}

bool MainWindowComponent::hasNonZeroSize() const
{
    return getWidth() > 0 && getHeight() > 0;
}

void MainWindowComponent::visibilityChanged()
{
    installPageIfShowing();
}

void MainWindowComponent::parentHierarchyChanged()
{
    installPageIfShowing();
}

void MainWindowComponent::resized()
{
    updateLayout();
}

void MainWindowComponent::installPageIfShowing()
{
    if (isShowing())
        setActivePage (pageController.getActivePage());
}

void MainWindowComponent::componentAddedToLightbox()
{
    makeInaccessible (getChildrenExcluding (*this, lightbox));
    // The card, with its shadow, under the scrim like the rest: only the lifted component is in reach.
    lightbox.toFront (false);
}

void MainWindowComponent::componentRemovedFromLightbox()
{
    // Listeners hear of a hand-over's new component before this, the oldest one, hears of the
    // removal: the window stays out of reach while anything is still lifted.
    if (lightbox.getLightboxedComponent() == nullptr)
    {
        makeAccessible (getChildrenExcluding (*this, lightbox));
        feedbackPanel.toFront (false);
    }
}

void MainWindowComponent::handleAction (const juce::Message& action)
{
    // The card's space is not given back: it floats over the header row.
    if (dynamic_cast<const actions::DismissFeedback*> (&action) != nullptr
        || dynamic_cast<const actions::GiveFeedback*> (&action) != nullptr)
        feedbackPanel.setVisible (false);
}

juce::Array<juce::Component*> getChildrenExcluding (const juce::Component& parent, juce::Component& excluded)
{
    auto children = parent.getChildren();
    children.removeAllInstancesOf (&excluded);
    return children;
}

void makeAccessible (juce::Array<juce::Component*> components)
{
    for (auto* component : components)
        component->setAccessible (true);
}

void makeInaccessible (juce::Array<juce::Component*> components)
{
    for (auto* component : components)
        component->setAccessible (false);
}

} // namespace kalmora
