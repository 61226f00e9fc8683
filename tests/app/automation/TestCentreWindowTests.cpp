// The application's automation commands that read the window, and the automation link as the
// application makes it.
#include "LoopbackDriver.h"
#include "DriverCommand.h"

#include <automation/TestCentre.h>

#include <device/mediation/KalmoraDeviceSupport.h>
#include <widgets/LookAndFeel.h>
#include <widgets/ToggleButton.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ThreadCount.h>
#include <testsupport/ui/UiTest.h>

#include <ada/Ada.h>
#include <pal/System.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{

using trelvane::e2e::Command;
using trelvane::e2e::Response;

using automation_tests::command;

using testsupport::threadCount;

/** A top-level window, as the application's, holding a product toggle button and a component
    that is none. Message thread; owned by the test. */
class ButtonWindow : public juce::TopLevelWindow
{
public:
    ButtonWindow()
        : juce::TopLevelWindow ("Automation", true)
    {
        mute.setComponentID ("headphoneMuteButton");
        mute.setButtonTitle ("Headphone Mute");
        plain.setComponentID ("levelMeter");
        addAndMakeVisible (mute);
        addAndMakeVisible (plain);
        mute.setBounds (10, 10, 40, 40);
        plain.setBounds (60, 10, 40, 40);
        setBounds (40, 40, 200, 80);
        setVisible (true);
    }

    kalmora::ToggleButton mute;
    juce::Component plain;
};

class TestCentreWindowTest : public testsupport::UiTest
{
protected:
    TestCentreWindowTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        window = std::make_unique<ButtonWindow>();
    }

    ~TestCentreWindowTest() override
    {
        window.reset();
        centre.reset();
        mediator.reset();
    }

    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
    std::unique_ptr<kalmora::TestCentre> centre = std::make_unique<kalmora::TestCentre> (*mediator);
    std::unique_ptr<ButtonWindow> window;
};

TEST_F (TestCentreWindowTest, TheToggleStateIsReadFromProductButtonsOnly)
{
    ASSERT_TRUE (pumpUntil ([this] { return window->mute.isShowing(); }, "the window shows"));
    window->mute.setToggleState (true, juce::dontSendNotification);

    struct Row
    {
        const char* args;
        std::optional<bool> toggleState;
        juce::String error;
    };
    const Row rows[] = {
        { R"({"componentId": "headphoneMuteButton"})", true, {} },
        { R"({"componentId": "headphone*"})", true, {} },
        { R"({"componentId": "headphoneMuteButton/button"})",
          {},
          "Couldn't get toggle state for headphoneMuteButton/button" },
        { R"({"componentId": "levelMeter"})", {}, "Couldn't get toggle state for levelMeter" },
        { R"({"componentId": "speakerMuteButton"})", {}, "Couldn't find component with ID: speakerMuteButton" },
        { R"({"componentId": 5})", {}, "Couldn't find component with ID: 5" },
        { R"({"component-id": "headphoneMuteButton"})", {}, "componentId is required" },
        { R"({"componentId": ""})", {}, "componentId is required" },
        { "", {}, "componentId is required" },
    };

    for (const auto& row : rows)
    {
        const auto answer = centre->process (command ("getButtonToggleState", row.args));
        ASSERT_TRUE (answer.has_value()) << row.args;
        if (row.toggleState.has_value())
        {
            EXPECT_TRUE (answer->getResult().wasOk()) << row.args << answer->toJson();
            EXPECT_EQ (answer->getParameters().at ("toggleState"), juce::var (*row.toggleState)) << row.args;
        }
        else
        {
            EXPECT_EQ (answer->getResult().getErrorMessage(), row.error) << row.args;
            EXPECT_TRUE (answer->getParameters().empty()) << row.args;
        }
    }

    window->mute.setToggleState (false, juce::dontSendNotification);
    const auto off = centre->process (command ("getButtonToggleState", R"({"componentId": "headphoneMuteButton"})"));
    EXPECT_EQ (off->getParameters().at ("toggleState"), juce::var (false));
}

/** Sends the command over the link and waits for the next answer, running the message loop
    meanwhile, since the application answers there: the answer's JSON, or void when none came. */
juce::var request (testsupport::LoopbackDriver& driver, const juce::String& type)
{
    driver.sendFrame (
        testsupport::LoopbackDriver::command (type.toStdString(), juce::Uuid().toDashedString().toStdString()));

    std::optional<std::string> answer;
    if (! testsupport::runMessageLoopUntil ([&] { return (answer = driver.takeFrame()).has_value(); },
                                            "the application answers"))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (answer->data(), static_cast<int> (answer->size())));
}

class AutomationLinkTest : public testing::Test
{
protected:
    ~AutomationLinkTest() override
    {
        centre.reset();
        mediator.reset();
    }

    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
    std::unique_ptr<kalmora::TestCentre> centre;
};

TEST_F (AutomationLinkTest, WithoutAPortNothingConnectsAndNoConnectionThreadIsStarted)
{
    const testsupport::ScopedCommandLine arguments ({ "--bypass-analytics", "--e2e-test-port" });
    const auto before = threadCount();

    centre = std::make_unique<kalmora::TestCentre> (*mediator);

    EXPECT_EQ (threadCount(), before);
}

TEST_F (AutomationLinkTest, WithAPortTheApplicationsCommandsFollowTheBuiltInOnesOverTheLink)
{
    testsupport::LoopbackDriver driver;
    const testsupport::ScopedCommandLine arguments ({ "--e2e-test-port=" + std::to_string (driver.getPort()) });
    const auto before = threadCount();

    // Counted before the message loop runs, which may start threads of its own.
    centre = std::make_unique<kalmora::TestCentre> (*mediator);
    EXPECT_EQ (threadCount(), before + 1);
    ASSERT_TRUE (driver.accept());

    const auto muted = request (driver, "getHeadphoneMute");
    EXPECT_EQ (muted["success"], juce::var (false)) << juce::JSON::toString (muted);
    EXPECT_EQ (muted["error"], juce::var ("Error getting Virtual Device headphone mute"));

    const auto focus = request (driver, "get-focus-component");
    EXPECT_EQ (focus["success"], juce::var (true)) << juce::JSON::toString (focus);

    const auto unknown = request (driver, "headphoneMute");
    EXPECT_EQ (unknown["error"], juce::var ("Unhandled message")) << juce::JSON::toString (unknown);
}

} // namespace
