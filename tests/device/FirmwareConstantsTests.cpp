/*
 * Checks the firmware version rules. A version string must be valid, without a leading zero and
 * without four parts. A factory default is required only for a valid version older than the safe
 * one, never for an invalid string or a failed read. Only the number before the point is compared.
 */
#include <device/FirmwareConstants.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

struct VersionCase
{
    const char* what;
    ada::Result<juce::String> read;
    bool valid;
    bool factoryDefaultRequired;
};

TEST (FirmwareVersion, ValidityAndTheFactoryDefaultRule)
{
    const VersionCase cases[] {
        { "older than the safe version", juce::String ("1754.9"), true, true },
        { "the safe version", juce::String ("1755.0"), true, false },
        { "newer", juce::String ("1800.3"), true, false },
        { "leading zero", juce::String ("01755.0"), false, false },
        { "four parts", juce::String ("1.1.1769.0"), false, false },
        { "failed read", std::unexpected (ada::Error (ada::Exception ("read failed"))), false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Validity can be checked only on a successful read; factoryDefaultRequired takes the
        // whole result, error included.
        if (c.read.has_value())
        {
            EXPECT_EQ (kalmora::firmwareVersionIsValid (*c.read), c.valid);
        }

        EXPECT_EQ (kalmora::factoryDefaultRequired (c.read), c.factoryDefaultRequired);
    }
}

TEST (FirmwareVersion, OnlyTheNumberBeforeThePointIsCompared)
{
    // 1755.9 and 1755.0 share 1755, so neither is outdated against the other, while 999 falls
    // below 1755.
    EXPECT_FALSE (kalmora::firmwareVersionIsOutdated ("1755.9", "1755.0"));
    EXPECT_FALSE (kalmora::firmwareVersionIsOutdated ("1755.0", "1755.9"));
    EXPECT_TRUE (kalmora::firmwareVersionIsOutdated ("999.9", "1755.0"));
    EXPECT_TRUE (kalmora::firmwareVersionIsValid (kalmora::firmwareConstant::minimumSafeFirmwareVersion));
}

} // namespace
