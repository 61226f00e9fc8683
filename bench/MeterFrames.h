// What the meter benchmarks share: a light desktop, a repeatable stream of levels into the model, and the
// area the window repaints when the meters move.
#pragma once

#include <base-components/DarkModeSource.h>
#include <model/Model.h>
#include <utils/Level.h>
#include <widgets/LevelMeter.h>
#include <widgets/LookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace bench
{

/** The light theme, whatever the desktop says: no display is needed to render into an image. */
class LightDesktop final : public kalmora::DarkModeSource
{
public:
    bool isDarkModeActive() const override { return false; }
};

/** A varied but repeatable sequence of levels, mostly below the warning zone, now and then a peak. */
class LevelSource
{
public:
    LevelSource() = default;
    explicit LevelSource (std::vector<float> decibelsToCycle)
        : decibels (std::move (decibelsToCycle))
    {
    }

    utils::Level next()
    {
        position = (position + 1) % decibels.size();
        return utils::Level (std::pow (10.0f, decibels[position] / 20.0f));
    }

private:
    std::vector<float> decibels { -24.0f, -18.0f, -30.0f, -9.0f, -40.0f, -12.0f,
                                  -3.0f,  -20.0f, -50.0f, -7.0f, -15.0f, -0.5f };
    std::size_t position = 0;
};

/** New levels for every channel in the model, as the metering poll writes them. */
inline void pushLevels (kalmora::Model& model, LevelSource& levels)
{
    for (const auto role : model.getChannelStripRoles())
    {
        auto current = model.getMeterLevels (role);
        for (auto& level : current)
            level = levels.next();
        model.setMeterLevels (role, current);
    }
}

/** What moving meters dirty in one frame, in `root`'s coordinates: every bar visible inside the root
    repaints itself. The root need not be on the desktop. */
inline juce::RectangleList<int> getMeterBarArea (juce::Component& root)
{
    juce::RectangleList<int> area;
    auto visit = [&root, &area] (auto& self, juce::Component& component) -> void
    {
        if (! component.isVisible())
            return;
        if (dynamic_cast<kalmora::LevelMeterBar*> (&component) != nullptr)
            area.add (root.getLocalArea (&component, component.getLocalBounds()));
        for (auto* child : component.getChildren())
            self (self, *child);
    };
    visit (visit, root);
    return area;
}

/** The framework and the product look and feel as the default, for the whole run. */
struct PaintEnvironment
{
    PaintEnvironment() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~PaintEnvironment() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::ScopedJuceInitialiser_GUI framework;
    kalmora::Model lookAndFeelModel;
    LightDesktop desktop;
    kalmora::LookAndFeel lookAndFeel { lookAndFeelModel, desktop };
};

/** A main for painting benchmarks: the framework and the look and feel are set up once, before any
    benchmark runs, and torn down before the framework's own statics go. */
inline int runPaintBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        const PaintEnvironment environment;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
