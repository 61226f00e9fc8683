#include "mixer/MixPanel.h"

namespace kalmora
{

namespace
{
    constexpr int headerHeight = 40;
    constexpr float separatorWidth = 5.0f;

    juce::FlexItem stripItem (juce::Component& strip)
    {
        return juce::FlexItem (strip).withFlex (1.0f);
    }

    juce::FlexItem separatorItem (juce::Component& separator)
    {
        return juce::FlexItem (separator).withWidth (separatorWidth);
    }

    /** The header row at the top, then the row of strips and separators over the rest, all strips equally
        wide; the panel keeps its padding free. */
    void layOutMixPanel (MixPanel& panel, juce::BorderSize<int> padding, juce::Array<juce::FlexItem> row)
    {
        auto area = padding.subtractedFrom (panel.getLocalBounds());
        // A panel lower than its padding keeps an empty area, not one of negative height.
        area.setHeight (std::max (0, area.getHeight()));
        const auto header = std::min (headerHeight, area.getHeight());
        panel.setPanelHeaderHeight (header);
        area.removeFromTop (header);

        juce::FlexBox flexBox;
        flexBox.items = std::move (row);
        flexBox.performLayout (area);
    }
} // namespace

MixPanel::MixPanel()
{
    setPanelTitle (juce::translate ("Mix"));
}

//==============================================================================
namespace
{
    const juce::BorderSize<int> rowPadding { 0, 0, 15, 0 };

    constexpr MixRow::Place gap = std::nullopt;

    constexpr std::array<MixRow::Place, 8> kalmoraOneRow {
        MixerChannelRole::host, gap, MixerChannelRole::aux, gap, MixerChannelRole::loopback1,
        MixerChannelRole::loopback2, gap, MixerChannelRole::showMix,
    };

    constexpr std::array<MixRow::Place, 11> kalmoraTwoRow {
        MixerChannelRole::host, MixerChannelRole::guest, gap, MixerChannelRole::aux, gap, MixerChannelRole::bluetooth,
        gap, MixerChannelRole::loopback1, MixerChannelRole::loopback2, gap, MixerChannelRole::showMix,
    };
} // namespace

MixRow::MixRow (Model model, std::span<const Place> rowPlaces)
    : places (rowPlaces)
{
    for (const auto& place : places)
    {
        if (place.has_value())
            strips.push_back (std::make_unique<ChannelStripComponent> (model, *place));
        else
            separators.push_back (std::make_unique<Separator>());
    }

    for (auto& strip : strips)
    {
        // The Show Mix has no mute in the mixer; its meter and fader keep the place the others have.
        if (strip->getRole() == MixerChannelRole::showMix)
            strip->setMuteButtonIsVisible (false);

        addAndMakeVisible (*strip);
    }

    for (auto& separator : separators)
        addAndMakeVisible (*separator);
}

void MixRow::resized()
{
    juce::Array<juce::FlexItem> row;
    auto nextStrip = strips.begin();
    auto nextSeparator = separators.begin();

    for (const auto& place : places)
        row.add (place.has_value() ? stripItem (**nextStrip++) : separatorItem (**nextSeparator++));

    layOutMixPanel (*this, rowPadding, std::move (row));
}

KalmoraOneMixPanel::KalmoraOneMixPanel (Model model)
    : MixRow (std::move (model), kalmoraOneRow)
{
}

KalmoraTwoMixPanel::KalmoraTwoMixPanel (Model model)
    : MixRow (std::move (model), kalmoraTwoRow)
{
}

} // namespace kalmora
