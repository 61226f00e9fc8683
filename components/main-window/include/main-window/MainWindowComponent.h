#pragma once

#include "main-window/FeedbackPanel.h"
#include "main-window/MainWindowHeader.h"
#include "main-window/PageController.h"

#include <model/Model.h>
#include <widgets/Lightbox.h>

#include <trelvane/ActionDispatcher.h>
#include <trelvane/IgnoredComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** The fixed 900 x 680 surface inside the window's viewport: the header above the page the page
    controller picks, the lightbox over both, and the feedback card floating at the top centre.
    While a component is lifted into the lightbox, every other child is hidden from accessibility
    clients, and the card goes under the scrim with the rest.

    A page is installed only while the component is showing: the first one when it starts showing,
    then a new page object on every page change.

    Lives on the message thread; owned by the window content and destroyed with every content
    rebuild. The dispatcher's listener list outlives it. */
class MainWindowComponent : public trelvane::IgnoredComponent,
                            private Lightbox::Listener,
                            private trelvane::AsyncActionDispatcher::Listener
{
public:
    /** The feedback card opens its survey through `surveyOpener`. */
    MainWindowComponent (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                         HyperlinkButton::UrlOpener surveyOpener = FeedbackPanel::openInDefaultBrowser);
    ~MainWindowComponent() override;

    /** Replaces the page (the previous one is deleted), inserts it below the lightbox and moves the
        keyboard focus to the feedback card when it is visible, else to the page. */
    void setActivePage (std::unique_ptr<juce::Component> page);

    /** The header row and the page below it, inside a 30-pixel padding. */
    void layOutGrid();
    /** The grid, then the lightbox over everything and the feedback card at the top centre. */
    void updateLayout();
    bool hasNonZeroSize() const;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

private:
    void componentAddedToLightbox() override;
    void componentRemovedFromLightbox() override;
    void handleAction (const juce::Message& action) override;

    void installPageIfShowing();

    Model model;
    trelvane::AsyncActionDispatcher dispatcher;
    PageController pageController;
    MainWindowHeader header;
    std::unique_ptr<juce::Component> activePage;
    FeedbackPanel feedbackPanel;
    Lightbox lightbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowComponent)
};

/** The direct children of `parent` in child order, without `excluded`. */
juce::Array<juce::Component*> getChildrenExcluding (const juce::Component& parent, juce::Component& excluded);

void makeAccessible (juce::Array<juce::Component*> components);
void makeInaccessible (juce::Array<juce::Component*> components);

} // namespace kalmora
