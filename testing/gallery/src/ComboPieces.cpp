#include "Gallery.h"

namespace gallery
{

// Combo boxes, popup menus, scroll bars and the alert window.
std::vector<Piece> getComboPieces()
{
    return {};
}

} // namespace gallery
