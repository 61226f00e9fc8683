#pragma once

#include <mixer/MixPanel.h>
#include <model/Model.h>
#include <preamp/PreampPanel.h>
#include <widgets/ShadowContainer.h>

#include <vector>

namespace kalmora
{

/** The page of a connected Kalmora Two: the Host and Guest preamp panels side by side above the mix panel, which spans
   both. It only composes and lays out; the panels read and write the model themselves.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class KalmoraTwoMainPage : public ShadowContainer
{
public:
    static const juce::String& componentId;

    explicit KalmoraTwoMainPage (Model model);
    ~KalmoraTwoMainPage() override;

    /** The page's preamp panels, Host first. */
    std::vector<PreampPanel*> getPreampPanels() noexcept { return { &hostPanel, &guestPanel }; }
    PreampPanel& getHostPreampPanel() noexcept { return hostPanel; }
    PreampPanel& getGuestPreampPanel() noexcept { return guestPanel; }
    KalmoraTwoMixPanel& getMixPanel() noexcept { return mixPanel; }

private:
    void boundsChanged (const juce::Rectangle<int>& contentBounds) override;

    PreampPanel hostPanel;
    PreampPanel guestPanel;
    KalmoraTwoMixPanel mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraTwoMainPage)
};

} // namespace kalmora
