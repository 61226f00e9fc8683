// The emulated build: the application with an emulated Kalmora Two (a One with "--kalmora-one") on the
// libusb shim's bus, plugged in before the application starts, and a command channel on standard input
// (CommandChannel.h) for system tests. Never shipped.

#include "CommandChannel.h"
#include "WindowProbe.h"

#include <application/Application.h>
#include <device/DeviceConstants.h>
#include <main-window/MainWindow.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/app-space/MemberTable.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>
#include <kalmora-emulator/behaviour/Scheduler.h>

#include <trelvane/SettingsDirectory.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kalmora::emulated
{

namespace
{
    emulator::UsbKalmora* unit = nullptr;                      // main's, outlives the application
    emulator::appspace::AppSpace* appSpace = nullptr;          // the unit's firmware, main's as well
    emulator::behaviour::DeviceBehaviour* behaviour = nullptr; // what the unit does by itself, main's
    // Set when the unit's timers stand still until "unit advance" moves them; main's.
    emulator::behaviour::ManualScheduler* manualClock = nullptr;
    /** How long an "await" waits before it says it timed out; "--await-limit=<seconds>" sets it. Within
        the minute a driver gives a reply. */
    std::chrono::milliseconds awaitLimit { 30'000 };

    /** The emulated build's own settings folder, beside the product's: a run never reads or writes
        the user's real settings. */
    juce::File emulatedSettingsFolder()
    {
        return trelvane::getProductSettingsDirectory().getSiblingFile ("Kalmora Zez Emulated");
    }

    /** Meter readings this far down (or none at all) read as "silent". */
    constexpr double silentDecibels = -127.5;

    /** A linear level in whole decibels, or "off" for silence. */
    std::string wholeDecibels (double linear)
    {
        if (linear <= 0.0)
            return "off";
        const auto decibels = 20.0 * std::log10 (linear);
        return decibels <= silentDecibels ? "off" : std::to_string (std::lround (decibels));
    }

    /** Steady signals on the unit's meters: the held peaks are set again every few milliseconds, so every
        clearing read the application makes finds them, as it would with a tone at the inputs. Message
        thread; owned by the application, which deletes it before main's behaviour goes. */
    class SteadySignals : private juce::Timer
    {
    public:
        /** A linear level from 0 to 1; 0 ends the signal. */
        void set (std::size_t meter, double level)
        {
            if (level <= 0.0)
                levels.erase (meter);
            else
                levels[meter] = level;
            if (levels.empty())
                stopTimer();
            else if (! isTimerRunning())
                startTimer (4); // well within one of the application's 60 Hz meter reads
            timerCallback();
        }

    private:
        void timerCallback() override
        {
            for (const auto& [meter, level] : levels)
                behaviour->setPeak (meter, level);
        }

        std::map<std::size_t, double> levels;
    };

    /** Every meter of the unit moving as it does while people speak: a level for each meter every few
        milliseconds, rising and falling with syllables a few times a second and different from frame to
        frame, between about -50 and -3 dBFS (never clipping). Runs on a thread of its own, named as the
        harness's, so that measurements can tell its work from the product's. Made and destroyed on the
        message thread; the thread ends in stop() and the destructor. */
    class SpeechSignals
    {
    public:
        ~SpeechSignals() { stop(); }

        void start()
        {
            if (worker.joinable())
                return;
            stopping = false;
            worker = std::thread ([this] { run(); });
        }

        void stop()
        {
            {
                const std::scoped_lock lock (mutex);
                stopping = true;
            }
            wake.notify_all();
            if (worker.joinable())
                worker.join();
        }

        bool isRunning() const { return worker.joinable(); }

        /** The level of a meter at a moment: a syllable envelope with a rate and phase of its own per
            meter, plus a step that changes every 16 ms (about one 60 Hz frame). */
        static double levelAt (std::size_t meter, std::chrono::milliseconds time)
        {
            const auto seconds = static_cast<double> (time.count()) / 1000.0;
            const auto m = static_cast<double> (meter);
            const auto rate = 3.0 + std::fmod (m * 0.37, 3.0);
            const auto syllable = 0.5 * (1.0 + std::sin (2.0 * juce::MathConstants<double>::pi * rate * seconds + m));
            // A small hash of meter and frame: the same moment always gives the same level.
            auto bits = static_cast<std::uint32_t> (time.count() / 16) * 2654435761u ^ static_cast<std::uint32_t> (meter) * 40503u;
            bits ^= bits >> 13;
            bits *= 0x5bd1e995u;
            bits ^= bits >> 15;
            const auto step = static_cast<double> (bits % 1000u) / 1000.0; // 0 to 1
            const auto decibels = -50.0 + 40.0 * syllable + 7.0 * step;
            return std::pow (10.0, decibels / 20.0);
        }

    private:
        void run()
        {
            ::pthread_setname_np (::pthread_self(), "emulator speech");
            const auto begin = std::chrono::steady_clock::now();
            const auto meters = behaviour->numberOfPeaks();
            std::unique_lock lock (mutex);
            while (! stopping)
            {
                const auto now = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - begin);
                for (std::size_t meter = 0; meter < meters; ++meter)
                    behaviour->setPeak (meter, levelAt (meter, now));
                // Several times per read of the host's, so that every clearing read finds a level.
                wake.wait_for (lock, std::chrono::milliseconds (4), [this] { return stopping; });
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        std::thread worker;
    };

    /** The unit's auto gain target as the device holds it: minus its decibels. */
    constexpr std::string_view targetMember = "hotTargetNegDBFS";

    /** The unit's preset numbers, in the order the device counts them. */
    constexpr std::array<std::string_view, 4> presetNames { "Radio", "Clean", "Warm", "Bright" };

    /** The host's writes the unit takes as messages: every one but the flash saves. */
    constexpr std::array<std::uint32_t, 14> hostMessages {
        emulator::appspace::message::preampGain,    emulator::appspace::message::inputMute,
        emulator::appspace::message::inputDsp,      emulator::appspace::message::phantomPower,
        emulator::appspace::message::autoGain,      emulator::appspace::message::autoGainTarget,
        emulator::appspace::message::outputMute,    emulator::appspace::message::bluetoothVolume,
        emulator::appspace::message::mixerMute,     emulator::appspace::message::compressor,
        emulator::appspace::message::preCompFilter, emulator::appspace::message::peq,
        emulator::appspace::message::air,           emulator::appspace::message::msd,
    };

    std::vector<std::string> splitWords (const std::string& text)
    {
        std::vector<std::string> words;
        std::istringstream stream (text);
        for (std::string word; stream >> word;)
            words.push_back (word);
        return words;
    }

    std::string onOff (bool on)
    {
        return on ? "on" : "off";
    }

    /** "on" or "off"; none for anything else. */
    std::optional<bool> parseOnOff (const std::string& word)
    {
        if (word == "on")
            return true;
        if (word == "off")
            return false;
        return std::nullopt;
    }

    /** A preamp channel of the unit: 0 (Host) or 1 (Guest); none for anything else. */
    std::optional<std::uint32_t> parseChannel (const std::string& word)
    {
        if (word == "0" || word == "1")
            return static_cast<std::uint32_t> (word[0] - '0');
        return std::nullopt;
    }

    /** A whole number from 0 up; none for anything else. */
    std::optional<std::size_t> parseIndex (const std::string& word)
    {
        if (word.empty() || word.size() > 4 ||
            ! std::ranges::all_of (word, [] (char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return static_cast<std::size_t> (std::stoul (word));
    }

    emulator::Model unitModel()
    {
        return unit->emulator().withState ([] (const emulator::DeviceState& state) { return state.model; });
    }

    /** The text before the last word, and that word. */
    std::pair<std::string, std::string> splitLastWord (const std::string& text)
    {
        const auto space = text.rfind (' ');
        if (space == std::string::npos)
            return { {}, text };
        return { text.substr (0, space), text.substr (space + 1) };
    }

    /** Sits over the whole window, draws nothing and says "painted" once the window has first been
        painted; then it leaves the window. Message thread; owned by the application, which deletes it
        before the window. */
    class FirstPaintProbe : public juce::Component
    {
    public:
        FirstPaintProbe()
        {
            setInterceptsMouseClicks (false, false);
            setWantsKeyboardFocus (false);
            setAccessible (false);
        }

        void paint (juce::Graphics&) override
        {
            if (std::exchange (painted, true))
                return;
            CommandChannel::announce ("painted");
            // Out of the way of the window's own children from now on; its owner deletes it.
            juce::MessageManager::callAsync (
                [probe = juce::Component::SafePointer<FirstPaintProbe> (this)]
                {
                    if (probe != nullptr && probe->getParentComponent() != nullptr)
                        probe->getParentComponent()->removeChildComponent (probe.getComponent());
                });
        }

    private:
        bool painted = false;
    };

    /** The product's application object with the command channel beside it. Made by the framework,
        used on the message thread, deleted by the framework after shutdown. */
    class EmulatedApplication : public Application
    {
    public:
        /** The framework's single-instance lock is a file in /var/tmp, shared by the whole machine: the
            emulated build stays out of it, so that it runs beside the application and beside tests
            that start the application object. */
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String& commandLineText) override
        {
            Application::initialise (commandLineText);
            if (auto* window = getMainWindow())
            {
                paintProbe = std::make_unique<FirstPaintProbe>();
                static_cast<juce::Component&> (*window).addAndMakeVisible (paintProbe.get());
                paintProbe->setBounds (window->getLocalBounds());
            }
            signals = std::make_unique<SteadySignals>();
            speech = std::make_unique<SpeechSignals>();
            channel = std::make_unique<CommandChannel> (commands());
            CommandChannel::announce ("ready");
        }

        void shutdown() override
        {
            awaiting.reset();
            channel.reset();
            speech.reset();
            signals.reset();
            paintProbe.reset();
            Application::shutdown();
        }

    private:
        /** Answers an "await" once the query gives the awaited answer: checked at once, then on a short
            timer. When the limit passes first it answers "timeout await <awaited>: <last answer>".
            Message thread; owned by the application until the next "await" or shutdown. */
        class Await : private juce::Timer
        {
        public:
            using Query = std::function<std::optional<std::string>()>;

            Await (Query q, CommandChannel::Reply r, std::string awaitedAnswer, std::chrono::milliseconds limit)
                : query (std::move (q))
                , reply (std::move (r))
                , awaited (std::move (awaitedAnswer))
                , deadline (std::chrono::steady_clock::now() + limit)
            {
                startTimer (10);
            }

            /** True once it has answered. */
            bool check()
            {
                if (answered)
                    return true;
                const auto answer = query();
                if (answer == awaited)
                    return finish (awaited);
                if (std::chrono::steady_clock::now() >= deadline)
                    return finish ("timeout await " + awaited + ": " + answer.value_or ("no answer"));
                return false;
            }

        private:
            void timerCallback() override { check(); }

            bool finish (const std::string& text)
            {
                stopTimer();
                answered = true;
                reply (text);
                return true;
            }

            Query query;
            CommandChannel::Reply reply;
            std::string awaited;
            std::chrono::steady_clock::time_point deadline;
            bool answered = false;
        };

        juce::Component* content() const
        {
            auto* window = getMainWindow();
            return window != nullptr ? window->getContentComponent() : nullptr;
        }

        bool isShowing (const std::string& id) const
        {
            auto* root = content();
            return root != nullptr && probe::findByPath (*root, juce::String (id)) != nullptr;
        }

        /** The showing component at that path (WindowProbe.h), or null. */
        juce::Component* find (const std::string& path) const
        {
            auto* root = content();
            return root != nullptr ? probe::findByPath (*root, juce::String::fromUTF8 (path.c_str())) : nullptr;
        }

        /** "value <path> 42": the value of the slider at (or under) that path, else "no value <path>". */
        std::string valueAnswer (const std::string& path) const
        {
            auto* component = find (path);
            auto* slider = component != nullptr ? probe::findSlider (*component) : nullptr;
            if (slider == nullptr)
                return "no value " + path;
            const auto value = slider->getValue();
            const auto text = juce::approximatelyEqual (value, std::round (value))
                                  ? juce::String (juce::roundToInt (value))
                                  : juce::String (value, 2);
            return "value " + path + " " + text.toStdString();
        }

        /** "meter <path> -6": what the first bar of the level meter at (or under) that path shows, in whole
            dBFS, "meter <path> silent" at the bottom of its range, else "no meter <path>". */
        std::string meterAnswer (const std::string& path) const
        {
            auto* component = find (path);
            auto* meter = component != nullptr ? probe::findLevelMeter (*component) : nullptr;
            if (meter == nullptr)
                return "no meter " + path;
            const auto& bar = meter->getMeter (0);
            const auto gain = static_cast<double> (bar.getEnvelope().toGain());
            const auto decibels = gain > 0.0 ? 20.0 * std::log10 (gain) : -1000.0;
            if (decibels <= static_cast<double> (bar.getLevelRange().start) + 0.5)
                return "meter " + path + " silent";
            return "meter " + path + " " + std::to_string (std::lround (decibels));
        }

        /** "bars x,y,w,h ..." with every showing meter bar's rectangle in the window's content, in the
            order the tree holds them ("bars" alone when none shows). */
        std::string barsAnswer() const
        {
            std::string answer = "bars";
            auto* root = content();
            if (root == nullptr)
                return answer;
            const auto visit = [root, &answer] (const auto& self, juce::Component& component) -> void
            {
                if (! component.isVisible())
                    return;
                if (dynamic_cast<LevelMeterBar*> (&component) != nullptr)
                {
                    const auto area = root->getLocalArea (&component, component.getLocalBounds());
                    answer += " " + std::to_string (area.getX()) + "," + std::to_string (area.getY()) + "," +
                              std::to_string (area.getWidth()) + "," + std::to_string (area.getHeight());
                }
                for (auto* child : component.getChildren())
                    self (self, *child);
            };
            visit (visit, *root);
            return answer;
        }

        /** "toggle <path> on" or "... off" for the button at that path, else "no toggle <path>". */
        std::string toggleAnswer (const std::string& path) const
        {
            auto* component = find (path);
            auto* button = component != nullptr ? probe::findInnerButton (*component) : nullptr;
            if (button == nullptr)
                return "no toggle " + path;
            return "toggle " + path + " " + onOff (button->getToggleState());
        }

        /** "title <path> <title>" as assistive technology reads it, "untitled <path>" while it is hidden
            from it, "no title <path>" when nothing shows there. */
        std::string titleAnswer (const std::string& path) const
        {
            auto* component = find (path);
            if (component == nullptr)
                return "no title " + path;
            const auto title = probe::accessibleTitle (*component);
            if (! title.has_value())
                return "untitled " + path;
            return "title " + path + " " + title->toStdString();
        }

        /** "hit <path> yes" when a click at its centre lands on it, "hit <path> no" when something lies
            over it, "no hit <path>" when nothing shows there. */
        std::string hitAnswer (const std::string& path) const
        {
            auto* component = find (path);
            if (component == nullptr)
                return "no hit " + path;
            return "hit " + path + (probe::isHit (*component) ? " yes" : " no");
        }

        /** "combo <path> <selected item>" for the drop-down at (or under) that path ("combo <path> -" with
            nothing selected), else "no combo <path>". */
        std::string comboAnswer (const std::string& path) const
        {
            auto* component = find (path);
            auto* box = component != nullptr ? probe::findComboBox (*component) : nullptr;
            if (box == nullptr)
                return "no combo " + path;
            const auto text = box->getSelectedId() != 0 ? box->getItemText (box->indexOfItemId (box->getSelectedId()))
                                                        : juce::String ("-");
            return "combo " + path + " " + text.toStdString();
        }

        /** "enabled <path> yes" or "... no" (the component and its parents enabled), else "no enabled <path>". */
        std::string enabledAnswer (const std::string& path) const
        {
            auto* component = find (path);
            if (component == nullptr)
                return "no enabled " + path;
            return "enabled " + path + (component->isEnabled() ? " yes" : " no");
        }

        static std::string menuAnswer() { return probe::isMenuOpen() ? "menu open" : "menu none"; }

        /** "device none" until a device is mirrored with all it offers, then "device One" or
            "device Two". */
        std::string deviceAnswer() const
        {
            const auto model = getModel();
            if (! (model.hasDevice() && model.deviceSpecificationKnown()))
                return "device none";
            return model.getTypeOfConnectedDevice() == deviceConstants::kalmoraTwo ? "device Two" : "device One";
        }

        std::string visibilityAnswer (const std::string& id) const
        {
            return (isShowing (id) ? "showing " : "hidden ") + id;
        }

        /** "label <text>" while a showing label reads that text, else "no label <text>". */
        std::string labelAnswer (const std::string& text) const
        {
            auto* root = content();
            const auto found = root != nullptr && probe::findLabel (*root, juce::String::fromUTF8 (text.c_str()));
            return (found ? "label " : "no label ") + text;
        }

        /** "button <title> on" or "... off" by its toggle state, or "no button <title>". */
        std::string buttonAnswer (const std::string& title) const
        {
            auto* root = content();
            auto* button =
                root != nullptr ? probe::findButton (*root, juce::String::fromUTF8 (title.c_str())) : nullptr;
            if (button == nullptr)
                return "no button " + title;
            return "button " + title + (button->getToggleState() ? " on" : " off");
        }

        static std::string alertAnswer()
        {
            auto* alert = probe::currentAlert();
            return alert != nullptr ? "alert " + alert->getName().toStdString() : "alert none";
        }

        /** What the emulated unit holds, as "unit <query> <value>": "unit target -12" (its auto gain
            target in dB), "unit resets 1" (resets it was sent), "unit writes 3" (host writes it took),
            and per preamp channel "unit gain 0 42", "unit mute 1 on", "unit 48v 0 off",
            "unit enhance 0 on", "unit preset 0 Warm", "unit autogain 0 running" (or "idle"),
            "unit runs 0 1" (runs the host started); the mixer by the firmware's numbers, "unit mixer 0 2 -10"
            (the crosspoint from input 2 into output 0 in whole dB, "off" at silence) and
            "unit mixer-mute 6 on"; a Kalmora Two's "unit bluetooth -20". None when the query is not one
            of these. */
        static std::optional<std::string> unitAnswer (const std::vector<std::string>& query)
        {
            if (query.size() == 1 && query[0] == "target")
                return "unit target " + std::to_string (-appSpace->get (targetMember));
            if (query.size() == 1 && query[0] == "resets")
                return "unit resets " + std::to_string (unit->emulator().withState ([] (const auto& state)
                                                                                    { return state.resetCount; }));
            if (query.size() == 1 && query[0] == "writes")
            {
                std::uint32_t writes = 0;
                for (const auto message : hostMessages)
                    writes += appSpace->messageCount (message);
                return "unit writes " + std::to_string (writes);
            }
            if (query.size() == 1 && query[0] == "bluetooth" && unitModel() == emulator::Model::Two)
                return "unit bluetooth " + std::to_string (appSpace->get ("bluetoothVolume"));
            if (query.size() == 3 && query[0] == "mixer")
            {
                const auto output = parseIndex (query[1]);
                const auto input = parseIndex (query[2]);
                const auto coefficient = unit->emulator().withState (
                    [&] (const emulator::DeviceState& state) -> std::optional<std::int16_t>
                    {
                        if (! output || ! input || *output >= state.mixerOutputs || *input >= state.mixerInputs)
                            return std::nullopt;
                        return state.coefficients.at (*output * state.mixerInputs + *input);
                    });
                if (! coefficient.has_value())
                    return std::nullopt;
                const auto unity = unit->emulator().withState ([] (const emulator::DeviceState& state)
                                                               { return 1 << state.mixerUnityShift; });
                return "unit mixer " + query[1] + " " + query[2] + " " +
                       wholeDecibels (static_cast<double> (*coefficient) / unity);
            }
            if (query.size() == 2 && query[0] == "mixer-mute")
            {
                const auto input = parseIndex (query[1]);
                if (! input.has_value() || *input >= emulator::mixerInputCountOf (unitModel()))
                    return std::nullopt;
                return "unit mixer-mute " + query[1] + " " +
                       onOff (appSpace->get ("mixerMutes", { static_cast<std::uint32_t> (*input) }) != 0);
            }
            if (query.size() != 2)
                return std::nullopt;

            const auto channel = parseChannel (query[1]);
            if (! channel.has_value())
                return std::nullopt;
            const auto prefix = "unit " + query[0] + " " + query[1] + " ";
            const auto& what = query[0];
            if (what == "gain")
                return prefix + std::to_string (appSpace->get ("preampGainStage", { *channel }));
            if (what == "mute")
                return prefix + onOff (appSpace->get ("inputMutes", { *channel }) != 0);
            if (what == "48v")
                return prefix + onOff ((appSpace->get ("enablePhantomPower") & (std::int64_t { 1 } << *channel)) != 0);
            if (what == "enhance")
                return prefix + onOff (appSpace->get ("inputDSP", { *channel }) != 0);
            if (what == "preset")
            {
                const auto index = appSpace->get ("DSPPreset", { *channel });
                if (index < 0 || index >= static_cast<std::int64_t> (presetNames.size()))
                    return prefix + std::to_string (index);
                return prefix + std::string (presetNames[static_cast<std::size_t> (index)]);
            }
            if (what == "autogain")
                return prefix + (behaviour->isAutoGainRunning (*channel) ? "running" : "idle");
            if (what == "runs")
                return prefix + std::to_string (behaviour->autoGainRunsStarted (*channel));
            return std::nullopt;
        }

        /** What a person at the unit does, or what the unit's firmware does by itself: "ok unit ..."
            when done, "error unit ..." otherwise. */
        std::string actOnUnit (const std::vector<std::string>& words)
        {
            const auto done = [&words]
            {
                std::string text = "ok unit";
                for (const auto& word : words)
                    text += " " + word;
                return text;
            };
            const auto& what = words.front();
            if (what == "set-target" && words.size() == 2)
            {
                const auto decibels = juce::String (words[1]).getIntValue();
                appSpace->set (targetMember, { 0 }, -decibels);
                return "ok unit set-target " + std::to_string (decibels);
            }
            if (what == "set-bluetooth" && words.size() == 2)
            {
                if (unitModel() != emulator::Model::Two)
                    return "error unit set-bluetooth: only a Kalmora Two has Bluetooth";
                behaviour->setBluetoothVolume (juce::String (words[1]).getLargeIntValue());
                return done();
            }
            if (what == "peak" && words.size() == 3)
            {
                const auto meter = parseIndex (words[1]);
                if (! meter.has_value() || *meter >= behaviour->numberOfPeaks())
                    return "error unit peak: no meter " + words[1];
                const auto level =
                    words[2] == "off" ? 0.0 : std::pow (10.0, juce::String (words[2]).getDoubleValue() / 20.0);
                signals->set (*meter, std::min (level, 1.0));
                return done();
            }
            if (what == "speech" && words.size() == 2 && parseOnOff (words[1]).has_value())
            {
                if (*parseOnOff (words[1]))
                    speech->start();
                else
                    speech->stop();
                return done();
            }
            if (what == "advance" && words.size() == 2)
            {
                if (manualClock == nullptr)
                    return "error unit advance: the unit's clock runs by itself (start with --manual-device-clock)";
                manualClock->advance (std::chrono::milliseconds (juce::String (words[1]).getLargeIntValue()));
                return done();
            }

            const auto channel = words.size() >= 2 ? parseChannel (words[1]) : std::nullopt;
            if (! channel.has_value())
                return "error unit: no preamp channel in " + what;
            if (what == "knob" && words.size() == 3)
            {
                behaviour->turnGainKnob (*channel, juce::String (words[2]).getLargeIntValue());
                return done();
            }
            if (what == "finish-autogain" && words.size() == 2)
                return behaviour->completeAutoGain (*channel) ? done() : "error unit finish-autogain: no run";
            if (what == "autogain-outcome" && words.size() == 4)
            {
                behaviour->setAutoGainOutcome (*channel, { .gainDb = juce::String (words[2]).getLargeIntValue(),
                                                           .exitStatus = juce::String (words[3]).getLargeIntValue() });
                return done();
            }
            if (what == "set-preset" && words.size() == 3)
            {
                for (std::size_t i = 0; i < presetNames.size(); ++i)
                {
                    if (presetNames[i] == words[2])
                    {
                        appSpace->set ("DSPPreset", { *channel }, static_cast<std::int64_t> (i));
                        return done();
                    }
                }
                return "error unit set-preset: no preset " + words[2];
            }

            const auto on = words.size() == 3 ? parseOnOff (words[2]) : std::nullopt;
            if (! on.has_value())
                return "error unit: cannot do " + what;
            if (what == "press-mute")
                behaviour->pressInputMute (*channel, *on);
            else if (what == "press-48v")
                behaviour->pressPhantomPower (*channel, *on);
            else if (what == "press-enhance")
                behaviour->pressInputDsp (*channel, *on);
            else
                return "error unit: cannot do " + what;
            return done();
        }

        using PathQuery = std::string (EmulatedApplication::*) (const std::string&) const;

        /** The query about a component at a path that an answer's first word names. */
        static std::optional<PathQuery> pathQueryNamed (const std::string& word)
        {
            if (word == "value")
                return &EmulatedApplication::valueAnswer;
            if (word == "toggle")
                return &EmulatedApplication::toggleAnswer;
            if (word == "title" || word == "untitled")
                return &EmulatedApplication::titleAnswer;
            if (word == "hit")
                return &EmulatedApplication::hitAnswer;
            if (word == "combo")
                return &EmulatedApplication::comboAnswer;
            if (word == "enabled")
                return &EmulatedApplication::enabledAnswer;
            return std::nullopt;
        }

        /** The answer of the query an expected answer belongs to (its first words name it). */
        std::optional<std::string> answerLike (const std::string& expected) const
        {
            const auto space = expected.find (' ');
            const auto word = expected.substr (0, space);
            const auto rest = space == std::string::npos ? std::string() : expected.substr (space + 1);
            if (word == "device")
                return deviceAnswer();
            if ((word == "showing" || word == "hidden") && ! rest.empty())
                return visibilityAnswer (rest);
            if (word == "alert")
                return alertAnswer();
            if (word == "label" && ! rest.empty())
                return labelAnswer (rest);
            if (word == "button" && ! rest.empty())
                return buttonAnswer (splitLastWord (rest).first);
            if (word == "no" && rest.starts_with ("label "))
                return labelAnswer (rest.substr (6));
            if (word == "no" && rest.starts_with ("button "))
                return buttonAnswer (rest.substr (7));
            if (const auto query = pathQueryNamed (word))
            {
                // Paths may hold blanks ("hostPreampPanel/Auto Gain"), and so may the values: the
                // split whose answer is the expected one, else the answer for the first word.
                std::optional<std::string> first;
                for (auto blank = rest.find (' ');; blank = rest.find (' ', blank + 1))
                {
                    const auto path = rest.substr (0, blank);
                    const auto answer = (this->*(*query)) (path);
                    if (answer == expected)
                        return answer;
                    if (! first.has_value())
                        first = answer;
                    if (blank == std::string::npos)
                        break;
                }
                return first;
            }
            if (word == "meter" && ! rest.empty())
            {
                // A bar falls between two readings of a steady tone: a level within 3 dB of the one
                // awaited counts as it.
                const auto [path, level] = splitLastWord (rest);
                const auto answer = meterAnswer (path);
                const auto shown = splitLastWord (answer).second;
                if (level != "silent" && shown != "silent" && answer.starts_with ("meter ") &&
                    std::abs (juce::String (shown).getIntValue() - juce::String (level).getIntValue()) <= 3)
                    return expected;
                return answer;
            }
            if (word == "menu")
                return menuAnswer();
            if (word == "unit")
            {
                // The query is the answer less its value, the last word.
                auto words = splitWords (rest);
                if (words.size() < 2)
                    return std::nullopt;
                words.pop_back();
                return unitAnswer (words);
            }
            return std::nullopt;
        }

        /** Paints the component into a PNG: "ok snapshot <w>x<h>". */
        static std::string writeSnapshot (juce::Component& component, const std::string& path)
        {
            // A relative path is taken from the working folder, as a shell would.
            const auto file =
                juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;
            const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                return "error snapshot could not write " + path;
            return "ok snapshot " + std::to_string (image.getWidth()) + "x" + std::to_string (image.getHeight());
        }

        std::map<std::string, CommandChannel::Handler> commands()
        {
            return {
                { "plug",
                  [] (const std::string&, CommandChannel::Reply reply)
                  {
                      if (unit->isPlugged())
                          return reply ("error plug: already plugged");
                      unit->plug();
                      reply ("ok plug");
                  } },
                { "unplug",
                  [] (const std::string&, CommandChannel::Reply reply)
                  {
                      if (! unit->isPlugged())
                          return reply ("error unplug: not plugged");
                      unit->unplug();
                      reply ("ok unplug");
                  } },
                { "device", [this] (const std::string&, CommandChannel::Reply reply) { reply (deviceAnswer()); } },
                { "showing",
                  [this] (const std::string& id, CommandChannel::Reply reply) { reply (visibilityAnswer (id)); } },
                { "await",
                  [this] (const std::string& expected, CommandChannel::Reply reply)
                  {
                      if (! answerLike (expected).has_value())
                          return reply ("error await: no query answers " + expected);
                      awaiting = std::make_unique<Await> ([this, expected] { return answerLike (expected); },
                                                          std::move (reply), expected, awaitLimit);
                      if (awaiting->check())
                          awaiting.reset();
                  } },
                { "snapshot",
                  [this] (const std::string& path, CommandChannel::Reply reply)
                  {
                      auto* root = content();
                      if (root == nullptr || path.empty())
                          return reply ("error snapshot needs a window and a path");
                      reply (writeSnapshot (*root, path));
                  } },
                { "snapshot-of",
                  [this] (const std::string& arguments, CommandChannel::Reply reply)
                  {
                      // The file is the last word; the path before it may hold blanks.
                      const auto [path, file] = splitLastWord (arguments);
                      auto* component = path.empty() ? nullptr : find (path);
                      if (component == nullptr || file.empty())
                          return reply ("error snapshot-of: nothing showing at " + path);
                      reply (writeSnapshot (*component, file));
                  } },
                { "meter",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (meterAnswer (path)); } },
                { "bars", [this] (const std::string&, CommandChannel::Reply reply) { reply (barsAnswer()); } },
                { "snapshot-alert",
                  [] (const std::string& path, CommandChannel::Reply reply)
                  {
                      auto* alert = probe::currentAlert();
                      if (alert == nullptr || path.empty())
                          return reply ("error snapshot-alert needs an alert and a path");
                      reply (writeSnapshot (*alert, path));
                  } },
                { "label",
                  [this] (const std::string& text, CommandChannel::Reply reply) { reply (labelAnswer (text)); } },
                { "button",
                  [this] (const std::string& title, CommandChannel::Reply reply) { reply (buttonAnswer (title)); } },
                { "alert", [] (const std::string&, CommandChannel::Reply reply) { reply (alertAnswer()); } },
                { "click",
                  [this] (const std::string& name, CommandChannel::Reply reply)
                  {
                      // A component id first, else a button's title.
                      auto* root = content();
                      const auto text = juce::String::fromUTF8 (name.c_str());
                      juce::Component* target = root != nullptr ? probe::findByPath (*root, text) : nullptr;
                      if (target == nullptr || ! probe::click (*target))
                          return reply ("error click: nothing showing called " + name);
                      reply ("ok click " + name);
                  } },
                { "drag",
                  [this] (const std::string& arguments, CommandChannel::Reply reply)
                  {
                      // The value is the last word; the path before it may hold blanks.
                      const auto [path, valueText] = splitLastWord (arguments);
                      auto* component = path.empty() ? nullptr : find (path);
                      const auto value = juce::String (valueText).getDoubleValue();
                      if (component == nullptr || ! probe::drag (*component, value))
                          return reply ("error drag: no slider showing at " + arguments);
                      reply ("ok drag " + arguments);
                  } },
                { "value",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (valueAnswer (path)); } },
                { "toggle",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (toggleAnswer (path)); } },
                { "title",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (titleAnswer (path)); } },
                { "hit", [this] (const std::string& path, CommandChannel::Reply reply) { reply (hitAnswer (path)); } },
                { "combo",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (comboAnswer (path)); } },
                { "menu", [] (const std::string&, CommandChannel::Reply reply) { reply (menuAnswer()); } },
                { "enabled",
                  [this] (const std::string& path, CommandChannel::Reply reply) { reply (enabledAnswer (path)); } },
                { "open",
                  [this] (const std::string& path, CommandChannel::Reply reply)
                  {
                      // The drop-down's own face lies over its box: the click goes where a user's would.
                      auto* component = find (path);
                      auto* box = component != nullptr ? probe::findComboBox (*component) : nullptr;
                      auto* target = box != nullptr ? box->getParentComponent() : nullptr;
                      if (target == nullptr || ! probe::click (*target))
                          return reply ("error open: no drop-down showing at " + path);
                      reply ("ok open " + path);
                  } },
                { "pick",
                  [] (const std::string& text, CommandChannel::Reply reply)
                  {
                      if (! probe::pickMenuItem (juce::String::fromUTF8 (text.c_str())))
                          return reply ("error pick: no open menu item " + text);
                      reply ("ok pick " + text);
                  } },
                { "click-alert",
                  [] (const std::string& text, CommandChannel::Reply reply)
                  {
                      auto* alert = probe::currentAlert();
                      auto* button = alert != nullptr
                                         ? probe::findButton (*alert, juce::String::fromUTF8 (text.c_str()))
                                         : nullptr;
                      if (button == nullptr || ! probe::click (*button))
                          return reply ("error click-alert: no alert button " + text);
                      reply ("ok click-alert " + text);
                  } },
                { "keypress",
                  [this] (const std::string& name, CommandChannel::Reply reply)
                  {
                      const auto key = probe::keyNamed (juce::String (name));
                      auto* window = getMainWindow();
                      if (! key.has_value() || window == nullptr)
                          return reply ("error keypress: no key " + name);
                      const bool used = probe::pressKey (static_cast<juce::Component&> (*window), *key);
                      reply ((used ? "ok keypress " : "unused keypress ") + name);
                  } },
                { "unit",
                  [this] (const std::string& arguments, CommandChannel::Reply reply)
                  {
                      const auto words = splitWords (arguments);
                      if (words.empty())
                          return reply ("error unit: nothing asked");
                      if (const auto answer = unitAnswer (words))
                          return reply (*answer);
                      reply (actOnUnit (words));
                  } },
                { "quit",
                  [this] (const std::string&, CommandChannel::Reply reply)
                  {
                      reply ("ok quit");
                      systemRequestedQuit();
                  } },
            };
        }

        std::unique_ptr<FirstPaintProbe> paintProbe;
        std::unique_ptr<SteadySignals> signals;
        std::unique_ptr<SpeechSignals> speech;
        std::unique_ptr<CommandChannel> channel;
        std::unique_ptr<Await> awaiting; // one wait at a time: a new one replaces an unanswered one
    };

    juce::JUCEApplicationBase* createEmulatedApplication()
    {
        return new EmulatedApplication();
    }
} // namespace

} // namespace kalmora::emulated

