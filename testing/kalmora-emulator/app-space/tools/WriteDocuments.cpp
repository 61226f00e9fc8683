/*
 * Command-line tool that passes its one argument, a folder, to writeDocuments. It exits with 2 on
 * a wrong argument count, 1 when writeDocuments throws, and 0 otherwise.
 */
#include <kalmora-emulator/app-space/MetadataDocument.h>

#include <exception>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <folder>\n"
                  << "writes kalmora-one.json/.b64 and kalmora-two.json/.b64 (the stored Base64 text)\n";
        return 2;
    }
    try
    {
        kalmora::emulator::appspace::writeDocuments (argv[1]);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
