#include "Gallery.h"

namespace gallery
{

// Level meters and clip indicators.
std::vector<Piece> getMeterPieces()
{
    return {};
}

} // namespace gallery
