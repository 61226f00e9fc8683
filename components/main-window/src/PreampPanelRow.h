#pragma once

#include <model/Model.h>
#include <preamp/PreampPanel.h>

#include <memory>
#include <vector>

namespace kalmora
{

/** The placeholder pages' row of preamp panels: one panel per role, in the given order, each with the
    component id "<role name>PreampPanel" ("hostPreampPanel", "guestPreampPanel"). Message thread. */
std::vector<std::unique_ptr<PreampPanel>> createPreampPanels (const Model& model, const std::vector<PreampRole>& roles);

/** Side by side at the top of the area, each 405 wide (narrower when the area is), a card's height,
    with the row centred. */
void layOutPreampPanels (const std::vector<std::unique_ptr<PreampPanel>>& panels, juce::Rectangle<int> area);

} // namespace kalmora
