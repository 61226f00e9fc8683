#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trelvane
{

/** A scrolling view of one component of a fixed size: the component sits in a container that fills
    the visible area (placed there by the placement flags, centred by default) and scrolls once it is
    larger than that area.
    Message thread; owned by its parent. */
class Viewport : public juce::Component
{
public:
    /** Holds the viewed component and places it; owned by its viewport. */
    class Container : public juce::Component
    {
    public:
        Container();
        ~Container() override;

        /** Takes ownership; deletes the previous component. Lays out again. */
        void setViewedComponent (std::unique_ptr<juce::Component> component);
        juce::Component* getViewedComponent() const noexcept { return viewedComponent.get(); }

        void setViewedComponentSize (int width, int height);

        /** Applies at the next layout. */
        void setPlacementFlags (int flags) noexcept { placement = juce::RectanglePlacement (flags); }
        juce::RectanglePlacement getPlacement() const noexcept { return placement; }

        void resized() override;

    private:
        std::unique_ptr<juce::Component> viewedComponent;
        int viewedWidth = 0;
        int viewedHeight = 0;
        // Centred and never resized.
        juce::RectanglePlacement placement { juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid |
                                             juce::RectanglePlacement::doNotResize };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Container)
    };

    Viewport();
    ~Viewport() override;

    /** Takes ownership; deletes the previous component. */
    void setViewedComponent (std::unique_ptr<juce::Component> component);

    /** Lays out the container and the view again. */
    void setViewedComponentSize (int width, int height);

    /** Applies at the next layout. */
    void setPlacementFlags (int flags);

    void setScrollBarThickness (int thickness);

    Container& getContainer() noexcept { return container; }
    juce::Viewport& getView() noexcept { return view; }

    void resized() override;

private:
    Container container;
    juce::Viewport view;
    int viewedWidth = 0;
    int viewedHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Viewport)
};

/** The viewport's width less its scroll-bar thickness, whether or not the bar shows. */
int getInnerWidth (const juce::Viewport& viewport);

/** The viewport's height less its scroll-bar thickness, whether or not the bar shows. */
int getInnerHeight (const juce::Viewport& viewport);

/** At least the inner width, so that a smaller content still fills the visible area. */
int getContainerWidth (int width, const juce::Viewport& viewport);

/** At least the inner height, so that a smaller content still fills the visible area. */
int getContainerHeight (int height, const juce::Viewport& viewport);

} // namespace trelvane
