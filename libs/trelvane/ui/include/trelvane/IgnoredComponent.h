#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trelvane
{

/** A component that assistive technology skips while its children stay reachable: the base of composite
    widgets and page parts, so that each of them shows up as the one element it chooses to expose.
    Message thread; owned by its parent or its owner. */
class IgnoredComponent : public juce::Component
{
public:
    using juce::Component::Component;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

} // namespace trelvane
