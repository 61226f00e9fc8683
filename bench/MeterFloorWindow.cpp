// The floor for meters at 60 Hz: a bare window of the main window's size in the same framework, with one
// 60 Hz timer that moves a set of bars and repaints exactly each bar's rectangle, and nothing else. The
// bars are given on the command line as "x,y,w,h" in the window's content (bench_application passes the
// Kalmora Two main page's meter bars, as the emulated build lists them with "bars"); a bar wider than high
// fills from the left, any other from the bottom. Not shipped.
//
// It speaks the emulated build's line protocol, so the same driver starts and measures it: replies on
// standard output start with "emulated: "; "ready" once the window is up, "painted" after its first
// paint; commands on standard input: "move on" (the default) and "move off" (the bars stand still, the
// timer keeps running), "quit".
//
//   kalmora-meter-floor [--still] x,y,w,h [x,y,w,h ...]

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr int contentWidth = 900;
constexpr int contentHeight = 680;
constexpr int framesPerSecond = 60;

void announce (const std::string& text)
{
    std::cout << "emulated: " << text << std::endl;
}

/** The window's content: an opaque background and the bars. Message thread. */
class Bars final : public juce::Component, private juce::Timer
{
public:
    explicit Bars (std::vector<juce::Rectangle<int>> barAreas)
        : areas (std::move (barAreas))
        , extents (areas.size(), 0)
    {
        setOpaque (true);
        setSize (contentWidth, contentHeight);
        startTimerHz (framesPerSecond);
    }

    void setMoving (bool shouldMove) { moving = shouldMove; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202226));
        for (std::size_t i = 0; i < areas.size(); ++i)
        {
            const auto& area = areas[i];
            g.setColour (juce::Colour (0xff101113));
            g.fillRect (area);
            g.setColour (juce::Colour (0xff39d353));
            g.fillRect (horizontal (area) ? area.withWidth (extents[i])
                                          : area.withTop (area.getBottom() - extents[i]));
        }

        if (! std::exchange (painted, true))
            announce ("painted");
    }

private:
    static bool horizontal (const juce::Rectangle<int>& area) { return area.getWidth() > area.getHeight(); }

    void timerCallback() override
    {
        if (! moving)
            return;

        for (std::size_t i = 0; i < areas.size(); ++i)
        {
            const auto& area = areas[i];
            const auto length = horizontal (area) ? area.getWidth() : area.getHeight();
            // A new extent every frame for every bar, never the one it had.
            state = state * 1664525u + 1013904223u;
            auto extent = length > 0 ? static_cast<int> ((state >> 8) % static_cast<std::uint32_t> (length + 1)) : 0;
            if (extent == extents[i] && length > 0)
                extent = (extent + 1) % (length + 1);
            extents[i] = extent;
            repaint (area);
        }
    }

    const std::vector<juce::Rectangle<int>> areas;
    std::vector<int> extents;
    std::uint32_t state = 12345u;
    bool moving = true;
    bool painted = false;
};

/** A plain window holding the bars, with the system's title bar as the product's main window has. */
class FloorWindow final : public juce::DocumentWindow
{
public:
    explicit FloorWindow (std::vector<juce::Rectangle<int>> areas)
        : juce::DocumentWindow ("Meter floor", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Bars (std::move (areas)), true);
        centreWithSize (contentWidth, contentHeight);
        setVisible (true);
    }

    Bars& bars() { return *static_cast<Bars*> (getContentComponent()); }
};

/** "x,y,w,h" or nothing. */
std::optional<juce::Rectangle<int>> parseArea (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ",", "");
    if (parts.size() != 4 || ! text.containsOnly ("0123456789,-"))
        return std::nullopt;
    return juce::Rectangle<int> (parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(),
                                 parts[3].getIntValue());
}

} // namespace

int main (int argc, char* argv[])
{
    std::vector<juce::Rectangle<int>> areas;
    bool still = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument == "--still")
            still = true;
        else if (const auto area = parseArea (argument))
            areas.push_back (*area);
        else
        {
            std::cerr << "not a bar: " << argv[i] << "\n";
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI framework;
    auto window = std::make_unique<FloorWindow> (areas);
    window->bars().setMoving (! still);

    // Commands are read on a thread of their own and carried out on the message thread.
    juce::Component::SafePointer<FloorWindow> target (window.get());
    std::atomic<bool> quitting { false };
    std::thread reader (
        [target, &quitting]
        {
            for (std::string line; ! quitting && std::getline (std::cin, line);)
            {
                juce::MessageManager::callAsync (
                    [target, line, &quitting]
                    {
                        if (line == "quit")
                        {
                            announce ("ok quit");
                            quitting = true;
                            juce::MessageManager::getInstance()->stopDispatchLoop();
                        }
                        else if ((line == "move on" || line == "move off") && target != nullptr)
                        {
                            target->bars().setMoving (line == "move on");
                            announce ("ok " + line);
                        }
                        else
                        {
                            announce ("error unknown command " + line);
                        }
                    });
                if (line == "quit")
                    break;
            }
        });

    announce ("ready");
    juce::MessageManager::getInstance()->runDispatchLoop();

    window.reset();
    // The reader has read "quit" (the only way the loop stops) and is ending by itself.
    reader.join();
    return 0;
}
