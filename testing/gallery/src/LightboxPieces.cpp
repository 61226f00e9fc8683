#include "Gallery.h"

namespace gallery
{

// The lightbox and the shadows.
std::vector<Piece> getLightboxPieces()
{
    return {};
}

} // namespace gallery
