/*
 * Provides a scope object that swaps the three locale variables and restores them afterwards. It
 * also gives gtest printers for trelvane's Language and LocaleCodes, so failed expectations show
 * readable values.
 */
#pragma once

#include <trelvane/Language.h>
#include <trelvane/SystemLocale.h>

#include <cstdlib>
#include <ostream>
#include <optional>
#include <string>

namespace localisationtests
{

/** Sets LC_ALL, LC_MESSAGES and LANG for the fixture's lifetime (an empty text unsets the variable),
    then puts back what was there. The environment is process-wide: on the test's thread only. */
class ScopedLocaleEnvironment
{
public:
    // All three old values are saved before any variable changes, so the destructor can restore
    // them all.
    ScopedLocaleEnvironment (const std::string& lcAll, const std::string& lcMessages, const std::string& lang)
    {
        set (lcAll, lcMessages, lang);
    }

    ~ScopedLocaleEnvironment()
    {
        // A variable that was absent is unset again.
        for (auto& variable : saved)
            apply (variable.name, variable.value);
    }

    // Copying is deleted so only one object restores the saved values.
    ScopedLocaleEnvironment (const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator= (const ScopedLocaleEnvironment&) = delete;

private:
    struct Saved
    {
        // Points at a string literal, which stays valid as long as the object.
        const char* name;
        // nullopt records that the variable was absent.
        std::optional<std::string> value;
    };

    static std::optional<std::string> read (const char* name)
    {
        // Copied into a std::string because a later setenv or unsetenv may invalidate the pointer
        // that getenv returns.
        const auto* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    static void apply (const char* name, const std::optional<std::string>& value)
    {
        // An empty text unsets the variable rather than setting it empty, so a saved value that
        // was empty is also restored as unset.
        if (value.has_value() && ! value->empty())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    void set (const std::string& lcAll, const std::string& lcMessages, const std::string& lang)
    {
        saved[0] = { "LC_ALL", read ("LC_ALL") };
        saved[1] = { "LC_MESSAGES", read ("LC_MESSAGES") };
        saved[2] = { "LANG", read ("LANG") };
        apply ("LC_ALL", lcAll);
        apply ("LC_MESSAGES", lcMessages);
        apply ("LANG", lang);
    }

    Saved saved[3] {};
};

} // namespace localisationtests

namespace trelvane
{

// Declared in trelvane's namespace so gtest finds these printers by argument-dependent lookup.
inline void PrintTo (Language language, std::ostream* os)
{
    *os << getLanguageNameMap().at (language);
}

inline void PrintTo (const LocaleCodes& codes, std::ostream* os)
{
    *os << "{\"" << codes.language << "\", \"" << codes.region << "\"}";
}

} // namespace trelvane
