#include "Gallery.h"

#include <base-components/Icons.h>
#include <widgets/PanelComponent.h>
#include <widgets/ProgressBar.h>
#include <widgets/PushButton.h>
#include <widgets/SurfaceCutout.h>

#include <trelvane/ProgressBar.h>

namespace gallery
{

namespace
{
    /** A panel as the pages make one: a header row of 48 and content below it, which it owns. */
    class ExamplePanel final : public kalmora::PanelComponent
    {
    public:
        /** Fills the area under the header row, inset by the margin. */
        void setContent (std::unique_ptr<juce::Component> newContent, int newMargin)
        {
            margin = newMargin;
            content = std::move (newContent);
            addAndMakeVisible (*content);
        }

        /** At fixed bounds. */
        void addPlaced (std::unique_ptr<juce::Component> child, juce::Rectangle<int> bounds)
        {
            // Added first: a cutout builds its shadow at a resize once it has found its painter.
            addAndMakeVisible (*child);
            child->setBounds (bounds);
            placed.push_back (std::move (child));
        }

        void resized() override
        {
            setPanelHeaderHeight (headerHeight);
            if (content != nullptr)
                content->setBounds (getLocalBounds().withTrimmedTop (headerHeight).reduced (margin));
        }

    private:
        static constexpr int headerHeight = 48;
        int margin = 0;
        std::unique_ptr<juce::Component> content;
        std::vector<std::unique_ptr<juce::Component>> placed;
    };

    /** Children placed by hand at fixed bounds, owned by the piece. */
    class Board final : public juce::Component
    {
    public:
        template <typename T>
        T& add (std::unique_ptr<T> child, juce::Rectangle<int> bounds)
        {
            auto& added = *child;
            placed.push_back ({ child.get(), bounds });
            addAndMakeVisible (*child);
            owned.push_back (std::move (child));
            return added;
        }

        void resized() override
        {
            for (const auto& [component, bounds] : placed)
                component->setBounds (bounds);
        }

    private:
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> placed;
        std::vector<std::unique_ptr<juce::Component>> owned;
    };

    std::unique_ptr<juce::Component> makePanels (const Theme& theme)
    {
        auto board = std::make_unique<Board>();

        // Title only, and title with a close button, each with content the pages put on panels.
        auto& plain = board->add (std::make_unique<ExamplePanel>(), { 16, 16, 260, 150 });
        plain.setPanelTitle (inLanguage (theme, "Settings"));
        auto bar = std::make_unique<kalmora::ProgressBar>();
        bar->setNormalisedProgress (0.4f);
        plain.setContent (std::move (bar), 24);

        auto& withButton = board->add (std::make_unique<ExamplePanel>(), { 296, 16, 260, 150 });
        withButton.setPanelTitle (inLanguage (theme, "Host"));
        auto close = std::make_unique<kalmora::PushButton>();
        close->setIcon (kalmora::getCloseIcon());
        close->setButtonTitle ("Close");
        withButton.setPanelHeaderButton (std::move (close));
        auto cutout = std::make_unique<kalmora::SurfaceCutout>();
        cutout->setCornerRadius (6.0f);
        withButton.setContent (std::move (cutout), 16);

        return board;
    }

    std::unique_ptr<juce::Component> makeProgressBars (const Theme&)
    {
        auto board = std::make_unique<Board>();
        int y = 16;
        // The product bar empties as the progress grows; the maker's bar fills.
        for (const auto progress : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            auto& bar = board->add (std::make_unique<kalmora::ProgressBar>(), { 16, y, 240, 16 });
            bar.setNormalisedProgress (progress);
            auto& maker = board->add (std::make_unique<trelvane::ProgressBar>(), { 276, y, 240, 16 });
            maker.setNormalisedProgress (progress);
            y += 28;
        }
        return board;
    }

    std::unique_ptr<juce::Component> makeSurfaceCutouts (const Theme&)
    {
        auto board = std::make_unique<Board>();
        auto& panel = board->add (std::make_unique<ExamplePanel>(), { 16, 16, 400, 120 });
        int x = 16;
        for (const auto radius : { 0.0f, 6.0f, 16.0f })
        {
            auto cutout = std::make_unique<kalmora::SurfaceCutout>();
            cutout->setCornerRadius (radius);
            panel.addPlaced (std::move (cutout), { x, 16, 112, 88 });
            x += 128;
        }
        return board;
    }
} // namespace

// Panels, progress bars and the surface cutout.
std::vector<Piece> getPanelPieces()
{
    return {
        { "panels", 576, 190, makePanels },
        { "progress-bars", 532, 160, makeProgressBars },
        { "surface-cutouts", 436, 156, makeSurfaceCutouts },
    };
}

} // namespace gallery
