#include "Gallery.h"

namespace gallery
{

// Buttons of every kind, the separator and the radio group.
std::vector<Piece> getButtonPieces()
{
    return {};
}

} // namespace gallery
