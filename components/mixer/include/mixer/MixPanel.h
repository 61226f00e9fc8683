#pragma once

#include "mixer/ChannelStripComponent.h"

#include <model/Model.h>
#include <widgets/PanelComponent.h>
#include <widgets/Separator.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kalmora
{

/** The mixer card of a main page: a panel titled "Mix". The model panels below hold the strips.
    Message thread; owned by its main page. */
class MixPanel : public PanelComponent
{
public:
    MixPanel();
};

/** A mixer row built from its table of places, left to right: a channel strip for each role, a
    separator for each gap. The strips are added first, then the separators; the Show Mix strip has no
    mute. Message thread; owned by its main page. */
class MixRow : public MixPanel
{
public:
    /** A strip of that role, or a gap (a separator) where there is none. */
    using Place = std::optional<MixerChannelRole::RoleVariant>;

    void resized() override;

protected:
    MixRow (Model model, std::span<const Place> rowPlaces);

    template <std::size_t count>
    std::array<ChannelStripComponent*, count> firstStrips() noexcept
    {
        return firstOf<count> (strips);
    }

    template <std::size_t count>
    std::array<Separator*, count> firstSeparators() noexcept
    {
        return firstOf<count> (separators);
    }

private:
    template <std::size_t count, typename Item>
    static std::array<Item*, count> firstOf (const std::vector<std::unique_ptr<Item>>& items) noexcept
    {
        std::array<Item*, count> first {};
        for (std::size_t i = 0; i < count && i < items.size(); ++i)
            first[i] = items[i].get();
        return first;
    }

    std::span<const Place> places;
    std::vector<std::unique_ptr<ChannelStripComponent>> strips;
    std::vector<std::unique_ptr<Separator>> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixRow)
};

/** The Kalmora One's mixer row: Host | Aux | Loopback 1, Loopback 2 | Show Mix. Message thread; owned by
    its main page. */
class KalmoraOneMixPanel : public MixRow
{
public:
    explicit KalmoraOneMixPanel (Model model);

    /** Left to right. */
    std::array<ChannelStripComponent*, 5> getChannelStrips() noexcept { return firstStrips<5>(); }
    std::array<Separator*, 3> getSeparators() noexcept { return firstSeparators<3>(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraOneMixPanel)
};

/** The Kalmora Two's mixer row: Host, Guest | Aux | Bluetooth | Loopback 1, Loopback 2 | Show Mix.
    Message thread; owned by its main page. */
class KalmoraTwoMixPanel : public MixRow
{
public:
    explicit KalmoraTwoMixPanel (Model model);

    /** Left to right. */
    std::array<ChannelStripComponent*, 7> getChannelStrips() noexcept { return firstStrips<7>(); }
    std::array<Separator*, 4> getSeparators() noexcept { return firstSeparators<4>(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalmoraTwoMixPanel)
};

} // namespace kalmora
