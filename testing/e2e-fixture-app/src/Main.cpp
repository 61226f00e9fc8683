// The automation fixture program: the fixture window and the automation centre, for the driver's own
// runs. It connects when started with "--e2e-test-port=" and ends through the driver's "quit" or its
// window's close button. "--dark" paints it in the dark theme. Never shipped.

#include <e2e-fixture/FixtureWindow.h>
#include <model/Model.h>
#include <trelvane/e2e/TestCentre.h>
#include <widgets/LookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora::e2e_fixture
{

/** The program: the look and feel, the window and the centre. Message thread; the framework makes
    and destroys it. */
class FixtureApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "kalmora-e2e-fixture"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto dark = getCommandLineParameterArray().contains ("--dark");
        model.setColourScheme (dark ? ColourScheme::Dark : ColourScheme::Light);
        lookAndFeel = std::make_unique<kalmora::LookAndFeel> (model);
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        window = std::make_unique<FixtureWindow>();
        window->onClose = [] { juce::JUCEApplication::quit(); };

        // After the window, so the driver finds it as soon as the link is up.
        centre = trelvane::e2e::TestCentre::create (trelvane::e2e::TestCentre::LogLevel::silent);
    }

    void shutdown() override
    {
        // The centre first: its answers may still reach the window.
        centre.reset();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
    }

    void systemRequestedQuit() override { quit(); }

private:
    Model model;
    std::unique_ptr<kalmora::LookAndFeel> lookAndFeel;
    std::unique_ptr<FixtureWindow> window;
    std::unique_ptr<trelvane::e2e::TestCentre> centre;
};

} // namespace kalmora::e2e_fixture

START_JUCE_APPLICATION (kalmora::e2e_fixture::FixtureApplication)
