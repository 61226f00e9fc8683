#pragma once

#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The page of a connected Kalmora Two; an empty page for now: its panels are filled in by
    their own work later.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class KalmoraTwoMainPage : public juce::Component
{
public:
    static const juce::String& componentId;

    explicit KalmoraTwoMainPage (Model model);
    ~KalmoraTwoMainPage() override;

private:
    Model model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraTwoMainPage)
};

} // namespace kalmora
