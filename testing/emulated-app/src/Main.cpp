// The emulated build: the application with an emulated Kalmora Two on the libusb shim's bus, plugged
// in before the application starts, and a command channel on standard input (CommandChannel.h) for
// system tests. Never shipped.

#include "CommandChannel.h"
#include "WindowProbe.h"

#include <application/Application.h>
#include <device/DeviceConstants.h>
#include <main-window/MainWindow.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kalmora::emulated
{

namespace
{
    emulator::UsbKalmora* unit = nullptr;            // main's, outlives the application
    emulator::appspace::AppSpace* appSpace = nullptr; // the unit's firmware, main's as well

    /** The unit's auto gain target as the device holds it: minus its decibels. */
    constexpr std::string_view targetMember = "hotTargetNegDBFS";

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
            channel = std::make_unique<CommandChannel> (commands());
            CommandChannel::announce ("ready");
        }

        void shutdown() override
        {
            awaiting.reset();
            channel.reset();
            paintProbe.reset();
            Application::shutdown();
        }

    private:
        /** Answers an "await" once its condition holds: checked at once, then on a short timer.
            Message thread; owned by the application until the next "await" or shutdown. */
        class Await : private juce::Timer
        {
        public:
            Await (std::function<bool()> c, CommandChannel::Reply r, std::string text)
                : condition (std::move (c))
                , reply (std::move (r))
                , answer (std::move (text))
            {
                startTimer (10);
            }

            bool check()
            {
                if (! condition())
                    return false;
                stopTimer();
                reply (answer);
                return true;
            }

        private:
            void timerCallback() override { check(); }

            std::function<bool()> condition;
            CommandChannel::Reply reply;
            std::string answer;
        };

        juce::Component* content() const
        {
            auto* window = getMainWindow();
            return window != nullptr ? window->getContentComponent() : nullptr;
        }

        bool isShowing (const std::string& id) const
        {
            auto* root = content();
            return root != nullptr && probe::findById (*root, juce::String (id)) != nullptr;
        }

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
            auto* button = root != nullptr ? probe::findButton (*root, juce::String::fromUTF8 (title.c_str())) : nullptr;
            if (button == nullptr)
                return "no button " + title;
            return "button " + title + (button->getToggleState() ? " on" : " off");
        }

        static std::string alertAnswer()
        {
            auto* alert = probe::currentAlert();
            return alert != nullptr ? "alert " + alert->getName().toStdString() : "alert none";
        }

        /** What the emulated unit holds: "unit target -12" (its auto gain target in dB), "unit resets 1"
            (the resets it was sent). */
        static std::optional<std::string> unitAnswer (const std::string& what)
        {
            if (what == "target")
                return "unit target " + std::to_string (-appSpace->get (targetMember));
            if (what == "resets")
                return "unit resets " +
                       std::to_string (unit->emulator().withState ([] (const auto& state) { return state.resetCount; }));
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
            if (word == "unit")
                return unitAnswer (rest.substr (0, rest.find (' ')));
            return std::nullopt;
        }

        /** Paints the component into a PNG: "ok snapshot <w>x<h>". */
        static std::string writeSnapshot (juce::Component& component, const std::string& path)
        {
            const juce::File file { juce::String (path) };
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
                      awaiting = std::make_unique<Await> (
                          [this, expected] { return answerLike (expected) == expected; }, std::move (reply), expected);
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
                { "snapshot-alert",
                  [] (const std::string& path, CommandChannel::Reply reply)
                  {
                      auto* alert = probe::currentAlert();
                      if (alert == nullptr || path.empty())
                          return reply ("error snapshot-alert needs an alert and a path");
                      reply (writeSnapshot (*alert, path));
                  } },
                { "label", [this] (const std::string& text, CommandChannel::Reply reply) { reply (labelAnswer (text)); } },
                { "button",
                  [this] (const std::string& title, CommandChannel::Reply reply) { reply (buttonAnswer (title)); } },
                { "alert", [] (const std::string&, CommandChannel::Reply reply) { reply (alertAnswer()); } },
                { "click",
                  [this] (const std::string& name, CommandChannel::Reply reply)
                  {
                      // A component id first, else a button's title.
                      auto* root = content();
                      const auto text = juce::String::fromUTF8 (name.c_str());
                      juce::Component* target = root != nullptr ? probe::findById (*root, text) : nullptr;
                      if (target == nullptr && root != nullptr)
                          target = probe::findButton (*root, text);
                      if (target == nullptr || ! probe::click (*target))
                          return reply ("error click: nothing showing called " + name);
                      reply ("ok click " + name);
                  } },
                { "click-alert",
                  [] (const std::string& text, CommandChannel::Reply reply)
                  {
                      auto* alert = probe::currentAlert();
                      auto* button = alert != nullptr ? probe::findButton (*alert, juce::String::fromUTF8 (text.c_str()))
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
                  [] (const std::string& arguments, CommandChannel::Reply reply)
                  {
                      if (const auto answer = unitAnswer (arguments))
                          return reply (*answer);
                      // A change made on the unit itself, unseen by the host until it next reads it.
                      const auto [word, value] = splitLastWord (arguments);
                      if (word == "set-target")
                      {
                          const auto decibels = juce::String (value).getIntValue();
                          appSpace->set (targetMember, { 0 }, -decibels);
                          return reply ("ok unit set-target " + std::to_string (decibels));
                      }
                      reply ("error unit: no query " + arguments);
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
    kalmora::emulator::UsbKalmora::Options two;
    two.model = kalmora::emulator::Model::Two;
    auto& unit = bench.add (two);
    // Its parameter memory and what it does by itself (meters, auto gain, the front panel), in real time.
    kalmora::emulator::appspace::AppSpace firmware (unit.emulator());
    kalmora::emulator::behaviour::DeviceBehaviour behaviour (unit.emulator(), firmware);
    unit.plug();
    kalmora::emulated::unit = &unit;
    kalmora::emulated::appSpace = &firmware;

    juce::JUCEApplicationBase::createInstance = &kalmora::emulated::createEmulatedApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
