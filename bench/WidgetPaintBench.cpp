// The drawing budget of the meters, which repaint sixty times a second: one frame of a channel strip's
// stereo meter, and one frame of a page of meters like the mix panel of a Kalmora Two (seven stereo strips
// and two preamp meters). Each frame pushes new levels, moves the clock on by one frame and renders into
// an image with the product look and feel, as the pages' timers and the window would. Compare the CPU time
// per iteration with the 16.7 ms of one 60 Hz frame.
#include "MeterFrames.h"

#include <widgets/LevelMeter.h>
#include <widgets/LookAndFeel.h>

#include <base-components/DarkModeSource.h>
#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

using kalmora::ChannelConfiguration;
using kalmora::LevelMeter;
using trelvane::Orientation;

constexpr std::uint32_t frameMilliseconds = 16;

/** A varied but repeatable sequence of levels, mostly below the warning zone, now and then a peak. */
bench::LevelSource levelSource()
{
    return bench::LevelSource (
        { -24.0f, -18.0f, -30.0f, -9.0f, -40.0f, -12.0f, -3.0f, -20.0f, -50.0f, -7.0f, -15.0f, 0.5f });
}

void stereoChannelStripMeterFrame (benchmark::State& state)
{
    std::uint32_t now = 0;
    juce::Component strip;
    strip.setBounds (0, 0, 30, 300);
    LevelMeter meter { [&now] { return now; } };
    strip.addAndMakeVisible (meter);
    meter.setChannelConfiguration (ChannelConfiguration::stereo);
    meter.setBounds (strip.getLocalBounds());

    juce::Image frame (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    auto levels = levelSource();

    for (auto _ : state)
    {
        now += frameMilliseconds;
        meter.setLevel (0, levels.next());
        meter.setLevel (1, levels.next());

        frame.clear (frame.getBounds());
        juce::Graphics g (frame);
        strip.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (15, 299));
    }
}

/** The meters of a Kalmora Two's mix panel on a page: seven stereo strips and two preamp meters. */
class MeterPage final : public juce::Component
{
public:
    explicit MeterPage (std::uint32_t& now)
    {
        setBounds (0, 0, 900, 680);
        for (int strip = 0; strip < 7; ++strip)
            add (now, ChannelConfiguration::stereo, Orientation::vertical, { 320 + strip * 80, 280, 30, 300 });
        for (int preamp = 0; preamp < 2; ++preamp)
            add (now, ChannelConfiguration::mono, Orientation::horizontal, { 30, 120 + preamp * 300, 240, 40 });
    }

    void pushLevels (bench::LevelSource& levels)
    {
        for (auto& meter : meters)
        {
            meter->setLevel (0, levels.next());
            if (meter->getChannelConfiguration() == ChannelConfiguration::stereo)
                meter->setLevel (1, levels.next());
        }
    }

private:
    void add (std::uint32_t& now, ChannelConfiguration configuration, Orientation orientation,
              juce::Rectangle<int> bounds)
    {
        auto& meter = *meters.emplace_back (std::make_unique<LevelMeter> ([&now] { return now; }));
        addAndMakeVisible (meter);
        meter.setChannelConfiguration (configuration);
        meter.setOrientation (orientation);
        meter.setBounds (bounds);
    }

    std::vector<std::unique_ptr<LevelMeter>> meters;
};

void mixPanelMeterPageFrame (benchmark::State& state)
{
    std::uint32_t now = 0;
    MeterPage page (now);
    juce::Image frame (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    auto levels = levelSource();

    for (auto _ : state)
    {
        now += frameMilliseconds;
        page.pushLevels (levels);

        frame.clear (frame.getBounds());
        juce::Graphics g (frame);
        page.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (335, 579));
    }
}

BENCHMARK (stereoChannelStripMeterFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (mixPanelMeterPageFrame)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    return bench::runPaintBenchmarks (argc, argv);
}
