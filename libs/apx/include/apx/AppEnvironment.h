#pragma once

#include <ada/Result.h>
#include <pal/Device.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apx
{

/** A key is non-empty and holds no TAB, LF, space or "=". */
bool isValidKey (const std::string& key);
/** A value is non-empty and holds no LF; it may hold "=". */
bool isValidValue (const std::string& value);

/** The parsed "App_Env" segment: "key=value" lines, each ended by LF, then one zero byte. */
class EnvironmentVariables
{
public:
    /** "serial_str" first (the platform layer reads the serial number from the segment's first
        line), then byte-wise order. */
    struct KeyCompare
    {
        bool operator() (const std::string& a, const std::string& b) const;
    };

    using Map = std::map<std::string, std::string, KeyCompare>;

    /** Reads up to the first zero byte; lines without a valid pair are skipped, a later line with
        the same key wins. Never fails. */
    static EnvironmentVariables deserialise (const std::vector<std::byte>& bytes);

    /** The segment image: every pair as "key=value\n" in key order, then one zero byte. */
    std::vector<std::byte> serialise() const;

    /** Errors "invalid key" and "invalid value"; nothing changes on either. */
    ada::Result<void> set (const std::string& key, const std::string& value);
    std::optional<std::string> get (const std::string& key) const;
    /** Every pair, in plain byte-wise key order. */
    std::map<std::string, std::string> getAll() const;
    ada::Result<void> clear (const std::string& key);
    std::size_t size() const noexcept { return variables.size(); }

    bool operator== (const EnvironmentVariables& other) const { return variables == other.variables; }
    bool operator!= (const EnvironmentVariables& other) const { return ! (*this == other); }

private:
    Map variables;
};

/** The environment variables stored on a device. No cache: every call reads the segment, and every
    change rewrites all of it. A change is written only after a complete read, so a failed read
    never costs the other keys. */
class AppEnvironment
{
public:
    explicit AppEnvironment (Pal::Device& device);

    ada::Result<std::optional<std::string>> get (const std::string& key) const;
    ada::Result<void> set (const std::string& key, const std::string& value) const;
    ada::Result<void> clear (const std::string& key) const;
    ada::Result<std::map<std::string, std::string>> getAll() const;

private:
    ada::Result<EnvironmentVariables> read() const;
    ada::Result<void> write (const EnvironmentVariables& variables) const;

    Pal::Device& device;
};

} // namespace apx
