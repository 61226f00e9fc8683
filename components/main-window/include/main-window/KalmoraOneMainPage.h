#pragma once

#include <mixer/MixPanel.h>
#include <model/Model.h>
#include <preamp/PreampPanel.h>
#include <widgets/ShadowContainer.h>

#include <vector>

namespace kalmora
{

/** The page of a connected Kalmora One: the Host preamp panel, 405 wide and centred, above the mix panel. It only
   composes and lays out; the panels read and write the model themselves.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class KalmoraOneMainPage : public ShadowContainer
{
public:
    static const juce::String& componentId;

    explicit KalmoraOneMainPage (Model model);
    ~KalmoraOneMainPage() override;

    /** The page's preamp panels, Host first. */
    std::vector<PreampPanel*> getPreampPanels() noexcept { return { &hostPanel }; }
    PreampPanel& getHostPreampPanel() noexcept { return hostPanel; }
    KalmoraOneMixPanel& getMixPanel() noexcept { return mixPanel; }

private:
    void boundsChanged (const juce::Rectangle<int>& contentBounds) override;

    PreampPanel hostPanel;
    KalmoraOneMixPanel mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraOneMainPage)
};

} // namespace kalmora
