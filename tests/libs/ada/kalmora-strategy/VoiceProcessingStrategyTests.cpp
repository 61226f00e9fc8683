// Compressor and filters of the Kalmora strategy, on the strategy itself and through the device handle,
// against the emulated device's app space.
#include "DevicePaths.h"

#include <apx/AdaErrors.h>

#include <gmock/gmock.h>

using namespace kalmora::strategytest;
using namespace ada::kalmora;
using testing::ElementsAreArray;

namespace
{

/** Every case runs on both models, along both paths: the strategy itself and the device handle. */
class VoiceProcessing : public testing::TestWithParam<std::tuple<Model, Path>>
{
protected:
    // Model One tests channel 0 and model Two channel 1: the highest channel with a compressor on
    // each model.
    std::uint32_t channel() const { return std::get<0> (GetParam()) == Model::One ? 0 : 1; }

    // Reads the first count filterCoefficients elements of member at this test's channel.
    std::vector<std::int64_t> coefficients (const char* member, std::size_t count)
    {
        std::vector<std::int64_t> values;
        for (std::uint32_t i = 0; i < count; ++i)
            values.push_back (device.field (member, { channel() }, "filterCoefficients", i));
        return values;
    }

    // Widens a band's coefficients to int64 so they compare directly with values read from the app
    // space.
    static std::vector<std::int64_t> band (const BandCoefficients& b) { return { b.begin(), b.end() }; }

