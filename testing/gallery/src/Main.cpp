// kalmora_gallery [--check] <folder>: renders every piece in Light and Dark into
// <folder>/<piece>-<theme>.png. With --check, reads each file back and fails unless it decodes
// to the piece's size.

#include "Gallery.h"

#include <iostream>

namespace
{

// Writes one PNG per theme and piece. It returns 0 only when nothing failed and at least one
// picture was written.
int run (const juce::File& folder, bool check)
{
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create the folder " << folder.getFullPathName() << "\n";
        return 1;
    }

    int written = 0;
    int failed = 0;
    for (const auto& theme : gallery::getThemes())
    {
        for (const auto& piece : gallery::getAllPieces())
        {
            // For example, the faces piece in the dark theme becomes "combo-faces-dark.png".
            const auto file = folder.getChildFile (piece.name + "-" + theme.name + ".png");
            // FileOutputStream appends to an existing file, so the old picture is deleted first.
            file.deleteFile();

            {
                // The stream lives only in this block, so the file is closed before the check
                // reads it back.
                juce::FileOutputStream stream (file);
                juce::PNGImageFormat png;
                // Short-circuiting means nothing is rendered if the stream did not open. A failure
                // skips both the count of written pictures and the check.
                if (! stream.openedOk() || ! png.writeImageToStream (gallery::render (piece, theme), stream))
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    ++failed;
                    continue;
                }
            }
            ++written;

            if (check)
            {
                // A file that cannot be decoded gives a 0×0 image, so it fails the size test as
                // well.
                const auto decoded = juce::ImageFileFormat::loadFrom (file);
                if (decoded.getWidth() != piece.width || decoded.getHeight() != piece.height)
                {
                    std::cerr << file.getFullPathName() << " decodes to " << decoded.getWidth() << "x"
                              << decoded.getHeight() << ", not " << piece.width << "x" << piece.height << "\n";
                    ++failed;
                }
            }
        }
    }

    std::cout << written << " pictures in " << folder.getFullPathName() << "\n";
    // An empty piece list writes nothing and also returns 1.
    return failed == 0 && written > 0 ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // --check may appear anywhere among the arguments, and every copy of it is removed. After
    // that, exactly the folder must remain, or the exit code is 2.
    const auto check = args.contains ("--check");
    args.removeString ("--check");
    if (args.size() != 1)
    {
        std::cerr << "usage: kalmora_gallery [--check] <folder>\n";
        return 2;
    }

    // Held for the whole run, because components and images need the GUI side of JUCE initialised.
    const juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        // A relative folder is resolved against the current working directory.
        return run (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]), check);
    }
    catch (const std::exception& e)
    {
        // Exceptions thrown while rendering, such as an icon that does not parse, end the run with
        // exit code 1.
        std::cerr << "the gallery stopped while rendering: " << e.what() << "\n";
        return 1;
    }
}
