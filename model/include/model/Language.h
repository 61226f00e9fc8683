#pragma once

namespace kalmora
{

/** The display language, stored by the model as its int value; English when nothing is stored. */
enum Language : int
{
    brazilianPortuguese = 0,
    chinese = 1,
    czech = 2,
    dutch = 3,
    english = 4,
    finnish = 5,
    french = 6,
    german = 7,
    italian = 8,
    japanese = 9,
    korean = 10,
    polish = 11,
    portuguese = 12,
    spanish = 13,
    swedish = 14
};

} // namespace kalmora
