/*
 * Checks the operation table from OperationTable.h against the defaults of ada::DeviceInterface.
 * It checks the table's size, that its names are unique, which entries are forwarded, and its
 * first and last entries. It then checks that every default, whether synchronous with ada::Result
 * or asynchronous with ada::AsyncResult, answers NotImplemented with the operation's own name as
 * the message. The last test shows that overriding one virtual operation leaves every other at its
 * default.
 */
#include "OperationTable.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using operationtable::allOperations;

TEST (DeviceInterfaceTests, TheTableHas98DistinctOperationsOf94AreForwarded)
{
    // A set keeps one copy of each name, so matching its size with the table's size proves there
    // are no duplicates.
    std::set<std::string> names;
    int forwarded = 0;

    for (const auto& operation : allOperations())
    {
        names.insert (operation.name);
        forwarded += operation.forwarded ? 1 : 0;
    }

    EXPECT_EQ (allOperations().size(), 98u);
    EXPECT_EQ (names.size(), 98u);
    EXPECT_EQ (forwarded, 94);

    // With 98 entries and 94 forwarded, these four are exactly the entries that are not forwarded.
    for (const auto* kept :
         { "setPhantomPowerPersist", "getPhantomPowerPersist", "setGainHaloColour", "getGainHaloColour" })
    {
        const auto found = std::find_if (allOperations().begin(), allOperations().end(),
                                         [&] (const auto& o) { return o.name == kept; });
        // ASSERT ends the test here, so found is never dereferenced when it equals end().
        ASSERT_NE (found, allOperations().end()) << kept;
        EXPECT_FALSE (found->forwarded) << kept;
    }

    EXPECT_EQ (allOperations().front().name, "getProductId");
    EXPECT_EQ (allOperations().back().name, "request");
}

TEST (DeviceInterfaceTests, EverySynchronousDefaultAnswersNotImplementedWithItsOwnName)
{
    ada::DeviceInterface<ada::Result> nothingImplemented;

    for (const auto& operation : allOperations())
    {
        // callSynchronously invokes the entry's operation on the default interface.
        const auto outcome = operation.callSynchronously (nothingImplemented);
        EXPECT_FALSE (outcome.hasValue) << operation.name;
        EXPECT_EQ (outcome.kind, "NotImplemented") << operation.name;
        EXPECT_EQ (outcome.message, operation.name);
    }
}

TEST (DeviceInterfaceTests, EveryAsynchronousDefaultIsReadyAtOnceWithNotImplemented)
{
    ada::DeviceInterface<ada::AsyncResult> nothingImplemented;

    for (const auto& operation : allOperations())
    {
        const auto pending = operation.callAsynchronously (nothingImplemented);
        // Ready at once means the get() below cannot block.
        EXPECT_TRUE (pending.isReady()) << operation.name;
        const auto outcome = pending.get();
        EXPECT_EQ (outcome.kind, "NotImplemented") << operation.name;
        EXPECT_EQ (outcome.message, operation.name);
    }
}

TEST (DeviceInterfaceTests, AnOverrideReplacesOnlyItsOwnOperation)
{
    struct OneOperation : ada::DeviceInterface<ada::Result>
    {
        ada::Result<void> setMainOutputLevel (utils::Level level) override
        {
            stored = level;
            return {};
        }

        utils::Level stored { 0.0f };
    } device;

    // Calling through a base reference reaches the override by virtual dispatch.
    ada::DeviceInterface<ada::Result>& asInterface = device;
    EXPECT_TRUE (asInterface.setMainOutputLevel (utils::Level (0.25f)).has_value());
    EXPECT_EQ (device.stored, utils::Level (0.25f));
    // The getter is not overridden, so it still gives the default, whose description is its own
    // name.
    EXPECT_EQ (ada::result::description (asInterface.getMainOutputLevel()), "getMainOutputLevel");
}

} // namespace
