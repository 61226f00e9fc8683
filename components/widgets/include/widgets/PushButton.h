#pragma once

#include "widgets/Button.h"

namespace kalmora
{

/** A flat text button with the default push-button padding. Message thread; owned by its parent. */
class PushButton : public Button
{
public:
    PushButton();
};

} // namespace kalmora
