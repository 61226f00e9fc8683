// The fourth generation's loopback mix: mirroring the direct monitor mix, the default loopback mix, and the pans
// told after the remembered direct-monitor mode changes, on the strategy and through a mounted device's handle.
// The unit's "mixerState" rows and the order of its writes are checked on the emulated unit.
#include "Gen4OnPath.h"

#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace gen4test;

namespace
{

namespace emuspace = kalmora::emulator::appspace;

// Each test runs once for every Path that bothPaths() yields, and path() hands the current one to
// Gen4OnPath, so one body checks both the strategy and the mounted handle.
class Gen4Loopback : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

// Each instance is named by testsupport::pathName, so a failure shows which path it came from.
INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4Loopback, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

// The first model has three mixes: the first is the direct monitor mix, the last the loopback mix.
constexpr int directMix = 0;
// A mix's outputs are mixer outputs 2 * mix and 2 * mix + 1, so this mix drives outputs 4 and 5,
// as the coefficient checks below expect.
constexpr int loopbackMix = 2;

/** The first and last mixes named as the device names them, or as plain mixes. */
void nameMixes (juce::var& document, bool withDirect, bool withLoopback)
{
    // The array is edited in place through the reference, so the names land in the document that
    // withDocument builds the model from.
    auto& mixes = *document["device-specification"]["mixes"].getArray();
    mixes.getReference (0).getDynamicObject()->setProperty ("name", withDirect ? "Direct Monitor" : "Mix 1");
    // The plain name of the last mix carries the mix count, so with three mixes it becomes "Mix
    // 3".
    mixes.getReference (mixes.size() - 1)
        .getDynamicObject()
        ->setProperty ("name", withLoopback ? "Loopback" : "Mix " + juce::String (mixes.size()));
}

// The naming runs first and more runs after it, so a row can still rename sources or reshape
// "mixerState" on top of the named mixes.
emu::ModelDescription firstModel (bool withDirect = true, bool withLoopback = true,
                                  const std::function<void (juce::var&)>& more = {})
{
    // The lambda captures by value, so it keeps its own copies of the two flags and of more rather
    // than references to this call's parameters.
    return withDocument (firstId,
                         [=] (juce::var& document)
                         {
                             nameMixes (document, withDirect, withLoopback);
                             if (more)
                                 more (document);
                         });
}

/** The mixer input each named source feeds: the unit wires every non-mixer source to the next input. */
int mixerInputOf (const emu::Unit& unit, const juce::String& name)
{
    // The description document is parsed afresh on every call, so the answer follows the model the
    // unit was built from.
    const auto document = juce::JSON::parse (juce::String (*unit.description().document));
    // Only sources that are not of type "mixer" advance the count; with sources Analogue 1, Mixer
    // 1 (a mixer), USB 1 in that order, "USB 1" is input 1.
    int input = 0;
    for (const auto& source : *document["device-specification"]["sources"].getArray())
    {
        if (source["name"].toString() == name)
            return input;
        if (source["type"].toString() != "mixer")
            ++input;
    }
    // The throw makes a misnamed source fail the test instead of quietly checking input 0.
    throw std::invalid_argument ("no source named " + name.toStdString());
}

int inputsPerMix (const emu::Unit& unit)
{
    const auto document = juce::JSON::parse (juce::String (*unit.description().document));
    // The second dimension of the "mixerState" shape is the number of inputs per mix; the first
    // indexes the mix, matching the {mix, input} order used in field().
    return static_cast<int> (document["structs"]["APP_SPACE"]["members"]["mixerState"]["array-shape"][1]);
}

// Reads one named field of element {mix, input} of "mixerState" straight from the emulated unit's
// app space.
std::int64_t field (Gen4OnPath& unit, int mix, int input, const char* name)
{
    return unit.unit->appSpace().getField (
        "mixerState", { static_cast<std::uint32_t> (mix), static_cast<std::uint32_t> (input) }, name);
}

/** The messages that told the unit of a write, in order: "mixerState" goes with the mixer message, the flag
    with the settings message. */
class WriteLog
{
public:
    // The observer is installed here, so only writes made after construction are logged; the tests
    // build the log after arranging the unit to leave their setup writes out.
    explicit WriteLog (emu::Unit& unit)
        : space (unit.appSpace())
    {
        space.setMessageObserver (
            [this] (const emuspace::AppSpace::MessageEvent& event)
            {
                // Flash saves are left out so the order checks compare only writes to members.
                if (event.member.empty())
                    return; // a save to flash
                // The same mutex guards written(), so the list is never copied while a message is
                // being appended.
                const std::scoped_lock lock (mutex);
                messages.push_back (event.message);
            });
    }

