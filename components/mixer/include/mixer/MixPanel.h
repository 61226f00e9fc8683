#pragma once

#include "mixer/ChannelStripComponent.h"

#include <model/Model.h>
#include <widgets/PanelComponent.h>
#include <widgets/Separator.h>

#include <array>

namespace kalmora
{

/** The mixer card of a main page: a panel titled "Mix". The model panels below hold the strips.
    Message thread; owned by its main page. */
class MixPanel : public PanelComponent
{
public:
    MixPanel();
};

/** The Kalmora One's mixer row: Host | Aux | Loopback 1, Loopback 2 | Show Mix. Message thread; owned by
    its main page. */
class KalmoraOneMixPanel : public MixPanel
{
public:
    explicit KalmoraOneMixPanel (Model model);

    /** Left to right. */
    std::array<ChannelStripComponent*, 5> getChannelStrips() noexcept;
    std::array<Separator*, 3> getSeparators() noexcept;

    void resized() override;

private:
    ChannelStripComponent host;
    ChannelStripComponent aux;
    ChannelStripComponent loopback1;
    ChannelStripComponent loopback2;
    ChannelStripComponent showMix;
    std::array<Separator, 3> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraOneMixPanel)
};

/** The Kalmora Two's mixer row: Host, Guest | Aux | Bluetooth | Loopback 1, Loopback 2 | Show Mix.
    Message thread; owned by its main page. */
class KalmoraTwoMixPanel : public MixPanel
{
public:
    explicit KalmoraTwoMixPanel (Model model);

    /** Left to right. */
    std::array<ChannelStripComponent*, 7> getChannelStrips() noexcept;
    std::array<Separator*, 4> getSeparators() noexcept;

    void resized() override;

private:
    ChannelStripComponent host;
    ChannelStripComponent guest;
    ChannelStripComponent aux;
    ChannelStripComponent bluetooth;
    ChannelStripComponent loopback1;
    ChannelStripComponent loopback2;
    ChannelStripComponent showMix;
    std::array<Separator, 4> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraTwoMixPanel)
};

} // namespace kalmora
