/*
 * Checks the command-line helpers while a ScopedCommandLine sets the arguments.
 * getCommandLineArguments returns the arguments exactly as given, commandLineHasArgument matches
 * only a whole argument with the same case, and an empty command line holds no option. The project
 * name and version are pinned as well.
 */
#include <testsupport/ScopedCommandLine.h>
#include <trelvane/CommandLine.h>
#include <trelvane/Project.h>

#include <gtest/gtest.h>

namespace
{

TEST (CommandLine, AnOptionCountsOnlyAsAWholeCaseSensitiveArgument)
{
    const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics=1", "--Test-Analytics", "--request-feedback" });

    EXPECT_EQ (trelvane::getCommandLineArguments(),
               juce::StringArray ({ "--bypass-analytics=1", "--Test-Analytics", "--request-feedback" }));
    EXPECT_TRUE (trelvane::commandLineHasArgument ("--request-feedback"));
    // "--bypass-analytics=1" does not count as "--bypass-analytics": the match is on the whole
    // argument, never a prefix.
    EXPECT_FALSE (trelvane::commandLineHasArgument ("--bypass-analytics"));
    // "--Test-Analytics" differs only in case and still does not match.
    EXPECT_FALSE (trelvane::commandLineHasArgument ("--test-analytics"));
}

TEST (CommandLine, NoArgumentsHoldsNoOption)
{
    const testsupport::ScopedCommandLine commandLine ({});

    EXPECT_TRUE (trelvane::getCommandLineArguments().isEmpty());
    EXPECT_FALSE (trelvane::commandLineHasArgument ("--request-feedback"));
}

TEST (Project, TheApplicationIsKalmoraZezVersion160)
{
    EXPECT_EQ (trelvane::getProjectName(), "Kalmora Zez");
    EXPECT_EQ (trelvane::getProjectVersion(), "1.6.0");
}

} // namespace
