#include "Gallery.h"

#include <widgets/LevelMeter.h>

#include <cmath>

namespace gallery
{

namespace
{
    using kalmora::ChannelConfiguration;
    using kalmora::LevelMeter;
    using trelvane::Orientation;

    utils::Level levelOf (float decibels)
    {
        return utils::Level (std::pow (10.0f, decibels / 20.0f));
    }

    /** How one meter of a piece is set up: its levels (one per bar) in decibels, and its states. */
    struct MeterSetup
    {
        ChannelConfiguration configuration;
        float left;
        float right;
        bool clipped = false;
        bool enabled = true;
    };

    /** Meters in a row or a column at fixed size, each on a clock that stands still, so that every
        picture shows the levels pushed and nothing of their fall. */
    class MeterBoard final : public juce::Component
    {
    public:
        MeterBoard (Orientation orientationToUse, juce::Point<int> meterSizeToUse,
                    std::initializer_list<MeterSetup> setups)
            : orientation (orientationToUse)
            , meterSize (meterSizeToUse)
        {
            for (const auto& setup : setups)
            {
                auto& meter = *meters.emplace_back (std::make_unique<LevelMeter> ([] { return 0u; }));
                addAndMakeVisible (meter);
                meter.setChannelConfiguration (setup.configuration);
                meter.setOrientation (orientation);
                meter.setLevel (0, levelOf (setup.left));
                meter.setLevel (1, levelOf (setup.right));
                if (setup.clipped)
                    meter.setLevel (0, utils::Level (1.0f));
                meter.setEnabled (setup.enabled);
            }
        }

        void resized() override
        {
            constexpr int margin = 16;
            constexpr int gap = 16;
            auto position = juce::Point<int> (margin, margin);
            for (auto& meter : meters)
            {
                meter->setBounds ({ position.x, position.y, meterSize.x, meterSize.y });
                if (orientation == Orientation::vertical)
                    position.x += meterSize.x + gap;
                else
                    position.y += meterSize.y + gap;
            }
        }

    private:
        Orientation orientation;
        juce::Point<int> meterSize;
        std::vector<std::unique_ptr<LevelMeter>> meters;
    };
} // namespace

// Level meters and clip indicators: safe, blended and warning levels, mono and stereo, the lamp lit
// and not, and disabled meters.
std::vector<Piece> getMeterPieces()
{
    using C = ChannelConfiguration;
    return {
        { "level-meters-vertical", 476, 292,
          [] (const Theme&)
          {
              // Channel strip size: 30 wide.
              return std::make_unique<MeterBoard> (Orientation::vertical, juce::Point<int> { 30, 260 },
                                                   std::initializer_list<MeterSetup> {
                                                       { C::mono, -30.0f, -60.0f },     // safe
                                                       { C::mono, -9.0f, -60.0f },      // blended
                                                       { C::mono, -2.0f, -60.0f },      // warning
                                                       { C::mono, 0.0f, -60.0f, true }, // full, clipped
                                                       { C::stereo, -40.0f, -20.0f },   // stereo, safe
                                                       { C::stereo, -9.0f, -3.0f },     // stereo, into the warning zone
                                                       { C::stereo, -1.0f, 0.0f, true },          // stereo, clipped
                                                       { C::stereo, -60.0f, -60.0f },             // silent
                                                       { C::mono, -6.0f, -60.0f, false, false },  // disabled
                                                       { C::stereo, -20.0f, -4.0f, true, false }, // disabled, clipped
                                                   });
          } },
        { "level-meters-horizontal", 292, 464,
          [] (const Theme&)
          {
              // Preamp size: 40 high.
              return std::make_unique<MeterBoard> (Orientation::horizontal, juce::Point<int> { 260, 40 },
                                                   std::initializer_list<MeterSetup> {
                                                       { C::mono, -30.0f, -60.0f },
                                                       { C::mono, -9.0f, -60.0f },
                                                       { C::mono, -2.0f, -60.0f },
                                                       { C::mono, 0.0f, -60.0f, true },
                                                       { C::stereo, -40.0f, -8.0f },
                                                       { C::stereo, -1.0f, 0.0f, true },
                                                       { C::mono, -60.0f, -60.0f },
                                                       { C::mono, -6.0f, -60.0f, false, false },
                                                   });
          } },
    };
}

} // namespace gallery
