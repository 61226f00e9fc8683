#pragma once

#include <filesystem>

namespace testsupport
{

/** Points HOME at a fresh, empty folder under the temporary directory and removes the folder
    again when it ends, so that nothing a test does reaches the user's settings. The XDG
    folder variables are cleared so that they follow HOME (the runtime folder too, which holds the
    application's single-instance lock). Made once, at the start of main,
    before JUCE or anything else reads HOME; lives on the main thread. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    const std::filesystem::path& getPath() const { return path; }

private:
    std::filesystem::path path;
};

} // namespace testsupport
