#include "Gallery.h"

namespace gallery
{

// Tabs and the maker's bordered panel, viewport and sprite sheet.
std::vector<Piece> getTabPieces()
{
    return {};
}

} // namespace gallery
