#include "Gallery.h"

namespace gallery
{

// Sliders.
std::vector<Piece> getSliderPieces()
{
    return {};
}

} // namespace gallery
