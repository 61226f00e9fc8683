/*
 * Takes snapshots of components at scale 1 and writes them as PNG files into a folder fixed by the
 * KALMORA_SNAPSHOT_DIR macro.
 */
#include "testsupport/ui/Snapshots.h"

#include <stdexcept>

namespace testsupport
{

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::File getSnapshotFolder()
{
    return juce::File (KALMORA_SNAPSHOT_DIR);
}

juce::File writePng (const juce::Image& image, const juce::File& folder, const juce::String& name)
{
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create the folder " + folder.getFullPathName().toStdString());

    const auto file = folder.getChildFile (name + ".png");
    // A juce::FileOutputStream on an existing file writes at its end, so the old snapshot is
    // deleted first so that it is replaced rather than appended to.
    file.deleteFile();

    juce::PNGImageFormat png;
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw std::runtime_error ("cannot write the snapshot " + file.getFullPathName().toStdString());

    return file;
}

} // namespace testsupport
