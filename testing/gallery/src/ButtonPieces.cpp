#include "Gallery.h"

namespace gallery
{

// Buttons of every kind and the separator.
std::vector<Piece> getButtonPieces()
{
    return {};
}

} // namespace gallery