int main (int argc, char* argv[])
{
    // The bench outlives the application: the device library must be gone before the bus and the
    // audio system it reaches. The product's USB timing, not the tests' short one.
    kalmora::emulator::UsbTestBench bench { Pal::UsbTiming {} };
    kalmora::emulator::UsbKalmora::Options options;
    options.model = kalmora::emulator::Model::Two;
    // "--kalmora-one": a Kalmora One is the unit instead.
    for (int i = 1; i < argc; ++i)
        if (std::string_view (argv[i]) == "--kalmora-one")
            options.model = kalmora::emulator::Model::One;
    auto& unit = bench.add (options);
    // Its parameter memory and what it does by itself (meters, auto gain, the front panel), in real time.
    kalmora::emulator::appspace::AppSpace firmware (unit.emulator());
    // "--manual-device-clock": the unit's timers (auto gain runs, deferred saves) stand still until
    // "unit advance" moves them, so a system test decides when a run ends.
    std::shared_ptr<kalmora::emulator::behaviour::ManualScheduler> manualClock;
    for (int i = 1; i < argc; ++i)
        if (std::string_view (argv[i]) == "--manual-device-clock")
            manualClock = std::make_shared<kalmora::emulator::behaviour::ManualScheduler>();
    kalmora::emulator::behaviour::DeviceBehaviour behaviour (unit.emulator(), firmware, { .scheduler = manualClock });
    unit.plug();
    kalmora::emulated::unit = &unit;
    kalmora::emulated::appSpace = &firmware;
    kalmora::emulated::behaviour = &behaviour;
    kalmora::emulated::manualClock = manualClock.get();

    for (int i = 1; i < argc; ++i)
        if (const std::string_view argument (argv[i]); argument.starts_with ("--await-limit="))
        {
            const auto seconds = juce::String (argument.substr (14).data()).getDoubleValue();
            if (seconds > 0.0)
                kalmora::emulated::awaitLimit =
                    std::chrono::milliseconds (static_cast<std::int64_t> (seconds * 1000.0));
        }

    // Before the application reads its first setting.
    const auto settings = kalmora::emulated::emulatedSettingsFolder();
    if (! settings.createDirectory())
        std::fprintf (stderr, "The emulated build's settings folder %s could not be made\n",
                      settings.getFullPathName().toRawUTF8());
    trelvane::setUserSettingsDirectory (settings);

    juce::JUCEApplicationBase::createInstance = &kalmora::emulated::createEmulatedApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
