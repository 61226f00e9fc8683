/*
 * Builds gallery pieces for the tabbed component, the maker's bordered panel and the window
 * background. makeTabs fills a tabbed component with three translated pages, each a product panel
 * that centres its label, and opens it at a given index. BorderedPanels shows five corner sets in
 * equal columns. WindowBackground hands a grain image, chosen by the theme's role, to the look and
 * feel's window-background painter. getTabPieces pairs each of these with a name, a size and a
 * factory lambda.
 */
#include "Gallery.h"

#include <base-components/FontScheme.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <widgets/PanelComponent.h>
#include <widgets/TabbedComponent.h>

#include <trelvane/BorderedPanel.h>
#include <trelvane/Label.h>

#include <BinaryData.h>

namespace gallery
{

namespace
{
    /** A page of a tab: a product panel with a line of text on it. */
    class TabPage final : public kalmora::PanelComponent
    {
    public:
        explicit TabPage (const juce::String& text)
            : label (text, trelvane::fontIds::body)
        {
            label.setJustificationType (juce::Justification::centred);
            addAndMakeVisible (label);
        }

        void resized() override { label.setBounds (getLocalBounds()); }

    private:
        trelvane::Label label;
    };

    std::unique_ptr<juce::Component> makeTabs (const Theme& theme, int currentTab)
    {
        auto tabs = std::make_unique<kalmora::TabbedComponent>();
        for (const auto* name : { "Inputs", "Outputs", "Settings" })
        {
            const auto text = inLanguage (theme, name);
            // The tab and its page share the translated text. The final true asks the tabbed
            // component to delete the page, which is why the page is passed as a bare new.
            tabs->addTab (text, juce::Colours::transparentBlack, new TabPage (text), true);
        }
        tabs->makeButtonBarChildrenInaccessible();
        // This is set only after every tab is added, so that index 2 exists for the third-selected
        // piece.
        tabs->setCurrentTabIndex (currentTab);
        return tabs;
    }

    /** Bordered panels side by side, each rounding other corners. */
    class BorderedPanels final : public juce::Component
    {
    public:
        BorderedPanels()
        {
            using trelvane::BorderedPanel;
            // Five sets, from every corner rounded to none, each given to one panel in this order
            // from left to right.
            const BorderedPanel::CornerSet corners[] {
                BorderedPanel::buildCornersToRound (true, true, true, true),
                BorderedPanel::buildCornersToRound (true, true, false, false),
                BorderedPanel::buildCornersToRound (false, false, true, true),
                BorderedPanel::buildCornersToRound (true, false, false, true),
                BorderedPanel::buildCornersToRound (false, false, false, false),
            };
            for (const auto& set : corners)
            {
                auto& panel = *panels.emplace_back (std::make_unique<BorderedPanel>());
                panel.setCornerRadius (12.0f);
                panel.setCornersToRound (set);
                addAndMakeVisible (panel);
            }
            // The last one with a heavier border.
            panels.back()->setBorderThickness (6.0f);
        }

        void resized() override
        {
            auto area = getLocalBounds().reduced (10);
            // Five equal columns. In the 520 wide piece the area reduced by 10 is 500 wide, so
            // each column is 100, and each panel is 88 once its own 6 is taken off each side.
            const auto width = area.getWidth() / static_cast<int> (panels.size());
            for (auto& panel : panels)
                panel->setBounds (area.removeFromLeft (width).reduced (6));
        }

    private:
        std::vector<std::unique_ptr<trelvane::BorderedPanel>> panels;
    };

    /** The window background with the grain of the theme. */
    class WindowBackground final : public juce::Component
    {
    public:
        // The grain is picked once, at construction. ImageCache keeps the decoded image, so a
        // piece built again reuses it.
        explicit WindowBackground (bool dark)
            : noise (dark
                         ? juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize)
                         : juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize))
        {
        }

        void paint (juce::Graphics& g) override
        {
            // Nothing is drawn when the current look and feel does not provide
            // drawWindowBackground.
            if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
                painter->drawWindowBackground (g, *this, noise);
        }

    private:
        juce::Image noise;
    };
} // namespace

// Tabs and the maker's bordered panel, viewport and sprite sheet.
std::vector<Piece> getTabPieces()
{
    // The two tab pieces differ only in the index opened. The window background takes the dark
    // grain only for the Dark role.
    return {
        { "tabs", 480, 260, [] (const Theme& theme) { return makeTabs (theme, 0); } },
        { "tabs-third-selected", 480, 260, [] (const Theme& theme) { return makeTabs (theme, 2); } },
        { "bordered-panels", 520, 110, [] (const Theme&) { return std::make_unique<BorderedPanels>(); } },
        { "window-background", 320, 200,
          [] (const Theme& theme)
          { return std::make_unique<WindowBackground> (theme.role == kalmora::ColourScheme::Dark); } },
    };
}

} // namespace gallery
