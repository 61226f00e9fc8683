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
    const juce::BorderSize<int> kalmoraOnePanelPadding { 0, 0, 15, 0 };
} // namespace

KalmoraOneMixPanel::KalmoraOneMixPanel (Model model)
    : host (model, MixerChannelRole::host)
    , aux (model, MixerChannelRole::aux)
    , loopback1 (model, MixerChannelRole::loopback1)
    , loopback2 (model, MixerChannelRole::loopback2)
    , showMix (model, MixerChannelRole::showMix)
{
    // The Show Mix has no mute in the mixer; its meter and fader keep the place the others have.
    showMix.setMuteButtonIsVisible (false);
    for (auto* strip : getChannelStrips())
        addAndMakeVisible (*strip);
    for (auto& separator : separators)
        addAndMakeVisible (separator);
}

std::array<ChannelStripComponent*, 5> KalmoraOneMixPanel::getChannelStrips() noexcept
{
    return { &host, &aux, &loopback1, &loopback2, &showMix };
}

std::array<Separator*, 3> KalmoraOneMixPanel::getSeparators() noexcept
{
    return { &separators[0], &separators[1], &separators[2] };
}

void KalmoraOneMixPanel::resized()
{
    layOutMixPanel (*this, kalmoraOnePanelPadding,
                    { stripItem (host), separatorItem (separators[0]), stripItem (aux), separatorItem (separators[1]),
                      stripItem (loopback1), stripItem (loopback2), separatorItem (separators[2]),
                      stripItem (showMix) });
}

//==============================================================================
namespace
{
    const juce::BorderSize<int> kalmoraTwoPanelPadding { 0, 0, 15, 0 };
} // namespace

KalmoraTwoMixPanel::KalmoraTwoMixPanel (Model model)
    : host (model, MixerChannelRole::host)
    , guest (model, MixerChannelRole::guest)
    , aux (model, MixerChannelRole::aux)
    , bluetooth (model, MixerChannelRole::bluetooth)
    , loopback1 (model, MixerChannelRole::loopback1)
    , loopback2 (model, MixerChannelRole::loopback2)
    , showMix (model, MixerChannelRole::showMix)
{
    // The Show Mix has no mute in the mixer; its meter and fader keep the place the others have.
    showMix.setMuteButtonIsVisible (false);
    for (auto* strip : getChannelStrips())
        addAndMakeVisible (*strip);
    for (auto& separator : separators)
        addAndMakeVisible (separator);
}

std::array<ChannelStripComponent*, 7> KalmoraTwoMixPanel::getChannelStrips() noexcept
{
    return { &host, &guest, &aux, &bluetooth, &loopback1, &loopback2, &showMix };
}

std::array<Separator*, 4> KalmoraTwoMixPanel::getSeparators() noexcept
{
    return { &separators[0], &separators[1], &separators[2], &separators[3] };
}

void KalmoraTwoMixPanel::resized()
{
    layOutMixPanel (*this, kalmoraTwoPanelPadding,
                    { stripItem (host), stripItem (guest), separatorItem (separators[0]), stripItem (aux),
                      separatorItem (separators[1]), stripItem (bluetooth), separatorItem (separators[2]),
                      stripItem (loopback1), stripItem (loopback2), separatorItem (separators[3]),
                      stripItem (showMix) });
}

} // namespace kalmora
