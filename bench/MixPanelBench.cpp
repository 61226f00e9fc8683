// The mix panel of a Kalmora Two against the 60 Hz frame. A frame moves every meter: new levels in the
// model, one tick of each strip's meter timer (the model read included), then a paint into an image with
// the product look and feel over the textured window background. Two paints: the whole panel, and only the
// meters' rectangles as the window repaints them each frame (every layer under a meter, the background
// noise, the panel's gradient and shadow, is drawn again inside those rectangles). The whole Kalmora Two
// page has 2 ms per frame; the panel is most of its meters. A last benchmark times the ticks alone.
#include <mixer/MixPanel.h>

#include <ada/KalmoraProducts.h>
#include <base-components/DarkModeSource.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <device/KalmoraDevice.h>
#include <model/Model.h>
#include <widgets/LookAndFeel.h>

#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using kalmora::MixerChannelRole;

/** The light theme, whatever the desktop says: no display is needed to render into an image. */
class LightDesktop final : public kalmora::DarkModeSource
{
public:
    bool isDarkModeActive() const override { return false; }
};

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

/** A model with a Kalmora Two connected and described, as the device mediator leaves it. */
kalmora::Model connectedKalmoraTwo()
{
    kalmora::Model model;
    const auto info = kalmora::KalmoraDevice::getInfoForPid (ada::kalmoraTwoProductId);

    kalmora::DeviceIdentity identity;
    identity.serialNumber = "KZ-BENCH";
    identity.productId = ada::kalmoraTwoProductId;
    identity.firmwareVersion = "1769.0";
    model.addDevice (identity);

    kalmora::DeviceSpecification offered;
    offered.serialNumber = identity.serialNumber;
    offered.productId = identity.productId;
    offered.firmwareVersion = identity.firmwareVersion;
    offered.preampRoles = info.preampRoles;
    offered.channelStripRoles = info.channelStripRoles;
    offered.numMetersPerRole = kalmora::getNumMetersMap (info);
    model.setDeviceSpecification (offered);
    return model;
}

/** A varied but repeatable sequence of levels, mostly below the warning zone, now and then a peak. */
class LevelSource
{
public:
    utils::Level next()
    {
        static constexpr std::array<float, 12> decibels { -24.0f, -18.0f, -30.0f, -9.0f, -40.0f, -12.0f,
                                                          -3.0f,  -20.0f, -50.0f, -7.0f, -15.0f, -0.5f };
        position = (position + 1) % decibels.size();
        return utils::Level (std::pow (10.0f, decibels[position] / 20.0f));
    }

private:
    std::size_t position = 0;
};

/** The window background with the panel 30 from its edges, as a main page places its mix card. */
class Page final : public juce::Component
{
public:
    explicit Page (const kalmora::Model& model)
        : panel (model)
        , noise (juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize))
    {
        setBounds (0, 0, 900, 400);
        addAndMakeVisible (panel);
        panel.setBounds (30, 30, 840, 330);
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, noise);
    }

    /** What the meters dirty in one frame: each shown bar repaints itself, in page coordinates. */
    juce::RectangleList<int> getMeterArea()
    {
        juce::RectangleList<int> area;
        for (auto* strip : panel.getChannelStrips())
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto& bar = strip->getLevelMeter().getMeter (channel);
                if (bar.isVisible())
                    area.add (getLocalArea (&bar, bar.getLocalBounds()));
            }
        }
        return area;
    }

    kalmora::KalmoraTwoMixPanel panel;

private:
    juce::Image noise;
};

/** New levels for every channel in the model, as the metering poll writes them. */
void pushLevels (kalmora::Model& model, LevelSource& levels)
{
    for (const auto role : model.getChannelStripRoles())
    {
        auto current = model.getMeterLevels (role);
        for (auto& level : current)
            level = levels.next();
        model.setMeterLevels (role, current);
    }
}

void tickAll (kalmora::KalmoraTwoMixPanel& panel)
{
    for (auto* strip : panel.getChannelStrips())
        strip->timerCallback();
}

void kalmoraTwoMixPanelFrame (benchmark::State& state, bool meterAreaOnly)
{
    auto model = connectedKalmoraTwo();
    Page page (model);
    const auto meterArea = page.getMeterArea();
    juce::Image frame (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    LevelSource levels;

    for (auto _ : state)
    {
        pushLevels (model, levels);
        tickAll (page.panel);

        juce::Graphics g (frame);
        if (meterAreaOnly)
            g.reduceClipRegion (meterArea);
        page.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (100, 300));
    }
}

void kalmoraTwoMixPanelWholeRepaint (benchmark::State& state)
{
    kalmoraTwoMixPanelFrame (state, false);
}

void kalmoraTwoMixPanelMeterRepaint (benchmark::State& state)
{
    kalmoraTwoMixPanelFrame (state, true);
}

/** One tick of every strip's meter timer: the model read and the meter updates, no paint. */
void kalmoraTwoMixPanelMeterTick (benchmark::State& state)
{
    auto model = connectedKalmoraTwo();
    Page page (model);
    LevelSource levels;
    pushLevels (model, levels);

    for (auto _ : state)
        tickAll (page.panel);
}

BENCHMARK (kalmoraTwoMixPanelWholeRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (kalmoraTwoMixPanelMeterRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (kalmoraTwoMixPanelMeterTick)->Unit (benchmark::kMicrosecond);

} // namespace

// Its own main: the framework and the look and feel are set up once, before any benchmark runs, and torn
// down before the framework's own statics go.
int main (int argc, char** argv)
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
