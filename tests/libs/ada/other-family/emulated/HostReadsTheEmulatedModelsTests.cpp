/*
 * Builds each emulated fourth-generation unit behind a host face, fetches its metadata and wraps
 * that in the host's app space, then checks what the host's device description and app space
 * report for each model. Hosted constructs the unit, the face that carries commands to it, the
 * fetched metadata and the app space, in that order, and shuts the face down when destroyed. The
 * table test takes each product id through description queries, app-space reads, a host write seen
 * on the unit, a unit change seen only after notify, and one immediate flash save. A second test
 * rebuilds the co-processor's version text from the espSpace member.
 */
#include <ada/other-family/DeviceDescription.h>
#include <apx/AppSpace.h>
#include <apx/Metadata.h>
#include <kalmora-emulator/other-family/FourthGen.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

namespace emu = kalmora::emulator::otherfamily;
using Field = ada::ardentis4thGen::DeviceSpecification::AppSpaceField;

/** One emulated fourth-generation model as the host's app space and device description see it. */
struct Hosted
{
    explicit Hosted (std::uint32_t productId)
        : unit (emu::fourthgen::makeUnit (productId))
        , face (std::make_shared<emu::UnitFace> (*unit))
    {
        // The face is started first because the metadata is fetched through it and the app space
        // is built over it.
        face->initialise();
        auto fetched = apx::metadata::getMetadata (*face);
        // A failed fetch throws from the constructor, so a model with bad metadata fails the test
        // before any expectation runs on empty metadata.
        if (! fetched)
            fetched.error().throwException();
        metadata = *fetched;
        space = std::make_unique<apx::AppSpace> (*face, metadata);
    }

    ~Hosted() { face->shutdown(); }

    // The unit is declared before the face because the face is made from *unit in the initialiser
    // list, and members initialise in declaration order; metadata likewise comes before space.
    std::unique_ptr<emu::Unit> unit;
    std::shared_ptr<emu::UnitFace> face;
    apx::metadata::Metadata metadata;
    std::unique_ptr<apx::AppSpace> space;
};

// What the host's readers make of each model's published document and app space.
TEST (HostReadsTheEmulatedModels, DescriptionAndAppSpaceOfEveryModel)
{
    struct Row
    {
        std::uint32_t id;
        // The number of mixes the description lists for the model.
        std::size_t mixes;
        int stageRelease;
        // Whether the app space has an airPlus member at all.
        bool airPlus;
        /** An analogue input with no controls at all; -1 when every one has them. */
        int plainInput;
        std::size_t clocks;
        // Length of the one-dimensional previouslySelectedAirMode array, e.g. 4 for the third
        // model.
        int controlledInputs;
    };
    const Row rows[] = {
        { emu::ardentis4thGenFirstProductId, 3, 2079, true, -1, 1, 2 },
        { emu::ardentis4thGenSecondProductId, 2, 2078, false, 2, 1, 2 },
        { emu::ardentis4thGenThirdProductId, 3, 2080, false, -1, 2, 4 },
        { emu::ardentis4thGenMultiProcessorProductId, 2, 2079, false, -1, 1, 2 },
    };
    for (const auto& row : rows)
    {
        // Puts the product id on every failure inside this pass of the loop.
        SCOPED_TRACE (std::to_string (row.id));
        Hosted hosted (row.id);
        const ada::ardentis4thGen::DeviceSpecification description (hosted.metadata);

        EXPECT_EQ (description.getProductName(), hosted.unit->description().productName);
        EXPECT_EQ (description.getMixes().size(), row.mixes);
        EXPECT_EQ (description.getAvailableSampleRates().size(), 6u);
        EXPECT_EQ (apx::metadata::getClocks (hosted.metadata).size(), row.clocks);
        // Only requires more than six output channels, not an exact count.
        EXPECT_EQ (description.getOutputChannels().size() > 6, true);

        // Controls found by channel; the pair shares its link element.
        EXPECT_EQ (description.getAppSpaceFieldForChannel ("phantom-power", ada::ChannelId { 1, true }),
                   (Field { "phantomPower", 1 }));
        EXPECT_EQ (description.getChannelsWhichUseAppSpaceField ({ "channelLink", 0 }),
                   (std::vector<ada::ChannelId> { { 0, true }, { 1, true } }));
        // Rows with -1 skip this block, as every analogue input of those models has controls.
        if (row.plainInput >= 0)
        {
            const ada::ChannelId plain { row.plainInput, true };
            // The input number doubles as the index into getInputChannels, so input 2 must be the
            // third entry.
            EXPECT_EQ (description.getInputChannels().at (static_cast<std::size_t> (row.plainInput)).type,
                       ada::Channel::Type::analogue);
            EXPECT_FALSE (description.getAppSpaceFieldForChannel ("preamp-gain", plain));
        }

        auto& space = *hosted.space;
        EXPECT_EQ (space.get<int> ("versionStageRelease", { 0 }), row.stageRelease);
        EXPECT_EQ (space.hasMember ("airPlus"), row.airPlus);
        EXPECT_EQ (space.getMemberArrayShape ("previouslySelectedAirMode"),
                   (std::optional<std::vector<int>> { { row.controlledInputs } }));

        // A host write reaches the unit; a change on the unit reaches the host through notify.
        ASSERT_TRUE (space.set<bool> ("clipSafe", true, { 1 }));
        EXPECT_EQ (hosted.unit->get ("clipSafe", { 1 }), 1);
        // Written on the unit directly: the host's cached value stays stale until the inputs
        // notification below makes it read again.
        hosted.unit->set ("preampGain", { 0 }, 40);
        space.notify (emu::fourthgen::notification::inputs);
        EXPECT_EQ (space.get<int> ("preampGain", { 0 }), 40);
        EXPECT_TRUE (space.saveToFlashImmediate());
        // Exactly one immediate save has reached the unit's flash counter.
        EXPECT_EQ (hosted.unit->appSpace().flashSaves().immediate, 1);
    }
}

TEST (HostReadsTheEmulatedModels, CoProcessorSideReadsAsTheVersionText)
{
    Hosted hosted (emu::ardentis4thGenMultiProcessorProductId);
    const auto espSpace = hosted.space->get<juce::var> ("espSpace", { 0 });
    ASSERT_TRUE (espSpace);
    const auto* codes = (*espSpace)["firmwareVersion"].getArray();
    ASSERT_NE (codes, nullptr);
    std::string text;
    // Zero codes are dropped wherever they sit and each other code becomes one character, so
    // padding never reaches the compared text.
    for (const auto& code : *codes)
        if (static_cast<int> (code) != 0)
            text += static_cast<char> (static_cast<int> (code));
    EXPECT_EQ (text, emu::fourthgen::coProcessorVersion);
}

} // namespace
