/*
 * Specialisations of VarConversion cover bool, the fixed-width integers, raw vars, var arrays and
 * the optional air mode; every other type forwards to its juce::VariantConverter. Integer reads go
 * through toInt64 and then keep only the bits of the target width, and integer writes widen to
 * juce::int64.
 */
#pragma once

#include "apx/appspace/VarNumbers.h"

#include <ada/DeviceTypes.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/*  How the typed access of the app space turns a value type into the juce::var the encoding works on and
    back. Types without a specialisation here use their juce::VariantConverter. */
namespace apx::appspace
{

template <typename T>
struct VarConversion
{
    // Only the member that is called gets instantiated, so a type whose VariantConverter has just
    // fromVar can still be read.
    static T fromVar (const juce::var& v) { return juce::VariantConverter<T>::fromVar (v); }
    static juce::var toVar (const T& value) { return juce::VariantConverter<T>::toVar (value); }
};

template <>
struct VarConversion<bool>
{
    static bool fromVar (const juce::var& v) { return static_cast<bool> (v); }
    static juce::var toVar (bool value) { return value; }
};

template <>
struct VarConversion<std::uint8_t>
{
    // Keeps only the low eight bits, so 300 (0x12C) reads as 44 (0x2C) instead of saturating at
    // 255.
    static std::uint8_t fromVar (const juce::var& v) { return static_cast<std::uint8_t> (toInt64 (v) & 0xFF); }
    static juce::var toVar (std::uint8_t value) { return static_cast<juce::int64> (value); }
};

template <>
struct VarConversion<std::int32_t>
{
    static std::int32_t fromVar (const juce::var& v)
    {
        // Masks to 32 bits and then converts to signed, so a stored 4294967295 reads back as -1.
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (toInt64 (v) & 0xFFFFFFFF));
    }
    // Widening to int64 keeps the sign, so -1 is written as -1.
    static juce::var toVar (std::int32_t value) { return static_cast<juce::int64> (value); }
};

template <>
struct VarConversion<std::uint32_t>
{
    static std::uint32_t fromVar (const juce::var& v) { return static_cast<std::uint32_t> (toInt64 (v) & 0xFFFFFFFF); }
    static juce::var toVar (std::uint32_t value) { return static_cast<juce::int64> (value); }
};

template <>
struct VarConversion<juce::var>
{
    static juce::var fromVar (const juce::var& v) { return v; }
    static juce::var toVar (const juce::var& v) { return v; }
};

template <>
struct VarConversion<juce::Array<juce::var>>
{
    static juce::Array<juce::var> fromVar (const juce::var& v)
    {
        if (const auto* list = v.getArray())
            return *list;
        // A var that is not an array gives an empty list, not an error.
        return {};
    }
    static juce::var toVar (const juce::Array<juce::var>& list) { return list; }
};

/** Stored as 0 (none), 1 (the first mode) or 2 (the second mode). */
template <>
struct VarConversion<std::optional<ada::AirMode>>
{
    static std::optional<ada::AirMode> fromVar (const juce::var& v)
    {
        switch (toInt64 (v))
        {
        case 1:
            return ada::AirMode::first;
        case 2:
            return ada::AirMode::second;
        // Any other number, such as 3 or -1, reads as no mode, the same as 0.
        default:
            return std::nullopt;
        }
    }

    static juce::var toVar (const std::optional<ada::AirMode>& mode)
    {
        if (! mode)
            return 0;
        return *mode == ada::AirMode::second ? 2 : 1;
    }
};

} // namespace apx::appspace