    // The callback captures this, so it is cleared before the log goes away and the unit never
    // calls into a destroyed log.
    ~WriteLog() { space.setMessageObserver ({}); }

    std::vector<std::uint32_t> written() const
    {
        const std::scoped_lock lock (mutex);
        // The copy is taken under the lock, so callers search a snapshot that later messages
        // cannot change.
        return messages;
    }

    /** The position of the last message of that value, or -1. */
    std::ptrdiff_t lastOf (std::uint32_t message) const
    {
        const auto all = written();
        const auto found = std::find (all.rbegin(), all.rend(), message);
        // For the log {mixer, settings, mixer}, searching for mixer from the back stops at the
        // third element; its distance to rend() is 3, so the position returned is 2.
        return found == all.rend() ? -1 : std::distance (found, all.rend()) - 1;
    }

    std::ptrdiff_t firstOf (std::uint32_t message) const
    {
        const auto all = written();
        const auto found = std::find (all.begin(), all.end(), message);
        // Returns the index of the first match, counted from the front, or -1 when the message
        // never came.
        return found == all.end() ? -1 : std::distance (all.begin(), found);
    }

private:
    emuspace::AppSpace& space;
    mutable std::mutex mutex;
    std::vector<std::uint32_t> messages;
};

constexpr auto mixerMessage = emu::fourthgen::message::mixer;
constexpr auto settingsMessage = emu::fourthgen::message::settings;

// The one member name used for arranging, reading back and the error text of the missing-member
// row.
constexpr const char* flag = "loopbackMirrorsDirectMonitorMix";

TEST_P (Gen4Loopback, MirroringOffWritesTheDefaultLoopbackMixAndOnlyThenClearsTheFlag)
{
    // Mirroring starts on and the first four loopback inputs hold -10 dB and pan 40, so the
    // default mix written later differs visibly from what was there.
    Gen4OnPath unit (firstModel(), path(),
                     [] (emu::Unit& u)
                     {
                         u.set (flag, { 0 }, 1);
                         for (std::uint32_t input = 0; input < 4; ++input)
                         {
                             u.appSpace().setField ("mixerState", { loopbackMix, input }, "levelDb", -10);
                             u.appSpace().setField ("mixerState", { loopbackMix, input }, "pan", 40);
                         }
                     });
    const auto usb1 = mixerInputOf (*unit.unit, "USB 1");
    const auto usb2 = mixerInputOf (*unit.unit, "USB 2");
    // The count of deferred saves before the write, to show that the write asks for at least one
    // more.
    const auto saves = unit.unit->appSpace().flashSaves().deferredRequests;
    WriteLog log (*unit.unit);

    const auto outcome = unit.operations().setLoopbackMirrorsDirectMonitorMix (false);
    ASSERT_TRUE (outcome.has_value()) << errorText (outcome);

    for (int input = 0; input < inputsPerMix (*unit.unit); ++input)
    {
        SCOPED_TRACE (input);
        // The default mix plays USB 1 and USB 2 at 0 dB and holds every other input at -128.
        EXPECT_EQ (field (unit, loopbackMix, input, "levelDb"), input == usb1 || input == usb2 ? 0 : -128);
        EXPECT_EQ (field (unit, loopbackMix, input, "pan"), 0);
        EXPECT_EQ (field (unit, loopbackMix, input, "mute"), 0);
        EXPECT_EQ (field (unit, loopbackMix, input, "solo"), 0);
        // USB 1 and 2 are a linked pair: at balance 0 each carries unity into its own side only. The mix's
        // outputs are mixer outputs 4 and 5.
        const auto left = input == usb1 ? 1.0f : 0.0f;
        const auto right = input == usb2 ? 1.0f : 0.0f;
        // mixerCoefficient takes (input, output); the loopback mix's left output is 2 * 2 = 4 and
        // its right is 5.
        EXPECT_NEAR (unit.unit->mixerCoefficient (static_cast<std::uint32_t> (input), 2 * loopbackMix), left, 1e-3f);
        EXPECT_NEAR (unit.unit->mixerCoefficient (static_cast<std::uint32_t> (input), 2 * loopbackMix + 1), right,
                     1e-3f);
    }
    EXPECT_EQ (unit.unit->get (flag), 0);
    EXPECT_GE (log.firstOf (settingsMessage), 0);
    // Every mixer message comes before the first settings message, so the whole mix is written
    // before the flag changes; the check above makes sure a settings message exists at all.
    EXPECT_LT (log.lastOf (mixerMessage), log.firstOf (settingsMessage)) << "the mix first, the flag after";
    EXPECT_GT (unit.unit->appSpace().flashSaves().deferredRequests, saves);
    EXPECT_EQ (unit.operations().getLoopbackMirrorsDirectMonitorMix(), false);
}

TEST_P (Gen4Loopback, MirroringOnCopiesTheDirectMonitorMixWithItsForcedPansBeforeTheFlag)
{
    // Stereo direct monitoring with stereo remembered, and direct-mix levels of -3, -6, -9 and -12
    // dB on inputs 0 to 3, so a copied level can be told apart per input.
    Gen4OnPath unit (firstModel(), path(),
                     [] (emu::Unit& u)
                     {
                         u.set ("directMonitoring", { 0 }, 2);
                         u.set ("previouslySelectedDirectMonitorMode", { 0 }, 2);
                         for (std::uint32_t input = 0; input < 4; ++input)
                             u.appSpace().setField ("mixerState", { directMix, input }, "levelDb",
                                                    -3 * static_cast<std::int64_t> (input + 1));
                     });
    const auto analogue1 = mixerInputOf (*unit.unit, "Analogue 1");
    const auto analogue2 = mixerInputOf (*unit.unit, "Analogue 2");
    WriteLog log (*unit.unit);

    const auto outcome = unit.operations().setLoopbackMirrorsDirectMonitorMix (true);
    ASSERT_TRUE (outcome.has_value()) << errorText (outcome);

    for (int input = 0; input < inputsPerMix (*unit.unit); ++input)
    {
        SCOPED_TRACE (input);
        // Every input of the loopback mix carries the direct mix's level after the copy.
        EXPECT_EQ (field (unit, loopbackMix, input, "levelDb"), field (unit, directMix, input, "levelDb"));
    }
    // In stereo the two mono analogue inputs are forced hard left and right; the stored direct mix keeps 0.
    EXPECT_EQ (field (unit, directMix, analogue1, "pan"), 0);
    // The forced pans reach the copy as -128 and 127 while the direct mix's own stored pan stays
    // 0.
    EXPECT_EQ (field (unit, loopbackMix, analogue1, "pan"), -128);
    EXPECT_EQ (field (unit, loopbackMix, analogue2, "pan"), 127);
    EXPECT_EQ (unit.unit->get (flag), 1);
    EXPECT_GE (log.firstOf (mixerMessage), 0);
    EXPECT_LT (log.lastOf (mixerMessage), log.firstOf (settingsMessage)) << "the mix first, the flag after";
    EXPECT_EQ (unit.operations().getLoopbackMirrorsDirectMonitorMix(), true);
}

TEST_P (Gen4Loopback, AMissingMixOrMemberLeavesTheFlagAsItWas)
{
    struct Row
    {
        const char* name;
        emu::ModelDescription model;
        bool mirrors;
        std::string error;
    };
    // Renaming "USB 1" to "USB 9" leaves the model without a source the USB lookup can find.
    const auto usbRenamed = [] (juce::var& document)
    {
        for (auto& source : *document["device-specification"]["sources"].getArray())
            if (source["name"].toString() == "USB 1")
                source.getDynamicObject()->setProperty ("name", "USB 9");
    };
    // The mix has fewer inputs than the router feeds: the USB inputs lie beyond its end.
    const auto mixTooShort = [] (juce::var& document)
    {
        auto shape = document["structs"]["APP_SPACE"]["members"]["mixerState"]["array-shape"];
        // Setting the second dimension to 2 shrinks each mix to two inputs, so the USB inputs the
        // router feeds lie past its end.
        shape.getArray()->set (1, 2);
    };
    const Row rows[] {
        { "off without a loopback mix", firstModel (true, false), false, "Loopback mix could not be found" },
        { "on without a loopback mix", firstModel (true, false), true, "Loopback mix could not be found" },
        { "on without a direct monitor mix", firstModel (false, true), true, "Direct mix could not be found" },
        { "off without the USB sources", firstModel (true, true, usbRenamed), false, "USB sources could not be found" },
        { "off with the USB sources outside the mix", firstModel (true, true, mixTooShort), false,
          "Mixer indices could not be found for USB sources" },
        { "on without the member",
          firstModel (true, true,
                      [] (juce::var& d)
                      { d["structs"]["APP_SPACE"]["members"].getDynamicObject()->removeProperty (flag); }),
          true, "loopbackMirrorsDirectMonitorMix feature not supported on device" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The flag starts at the opposite of the requested value, so a refused write is told apart
        // from one that went through.
        const auto before = row.mirrors ? 0 : 1;
        Gen4OnPath unit (row.model, path(), [before] (emu::Unit& u) { u.set (flag, { 0 }, before); });
        WriteLog log (*unit.unit);

        // Each failure is checked by its own text, so a row that fails for another reason does not
        // pass.
        EXPECT_EQ (errorText (unit.operations().setLoopbackMirrorsDirectMonitorMix (row.mirrors)), row.error);
        EXPECT_EQ (unit.unit->get (flag), before);
        // No message reaches the unit at all, neither a mix nor the flag.
        EXPECT_TRUE (log.written().empty()) << "nothing written";
    }
}

TEST_P (Gen4Loopback, TheMultiProcessorModelsDecoratorAnswersThePairItself)
{
    // The multi-processor model starts with mirroring on, so a write that does happen shows as the
    // flag going to 0.
    Gen4OnPath unit (multiProcessorId, path(), [] (emu::Unit& u) { u.set (flag, { 0 }, 1); });
    auto& o = unit.operations();
    // On the strategy path the write goes through and clears the flag.
    if (unit.onStrategyPath())
    {
        EXPECT_TRUE (o.setLoopbackMirrorsDirectMonitorMix (false).has_value());
        EXPECT_EQ (unit.unit->get (flag), 0);
        return;
    }

    const auto set = o.setLoopbackMirrorsDirectMonitorMix (false);
    ASSERT_FALSE (set.has_value());
    // throwException raises the stored error as its own exception type, which is how
    // NotImplemented is told apart from other failures.
    EXPECT_THROW (set.error().throwException(), ada::NotImplemented);
    const auto get = o.getLoopbackMirrorsDirectMonitorMix();
    ASSERT_FALSE (get.has_value());
    EXPECT_THROW (get.error().throwException(), ada::NotImplemented);
    // The flag is still 1, so the refused write reached nothing on the unit.
    EXPECT_EQ (unit.unit->get (flag), 1);
}

TEST_P (Gen4Loopback, ARememberedModeChangedOnTheDeviceTellsTheForcedPans)
{
    for (const auto mirrored : { false, true })
    {
        SCOPED_TRACE (mirrored ? "mirrored" : "not mirrored");
        Gen4OnPath unit (firstModel(), path(),
                         [mirrored] (emu::Unit& u)
                         {
                             // Mono direct monitoring with mono remembered; the change below moves
                             // only the remembered mode to 2.
                             u.set ("directMonitoring", { 0 }, 1);
                             u.set ("previouslySelectedDirectMonitorMode", { 0 }, 1);
                             u.set (flag, { 0 }, mirrored ? 1 : 0);
                         });
        // Delivering once first lets the notifications from mounting arrive, and they are counted
        // and dropped below.
        unit.deliver();
        const auto pansBefore = unit.argumentsOf ("onMixerPanChanged").size();

        unit.unit->set ("previouslySelectedDirectMonitorMode", { 0 }, 2);
        unit.deliver();

        const auto pans = unit.argumentsOf ("onMixerPanChanged");
        // Only the pan changes told after the remembered mode moved are kept.
        const std::vector<std::string> told (pans.begin() + static_cast<std::ptrdiff_t> (pansBefore), pans.end());
        // The mono analogue pair goes hard left and right in stereo; the loopback mix follows only when mirrored.
        const std::vector<std::string> expected =
            mirrored ? std::vector<std::string> { "mix 0, 0, -1", "mix 2, 0, -1", "mix 0, 1, 1", "mix 2, 1, 1" }
                     : std::vector<std::string> { "mix 0, 0, -1", "mix 0, 1, 1" };
        // When mirrored, each change to mix 0 is followed by the same change to mix 2; otherwise
        // only mix 0 is told.
        EXPECT_EQ (told, expected);
    }
}

} // namespace
