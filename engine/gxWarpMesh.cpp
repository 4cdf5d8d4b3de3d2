/*
 * Holds a grid of vertices stored row by row, index row * columns + col. SetTextureRect sets the
 * cell size and each node's rest position and texture coordinates. Node offsets are set relative
 * to a reference point. Draw copies each cell's four nodes into one quad, moved by (x, y), and
 * issues one engine draw per cell. Call SetTextureRect after SetTexture, because the texture
 * coordinates are fractions of the surface size at the time of that call.
 */
#include "gxWarpMesh.h"

#include <cstddef>

// Negative counts become 0. Nodes sit at (0, 0) until SetTextureRect.
gxWarpMesh::gxWarpMesh(int columns, int rows) : rows_(rows > 0 ? rows : 0), columns_(columns > 0 ? columns : 0)
{
    quad_.blend = BLEND_COLORMUL | BLEND_ALPHABLEND | BLEND_ZWRITE;
    gxPrimVertex rest{};
    rest.z = 0.5f;
    rest.col = 0xFFFFFFFF;
    nodes_.assign(std::size_t(rows_) * std::size_t(columns_), rest);
}

void gxWarpMesh::SetTextureRect(float x, float y, float w, float h)
{
    texX_ = x;
    texY_ = y;
    texW_ = w;
    texH_ = h;
    // A grid without a second column or row has no cells to size.
    cellW_ = columns_ >= 2 ? w / float(columns_ - 1) : 0.0f;
    cellH_ = rows_ >= 2 ? h / float(rows_ - 1) : 0.0f;

    float tw = w, th = h;
    // With a 256-wide texture, 5 columns and w = 128, cellW_ is 32 and node c = 2 gets tx = 64/256
    // = 0.25. Without a texture the coordinates are fractions of the rectangle itself.
    if (quad_.tex && gx_) {
        tw = float(gx_->Texture_Width(quad_.tex, false));
        th = float(gx_->Texture_Height(quad_.tex, false));
    }
    // This prevents division by zero when the surface reports a zero size.
    if (tw == 0.0f) tw = 1.0f;
    if (th == 0.0f) th = 1.0f;

    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            gxPrimVertex& v = nodes_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)];
            v.x = float(c) * cellW_;
            v.y = float(r) * cellH_;
            v.tx = (x + float(c) * cellW_) / tw;
            v.ty = (y + float(r) * cellH_) / th;
        }
    }
}

void gxWarpMesh::GetTextureRect(float* x, float* y, float* w, float* h) const
{
    if (x) *x = texX_;
    if (y) *y = texY_;
    if (w) *w = texW_;
    if (h) *h = texH_;
}

// Positions come from the current cell size; texture coordinates are left as they are.
void gxWarpMesh::ResetNodes(uint32_t color, float z)
{
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            gxPrimVertex& v = nodes_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)];
            v.x = float(c) * cellW_;
            v.y = float(r) * cellH_;
            v.col = color;
            v.z = z;
        }
    }
}

const gxPrimVertex* gxWarpMesh::Node(int col, int row) const
{
    if (col < 0 || row < 0 || col >= columns_ || row >= rows_) return nullptr;
    return &nodes_[std::size_t(row) * std::size_t(columns_) + std::size_t(col)];
}

gxPrimVertex* gxWarpMesh::Node(int col, int row)
{
    // The non-const overload reuses the const bounds check.
    return const_cast<gxPrimVertex*>(static_cast<const gxWarpMesh*>(this)->Node(col, row));
}

void gxWarpMesh::SetNodeZ(int col, int row, float z)
{
    if (gxPrimVertex* v = Node(col, row)) v->z = z;
}

void gxWarpMesh::SetNodeColour(int col, int row, uint32_t color)
{
    if (gxPrimVertex* v = Node(col, row)) v->col = color;
}

float gxWarpMesh::GetNodeZ(int col, int row) const
{
    auto* v = Node(col, row);
    return v ? v->z : 0.0f;
}

uint32_t gxWarpMesh::GetNodeColour(int col, int row) const
{
    auto* v = Node(col, row);
    return v ? v->col : 0u;
}

void gxWarpMesh::Reference(int col, int row, int ref, float* rx, float* ry) const
{
    // REF_NODE is the node's rest position and REF_CENTER is the grid's centre, so with 5 columns
    // and cellW_ = 32 the centre x is 64. Any other value, REF_TOPLEFT included, gives the mesh
    // origin (0, 0).
    switch (ref) {
    case REF_NODE:
        *rx = float(col) * cellW_;
        *ry = float(row) * cellH_;
        break;
    case REF_CENTER:
        *rx = float(columns_ - 1) * cellW_ / 2.0f;
        *ry = float(rows_ - 1) * cellH_ / 2.0f;
        break;
    default:
        *rx = *ry = 0.0f;
        break;
    }
}

void gxWarpMesh::SetNodeOffset(int col, int row, float dx, float dy, int ref)
{
    gxPrimVertex* v = Node(col, row);
    if (!v) return;
    float rx, ry;
    Reference(col, row, ref, &rx, &ry);
    // The position is the reference plus the offset. For example, node (1, 0) with REF_NODE,
    // cellW_ = 32 and dx = 5 gets x = 37.
    v->x = dx + rx;
    v->y = dy + ry;
}

void gxWarpMesh::GetNodeOffset(int col, int row, float* dx, float* dy, int ref) const
{
    float ox = 0, oy = 0;
    if (auto* v = Node(col, row)) {
        float rx, ry;
        Reference(col, row, ref, &rx, &ry);
        ox = v->x - rx;
        oy = v->y - ry;
    }
    if (dx) *dx = ox;
    if (dy) *dy = oy;
}

void gxWarpMesh::Draw(float x, float y)
{
    if (!gx_ || rows_ < 2 || columns_ < 2) return;
    // There are (columns - 1) * (rows - 1) cells. Every Node call here is inside the grid, so none
    // returns null.
    for (int r = 0; r < rows_ - 1; ++r) {
        for (int c = 0; c < columns_ - 1; ++c) {
            const gxPrimVertex* corner[4] = {Node(c, r), Node(c + 1, r), Node(c + 1, r + 1), Node(c, r + 1)};
            for (int i = 0; i < 4; ++i) {
                quad_.v[i] = *corner[i];
                quad_.v[i].x += x;
                quad_.v[i].y += y;
            }
            gx_->Gfx_DrawQuad(&quad_);
        }
    }
}
