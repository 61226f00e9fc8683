// The preamp panel against the 60 Hz frame: one tick of a preamp's meter feed (the model's levels into
// the meter) and of the auto gain countdown (on a clock moved one frame per tick), one frame of a Kalmora
// Two's Host panel with its meter moving (levels pushed, the tick, the panel painted into an image with
// the product look and feel), and the swap from the main controls to the edit view (the old view gone,
// the new one built and laid out). Compare the CPU time per iteration with the 16.7 ms of a frame; a whole
// Kalmora Two page has about 2 ms of it.
#include "MeterFrames.h"

#include <preamp/AutoGainInProgress.h>
#include <preamp/MainPreampControls.h>
#include <preamp/PreampPanel.h>

#include <base-components/DarkModeSource.h>
#include <model/Model.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/ConnectedDevice.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{

using kalmora::PreampRole;

/** The framework, a model with a Kalmora Two and the product look and feel as the default. */
struct PanelEnvironment
{
    PanelEnvironment()
    {
        testsupport::connectKalmoraTwo (model);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    ~PanelEnvironment() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::ScopedJuceInitialiser_GUI framework;
    kalmora::Model model;
    bench::LightDesktop desktop;
    kalmora::LookAndFeel lookAndFeel { model, desktop };
};

/** Mostly in the meter's middle, now and then a peak. */
bench::LevelSource preampLevels()
{
    return bench::LevelSource ({ -24.0f, -18.0f, -30.0f, -9.0f, -40.0f, -12.0f, -3.0f, 0.5f });
}

void meterTimerTick (benchmark::State& state)
{
    PanelEnvironment env;
    kalmora::MainPreampControls controls (env.model, PreampRole::host);
    controls.setBounds (0, 0, 405, 360);
    auto levels = preampLevels();

    for (auto _ : state)
    {
        state.PauseTiming();
        env.model.setMeterLevels (kalmora::MixerChannelRole::host, { levels.next() });
        state.ResumeTiming();
        controls.getMeterFeed().tick();
    }
}

void countdownTick (benchmark::State& state)
{
    PanelEnvironment env;
    auto now = juce::Time (2026, 0, 1, 12, 0);
    const auto start = now;
    kalmora::AutoGainInProgress countdown (env.model, PreampRole::host, [&now] { return now; });
    countdown.setBounds (0, 0, 350, 160);
    env.model.startAutoGain (PreampRole::host);
    int frame = 0;

    for (auto _ : state)
    {
        // One frame on, round again before the ten seconds end the count.
        frame = (frame + 1) % 540;
        now = start + juce::RelativeTime::milliseconds (frame * 16);
        countdown.timerCallback();
    }
    env.model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus {});
}

/** The whole panel painted each frame (worst case), or only the meter's area, which is what the window
    repaints when only the meter moved. */
void panelFrameWithMovingMeter (benchmark::State& state, bool meterAreaOnly)
{
    PanelEnvironment env;
    juce::Component page;
    page.setBounds (0, 0, 465, 420);
    kalmora::PreampPanel panel (env.model, PreampRole::host);
    page.addAndMakeVisible (panel);
    panel.setBounds (30, 30, 405, 360);
    auto* controls = dynamic_cast<kalmora::MainPreampControls*> (panel.getPreampControls());
    if (controls == nullptr)
    {
        state.SkipWithError ("the panel holds no main controls");
        return;
    }

    juce::Image frame (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    const auto& meter = controls->getLevelMeter();
    const auto area = meterAreaOnly ? page.getLocalArea (&meter, meter.getLocalBounds()) : page.getLocalBounds();
    auto levels = preampLevels();

    for (auto _ : state)
    {
        env.model.setMeterLevels (kalmora::MixerChannelRole::host, { levels.next() });
        controls->getMeterFeed().tick();

        frame.clear (area);
        juce::Graphics g (frame);
        g.reduceClipRegion (area);
        page.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (200, 200));
    }
}

void swapToEditView (benchmark::State& state)
{
    PanelEnvironment env;
    juce::Component page;
    page.setBounds (0, 0, 465, 420);
    kalmora::PreampPanel panel (env.model, PreampRole::host);
    page.addAndMakeVisible (panel);
    panel.setBounds (30, 30, 405, 360);

    for (auto _ : state)
    {
        state.PauseTiming();
        env.model.setEnhanceEditPanelVisibility (PreampRole::host, false);
        state.ResumeTiming();
        env.model.setEnhanceEditPanelVisibility (PreampRole::host, true);
        benchmark::DoNotOptimize (panel.getPreampControls());
    }
}

} // namespace

BENCHMARK (meterTimerTick);
BENCHMARK (countdownTick);
BENCHMARK_CAPTURE (panelFrameWithMovingMeter, wholePanel, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (panelFrameWithMovingMeter, meterArea, true)->Unit (benchmark::kMillisecond);
BENCHMARK (swapToEditView)->Unit (benchmark::kMillisecond);