    // device and operations are references into kalmora, which is declared first and so is
    // constructed before them.
    KalmoraOnPath kalmora { std::get<0> (GetParam()), std::get<1> (GetParam()) };
    EmulatedKalmora& device = kalmora.kalmora;
    Operations& operations = kalmora.operations();
};

// Each test is named by model and path.
INSTANTIATE_TEST_SUITE_P (Table, VoiceProcessing,
                          testing::Combine (testing::Values (Model::One, Model::Two), bothPaths()),
                          [] (const auto& testInfo) {
                              return std::string (modelName (std::get<0> (testInfo.param))) +
                                     pathName (std::get<1> (testInfo.param));
                          });

TEST_P (VoiceProcessing, TheCompressorIsStoredInFixedPointAndReadsBack)
{
    ada::DynamicsParameters p;
    p.enable = true;
    p.threshold = decibels (-20);
    p.ratio = 4.0f;
    p.width = decibels (6);
    p.attack = ada::DynamicsParameters::Milliseconds (10);
    p.release = ada::DynamicsParameters::Milliseconds (100);
    p.makeUpGain = decibels (3);
    const auto c = static_cast<int> (channel());

    // The parameters are written through the path under test; transform gives the seven
    // fixed-point fields in the order of keys.
    ASSERT_TRUE (operations.setDynamicsParametersForChannel (c, 0, p));

    const auto expected = transform (p);
    const char* keys[] = { "enable", "threshold", "ratio", "width", "attackMs", "releaseMs", "makeUpGain" };
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ (device.field ("compressorParams", { channel() }, keys[i]), expected[i]) << keys[i];
    // The write also selects the channel in parameterChannel and leaves a deferred save pending.
    EXPECT_EQ (device.value ("parameterChannel"), c);
    EXPECT_TRUE (device.firmware.deferredSavePending());

    const auto read = operations.getDynamicsParametersForChannel (c, 0);
    ASSERT_TRUE (read);
    // Reading back applies transform to the stored fields, so the result equals
    // transform(expected) rather than p. Threshold and attack are also checked against p directly.
    EXPECT_EQ (*read, transform (expected));
    EXPECT_NEAR (read->threshold.toGain(), p.threshold.toGain(), 1e-6);
    EXPECT_EQ (read->attack, p.attack);
}

TEST_P (VoiceProcessing, OnlyCompressionWithProcessorZeroIsAccepted)
{
    ada::DynamicsParameters other;
    other.role = static_cast<ada::DynamicsParameters::Role> (1);
    const auto roleError = "Invalid dynamics role! Kalmora currently only supports compression.";
    const auto indexError = "Invalid dynamics-processor index! Kalmora currently only has a single compressor.";

    const auto ratioBefore = device.field ("compressorParams", { 0 }, "ratio");

    // Both role and index are invalid here, so this shows that the role is checked first. The
    // default parameters with index 1 then fail on the index alone, and the ratio shows that
    // neither write reached the device.
    EXPECT_EQ (errorText (operations.setDynamicsParametersForChannel (0, 1, other)), roleError) << "role first";
    EXPECT_EQ (errorText (operations.setDynamicsParametersForChannel (0, 1, {})), indexError);
    EXPECT_EQ (errorText (operations.getDynamicsParametersForChannel (0, 1)), indexError);
    EXPECT_EQ (device.field ("compressorParams", { 0 }, "ratio"), ratioBefore) << "nothing written";
}

TEST_P (VoiceProcessing, ACompressorThatCannotBeReadOrWasNeverSetIsNoValue)
{
    // Settings never written: the app space's zeros.
    KalmoraOnPath zeroed { std::get<0> (GetParam()), std::get<1> (GetParam()),
                           [two = std::get<0> (GetParam()) == Model::Two] (EmulatedKalmora& k)
                           {
                               // Preamp 1 is zeroed only on model Two, which has a second
                               // compressor.
                               for (std::uint32_t preamp = 0; preamp < 2; ++preamp)
                                   for (const char* key :
                                        { "enable", "threshold", "ratio", "width", "attackMs", "releaseMs", "makeUpGain" })
                                       if (preamp == 0 || two)
                                           k.firmware.setField ("compressorParams", { preamp }, key, 0);
                           } };
    auto& ops = zeroed.operations();
    const auto c = static_cast<int> (channel());

    // A set of all zeros is reported as uninitialised rather than returned as parameters.
    const auto unset = ops.getDynamicsParametersForChannel (c, 0);
    ASSERT_FALSE (unset.has_value());
    EXPECT_EQ (errorText (unset), "Compressor parameters uninitialised");

    // A channel the device has no compressor for cannot be read at all.
    EXPECT_FALSE (ops.getDynamicsParametersForChannel (c + 1, 0).has_value());

    // A ratio of 1:1 is a setting like any other.
    ada::DynamicsParameters flat;
    // A disabled compressor with a 1:1 ratio is not all zeros, so it reads back as a normal value.
    flat.enable = false;
    flat.ratio = 1.0f;
    ASSERT_TRUE (ops.setDynamicsParametersForChannel (c, 0, flat));
    const auto read = ops.getDynamicsParametersForChannel (c, 0);
    ASSERT_TRUE (read.has_value()) << errorText (read);
    EXPECT_EQ (read->ratio, 1.0f);
}

TEST_P (VoiceProcessing, FiltersBehindTheCompressorGoToTheirBandOfTheEqualiser)
{
    const auto c = static_cast<int> (channel());
    const ada::filters::Peaking mid { 1000.0f, 0.5f, decibels (4) };
    // Index 3 is the second band behind the compressor. PEQCoeffs holds three bands of five
    // (indices 2, 3 and 4), so this band fills elements 5 to 9 and the rest stay 0.
    ASSERT_TRUE (operations.setFilterParametersForChannel (c, 3, mid));

    auto expected = std::vector<std::int64_t> (15, 0);
    const auto stored = band (calculateCoefficients (ada::FilterParameters { mid }, 48000.0));
    std::copy (stored.begin(), stored.end(), expected.begin() + 5);
    EXPECT_THAT (coefficients ("PEQCoeffs", 15), ElementsAreArray (expected));
    EXPECT_EQ (device.value ("parameterChannel"), c);

    EXPECT_EQ (device.field ("filterParameters", { channel(), 3 }, "type"), 0);
    // Frequency and q are stored scaled by 32768: 1000 Hz becomes 32768000 and q 0.5 becomes
    // 16384.
    EXPECT_EQ (device.field ("filterParameters", { channel(), 3 }, "frequency"), 1000 * 32768);
    EXPECT_EQ (device.field ("filterParameters", { channel(), 3 }, "q"), 16384);
    // The flag is set to this value once any filter has been written.
    EXPECT_EQ (device.value ("filterParametersInitialisedMagicNumberFlag"), 0x67FB267B);

    const auto read = operations.getFilterParametersForChannel (c, 3);
    ASSERT_TRUE (read);
    const auto& peaking = std::get<ada::filters::Peaking> (*read);
    EXPECT_EQ (peaking.frequency, 1000.0f);
    EXPECT_EQ (peaking.q, 0.5f);
    EXPECT_NEAR (peaking.gain.toGain(), mid.gain.toGain(), 1e-5);

    // Another band keeps what the device held.
    const ada::filters::HighShelf treble { 8000.0f, 0.70710677f, decibels (-3) };
    // Index 4 fills elements 10 to 14, and the expected vector still holds the mid band at 5 to 9,
    // so writing one band leaves the others as they were.
    ASSERT_TRUE (operations.setFilterParametersForChannel (c, 4, treble));
    const auto trebleStored = band (calculateCoefficients (ada::FilterParameters { treble }, 48000.0));
    std::copy (trebleStored.begin(), trebleStored.end(), expected.begin() + 10);
    EXPECT_THAT (coefficients ("PEQCoeffs", 15), ElementsAreArray (expected));
}

TEST_P (VoiceProcessing, FiltersInFrontOfTheCompressorBelowSixtyHertzAreFlat)
{
    const auto c = static_cast<int> (channel());
    const ada::filters::HighPass rumble { 40.0f, 0.5f };
    // Index 0 is the first of the two bands in front of the compressor in preCompFilterCoeffs.
    // Below 60 Hz the flat filter's coefficients are stored there, while the filter as given is
    // what reads back.
    ASSERT_TRUE (operations.setFilterParametersForChannel (c, 0, rumble));

    const auto flat = band (calculateCoefficients (ada::FilterParameters { flatFilter() }, 48000.0));
    const auto stored = coefficients ("preCompFilterCoeffs", 10);
    EXPECT_THAT (std::vector<std::int64_t> (stored.begin(), stored.begin() + 5), ElementsAreArray (flat));
    EXPECT_EQ (operations.getFilterParametersForChannel (c, 0), ada::FilterParameters { rumble })
        << "the filter itself is kept as given";

    // The same filter behind the compressor runs as it is.
    ASSERT_TRUE (operations.setFilterParametersForChannel (c, 2, rumble));
    const auto own = band (calculateCoefficients (ada::FilterParameters { rumble }, 48000.0));
    const auto peq = coefficients ("PEQCoeffs", 15);
    EXPECT_THAT (std::vector<std::int64_t> (peq.begin(), peq.begin() + 5), ElementsAreArray (own));

    // At 60 Hz and above the filter in front runs too, at the device's current rate.
    device.face->rate = 96000;
    const ada::filters::HighPass lowCut { 80.0f, 0.70710677f };
    ASSERT_TRUE (operations.setFilterParametersForChannel (c, 1, lowCut));
    const auto second = coefficients ("preCompFilterCoeffs", 10);
    EXPECT_THAT (std::vector<std::int64_t> (second.begin() + 5, second.end()),
                 ElementsAreArray (band (calculateCoefficients (ada::FilterParameters { lowCut }, 96000.0))));
}

TEST_P (VoiceProcessing, AnIndexOutsideTheFiveFiltersIsAnErrorAfterTheChannelIsWritten)
{
    for (const int index : { 5, -1 })
    {
        // parameterChannel is preset to 9 so the check afterwards shows it rewritten to channel()
        // before the index is rejected.
        device.firmware.set ("parameterChannel", { 0 }, 9);
        ASSERT_EQ (device.value ("parameterChannel"), 9);
        const auto result = operations.setFilterParametersForChannel (static_cast<int> (channel()), index, {});
        EXPECT_EQ (errorText (result), "Invalid filter index! Index must be 0 - 5");
        EXPECT_EQ (device.value ("parameterChannel"), static_cast<std::int64_t> (channel()));
    }
    // Neither rejected write sets the initialised flag.
    EXPECT_NE (device.value ("filterParametersInitialisedMagicNumberFlag"), 0x67FB267B);
}

TEST_P (VoiceProcessing, FiltersReadBeforeAnyWriteAreUninitialised)
{
    // Before any write, a read fails with an error that throws UninitialisedValue.
    const auto read = operations.getFilterParametersForChannel (0, 0);
    ASSERT_FALSE (read);
    EXPECT_THROW (read.error().throwException(), ada::UninitialisedValue);
    EXPECT_EQ (errorText (read), "Filter parameters uninitialised");

    // A single write to one band makes every filter on every channel up to channel() readable.
    ASSERT_TRUE (operations.setFilterParametersForChannel (0, 2, ada::filters::Peaking {}));
    for (int c = 0; c <= static_cast<int> (channel()); ++c)
        for (int f = 0; f < 5; ++f)
            EXPECT_TRUE (operations.getFilterParametersForChannel (c, f)) << c << "/" << f;
}

// Without a sample rate the coefficients would be NaN; the filter is neither written nor kept.
TEST_P (VoiceProcessing, NoSampleRateMeansNoFilter)
{
    // With a rate of 0 the write fails, the coefficients are unchanged and the initialised flag
    // stays unset.
    device.face->rate = 0;
    const auto before = coefficients ("PEQCoeffs", 15);
    const auto result =
        operations.setFilterParametersForChannel (0, 2, ada::filters::Peaking { 500.0f, 1.0f, decibels (6) });
    EXPECT_EQ (errorText (result), "Invalid sample rate");
    EXPECT_EQ (coefficients ("PEQCoeffs", 15), before);
    EXPECT_NE (device.value ("filterParametersInitialisedMagicNumberFlag"), 0x67FB267B);
}

TEST (VoiceProcessingWithoutStore, AnAppSpaceWithoutFilterParametersSaysSo)
{
    EmulatedKalmora device (Model::One);
    // The metadata passed in lacks the filterParameters member, so both set and get fail with the
    // same text and the initialised check reports false.
    ada::KalmoraApxDeviceStrategy strategy (device.proxy, {},
                                            withoutMembers (fetchMetadata (device.proxy), { "filterParameters" }));
    const auto text = "AppSpace has no filterParameters member!";
    EXPECT_EQ (errorText (strategy.setFilterParametersForChannel (0, 2, ada::filters::Peaking {})), text);
    EXPECT_EQ (errorText (strategy.getFilterParametersForChannel (0, 2)), text);
    EXPECT_FALSE (ada::filterParametersAreInitialised (strategy.appSpace()));
}

} // namespace
