#include "Gallery.h"

namespace gallery
{

// Labels, the uniform grid and the maker's widgets.
std::vector<Piece> getLabelPieces()
{
    return {};
}

} // namespace gallery
