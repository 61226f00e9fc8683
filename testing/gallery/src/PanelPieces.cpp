#include "Gallery.h"

namespace gallery
{

// Panels, progress bars and the surface cutout.
std::vector<Piece> getPanelPieces()
{
    return {};
}

} // namespace gallery
