#pragma once

#include <model/Model.h>
#include <preamp/PreampPanel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kalmora
{

/** The page of a connected Kalmora Two: for now the Host and Guest preamp panels side by side at
    the top of the page; the full layout replaces it later.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class KalmoraTwoMainPage : public juce::Component
{
public:
    static const juce::String& componentId;

    explicit KalmoraTwoMainPage (Model model);
    ~KalmoraTwoMainPage() override;

    /** The page's preamp panels, Host first. */
    const std::vector<std::unique_ptr<PreampPanel>>& getPreampPanels() const noexcept { return preampPanels; }

    void resized() override;

private:
    Model model;
    std::vector<std::unique_ptr<PreampPanel>> preampPanels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraTwoMainPage)
};

} // namespace kalmora
