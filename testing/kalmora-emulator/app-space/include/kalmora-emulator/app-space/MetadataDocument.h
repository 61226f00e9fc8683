#pragma once

#include "kalmora-emulator/app-space/MemberTable.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kalmora::emulator::appspace
{

/** How "APP_SPACE" names its parameter buffer: by an object naming both members, by null (the
    readers then fall back to the default names, which are ours too), or by an object naming two
    members the app space does not have (a document edited by hand: no parameter-buffer write works). */
enum class ParameterBufferEntry
{
    named,
    null,
    missingMembers
};

struct DocumentOptions
{
    ParameterBufferEntry parameterBuffer = ParameterBufferEntry::named;
};

/** The key of the document's device section (the product name). */
inline constexpr const char* deviceSectionKey = "device-specification";

/** The metadata document of a table, as JSON text: "enums" (the message enumeration), "structs" (the
    struct types and "APP_SPACE") and the device section with the product name. */
std::string metadataJson (const MemberTable& table, const DocumentOptions& options = {});

/** Ways the stored bytes can be damaged. */
enum class MetadataFault
{
    none,
    /** A character outside the Base64 alphabet in the middle of the text. */
    corruptBase64,
    /** Valid Base64 of a zlib stream whose first deflate block has the reserved type: nothing inflates. */
    corruptZlib,
    /** Valid Base64 of the first half of the zlib stream: the JSON ends part-way. */
    truncatedZlib,
    /** Valid Base64 of a valid zlib stream of JSON text that does not parse (the closing brace is gone). */
    badJson
};

/** The stored form of version 0: Base64 text (standard alphabet, padded) of a zlib stream of the JSON. */
std::string encodeStoredMetadata (std::string_view json, MetadataFault fault = MetadataFault::none);

/** Writes the documents of both models into `folder` (created when missing): kalmora-one.json,
    kalmora-one.b64, kalmora-two.json and kalmora-two.b64, the .b64 files holding the stored text. */
void writeDocuments (const std::filesystem::path& folder);

} // namespace kalmora::emulator::appspace
