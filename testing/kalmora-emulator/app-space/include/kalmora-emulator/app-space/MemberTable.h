#pragma once

#include <kalmora-emulator/Constants.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalmora::emulator::appspace
{

/** The primitive types the firmware's app space is made of, little endian and packed. */
enum class Primitive
{
    Bool,
    Int8,
    Int16,
    Int32,
    Uint8,
    Uint16,
    Uint32
};

/** The document's name of a primitive: "bool", "int8", ... */
std::string_view primitiveName (Primitive type);
std::uint32_t primitiveSize (Primitive type);

enum class Access
{
    readWrite,
    readOnly
};

/** The firmware's messages ("eDEV_APX_USER_MESSAGE_TYPE"); the values are ours. */
namespace message
{
    inline constexpr std::uint32_t none = 0;
    inline constexpr std::uint32_t flashCtrl = 1;
    inline constexpr std::uint32_t flashCtrlDeferred = 2;
    inline constexpr std::uint32_t preampGain = 3;
    inline constexpr std::uint32_t inputMute = 4;
    inline constexpr std::uint32_t inputDsp = 5;
    inline constexpr std::uint32_t phantomPower = 6;
    inline constexpr std::uint32_t autoGain = 7;
    inline constexpr std::uint32_t autoGainTarget = 8;
    inline constexpr std::uint32_t outputMute = 9;
    inline constexpr std::uint32_t bluetoothVolume = 10;
    inline constexpr std::uint32_t mixerMute = 11;
    inline constexpr std::uint32_t compressor = 12;
    inline constexpr std::uint32_t preCompFilter = 13;
    inline constexpr std::uint32_t peq = 14;
    inline constexpr std::uint32_t air = 15;
    inline constexpr std::uint32_t msd = 16;
} // namespace message

inline constexpr std::string_view messageEnumName = "eDEV_APX_USER_MESSAGE_TYPE";

/** The notification bits the firmware raises, kept inside 21-28 (29-31 belong to co-processor updates). */
namespace notification
{
    inline constexpr std::uint32_t inputs = 1u << 21;
    inline constexpr std::uint32_t autoGain = 1u << 22;
    inline constexpr std::uint32_t phantomPower = 1u << 23;
    inline constexpr std::uint32_t outputMutes = 1u << 24;
    inline constexpr std::uint32_t bluetoothVolume = 1u << 25;
} // namespace notification

/** The parameter buffer: the index member names the target element, the value member carries the value. */
inline constexpr std::string_view parameterIndexMember = "parameterChannel";
inline constexpr std::string_view parameterValueMember = "parameterValue";

struct MessageName
{
    std::string name;
    std::uint32_t value = 0;
};

/** One field of a struct type; fields hold primitives only. */
struct Field
{
    std::string name;
    Primitive type = Primitive::Int32;
    /** Empty for a scalar field. */
    std::vector<std::uint32_t> shape;
    std::uint32_t offset = 0;

    std::uint32_t elementCount() const;
};

struct StructType
{
    std::string name;
    std::uint32_t size = 0;
    std::vector<Field> fields;

    const Field* findField (std::string_view fieldName) const;
};

/** One member of the app space. */
struct Member
{
    std::string name;
    /** A primitive name ("uint8", ...) or the name of a struct type. */
    std::string typeName;
    /** Dimensions, outermost first; empty for a scalar. */
    std::vector<std::uint32_t> shape;
    std::uint32_t offset = 0;
    /** Bytes of the whole member, all elements. */
    std::uint32_t size = 0;
    std::uint32_t notifyDevice = message::none;
    std::uint32_t notifyClient = 0;
    bool setViaParameterBuffer = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    Access access = Access::readWrite;
    /** A parameter-buffer write names a bit of the first element (a bit field such as phantom power). */
    bool indexSelectsBit = false;
    /** The value of every element after a boot without saved settings (primitive members). */
    std::int64_t initialValue = 0;
    /** The member's bytes after a boot without saved settings, from its offset; laid over the elements'
        initial values (a struct member's contents, a text). */
    std::vector<std::uint8_t> initialBytes;

    std::uint32_t elementCount() const;
    std::uint32_t elementSize() const;
    /** The primitive of each element; none for a struct member. */
    std::optional<Primitive> primitive() const;
};

/** Where one primitive value lives in the image. */
struct Location
{
    std::uint32_t offset = 0;
    Primitive type = Primitive::Uint8;
};

/** The firmware's own layout of the app space of one model: members, struct types and messages. */
class MemberTable
{
public:
    static MemberTable forModel (Model model);
    /** Another firmware's table, laid out by its caller: the members at the offsets they carry, the image
        ending where the last one ends. The flash messages are the enumerators named "eMSG_FLASH_CTRL" and
        "eMSG_FLASH_CTRL_DEFERRED", when the list has them. */
    static MemberTable custom (std::string productName, std::vector<Member> members, std::vector<MessageName> messages,
                               std::vector<StructType> structs = {});

    Model model() const { return tableModel; }
    std::string productName() const;

    const std::vector<Member>& members() const { return memberList; }
    const std::vector<StructType>& structs() const { return structList; }
    const std::vector<MessageName>& messages() const { return messageList; }

    const Member* find (std::string_view name) const;
    const StructType* findStruct (std::string_view name) const;
    /** The member whose notify-device message this is; none for the flash messages and unknown ones. */
    const Member* memberForMessage (std::uint32_t value) const;

    /** The values of the immediate and deferred flash-save messages; none when the firmware has none. */
    std::optional<std::uint32_t> flashMessage() const { return flashCtrlValue; }
    std::optional<std::uint32_t> flashDeferredMessage() const { return flashCtrlDeferredValue; }

    /** Bytes of the image: the end of the last member. */
    std::uint32_t imageSize() const { return size; }

    /** The primitive at {index} of a member (row-major; {0} for a scalar), or, for a struct member, at
        `field` and its `fieldElement`. None for an unknown name, an index out of the shape or a bad field. */
    std::optional<Location> locate (std::string_view member, const std::vector<std::uint32_t>& index,
                                    std::string_view field = {}, std::uint32_t fieldElement = 0) const;

private:
    Model tableModel = Model::One;
    std::vector<Member> memberList;
    std::vector<StructType> structList;
    std::vector<MessageName> messageList;
    std::uint32_t size = 0;
    std::string customName;
    std::optional<std::uint32_t> flashCtrlValue = message::flashCtrl;
    std::optional<std::uint32_t> flashCtrlDeferredValue = message::flashCtrlDeferred;
};

/** Little-endian access to one primitive of an image; a value is written as its low bits. */
void writeValue (std::vector<std::uint8_t>& image, std::uint32_t offset, Primitive type, std::int64_t value);
std::int64_t readValue (const std::vector<std::uint8_t>& image, std::uint32_t offset, Primitive type);

} // namespace kalmora::emulator::appspace
