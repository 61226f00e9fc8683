#include "Gallery.h"

namespace gallery
{

// The radio group, panels, progress bars and the surface cutout.
std::vector<Piece> getPanelPieces()
{
    return {};
}

} // namespace gallery
