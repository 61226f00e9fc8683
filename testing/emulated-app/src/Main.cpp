// The emulated build: the application with an emulated Kalmora Two on the libusb shim's bus, plugged
// in before the application starts, and a command channel on standard input (CommandChannel.h) for
// system tests. Never shipped.

#include "CommandChannel.h"

#include <application/Application.h>
#include <device/DeviceConstants.h>
#include <main-window/MainWindow.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace kalmora::emulated
{

namespace
{
    emulator::UsbKalmora* unit = nullptr; // main's, outlives the application

    juce::Component* findShowing (juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id && root.isShowing())
            return &root;
        for (auto* child : root.getChildren())
            if (auto* found = findShowing (*child, id))
                return found;
        return nullptr;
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
            return root != nullptr && findShowing (*root, juce::String (id)) != nullptr;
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

        /** The answer of the query an expected answer belongs to (its first word names it). */
        std::optional<std::string> answerLike (const std::string& expected) const
        {
            const auto space = expected.find (' ');
            const auto word = expected.substr (0, space);
            if (word == "device")
                return deviceAnswer();
            if ((word == "showing" || word == "hidden") && space != std::string::npos)
                return visibilityAnswer (expected.substr (space + 1));
            return std::nullopt;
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
                      {
                          reply ("error snapshot needs a window and a path");
                          return;
                      }
                      const juce::File file { juce::String (path) };
                      file.deleteFile();
                      juce::FileOutputStream stream (file);
                      juce::PNGImageFormat png;
                      const auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
                      if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                      {
                          reply ("error snapshot could not write " + path);
                          return;
                      }
                      reply ("ok snapshot " + std::to_string (image.getWidth()) + "x" +
                             std::to_string (image.getHeight()));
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

    juce::JUCEApplicationBase::createInstance = &kalmora::emulated::createEmulatedApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
