/*
 * Builds one preamp panel per role and lays the panels side by side in a row centred in the area,
 * each at most 405 by 360 with 30 between them.
 */
#include "PreampPanelRow.h"

namespace kalmora
{

namespace
{
    constexpr int panelWidth = 405;
    constexpr int panelHeight = 360;
    constexpr int gap = 30;
} // namespace

std::vector<std::unique_ptr<PreampPanel>> createPreampPanels (const Model& model, const std::vector<PreampRole>& roles)
{
    std::vector<std::unique_ptr<PreampPanel>> panels;
    for (const auto role : roles)
    {
        auto panel = std::make_unique<PreampPanel> (model, role);
        panel->setComponentID (role.getName().toLowerCase() + "PreampPanel");
        panels.push_back (std::move (panel));
    }
    return panels;
}

void layOutPreampPanels (const std::vector<std::unique_ptr<PreampPanel>>& panels, juce::Rectangle<int> area)
{
    if (panels.empty())
        return;

    const auto count = static_cast<int> (panels.size());
    // Each panel shares what is left after the gaps, capped at 405: two panels in a 700-wide area
    // get (700 - 30) / 2 = 335, and in a 1000-wide area get min (405, 485) = 405.
    const auto width = std::min (panelWidth, (area.getWidth() - gap * (count - 1)) / count);
    const auto rowWidth = width * count + gap * (count - 1);
    // Only the row's width is centred; withHeight keeps the top edge, so the panels sit at the top
    // of the area and are never taller than it.
    auto row =
        area.withSizeKeepingCentre (rowWidth, area.getHeight()).withHeight (std::min (panelHeight, area.getHeight()));

    for (auto& panel : panels)
    {
        panel->setBounds (row.removeFromLeft (width));
        // A gap is also taken after the last panel, which is harmless because nothing follows it.
        row.removeFromLeft (gap);
    }
}

} // namespace kalmora
