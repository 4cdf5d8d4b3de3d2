// A textured grid whose nodes can be displaced and coloured one by one.
#pragma once

#include "GX.h"

#include <vector>

class gxWarpMesh {
public:
    // Node position references for SetNodeOffset / GetNodeOffset.
    enum { REF_NODE = 0, REF_TOPLEFT = 1, REF_CENTER = 2 };

    // A usable mesh needs at least 2 columns and 2 rows; smaller ones draw nothing.
    gxWarpMesh(int columns, int rows);
    gxWarpMesh& Assign(const gxWarpMesh& o) { return *this = o; }

    void SetTexture(gxTexture tex) { quad_.tex = tex; }
    gxTexture GetTexture() const { return quad_.tex; }
    void SetBlendMode(int blend) { quad_.blend = blend; }
    int GetBlendMode() const { return quad_.blend; }
    // Sets the cell size and every node's rest position and texture coordinates.
    void SetTextureRect(float x, float y, float w, float h);
    void GetTextureRect(float* x, float* y, float* w, float* h) const;
    // Every node back at its rest position with this colour and depth.
    void ResetNodes(uint32_t color = 0xFFFFFFFF, float z = 0.5f);

    // Outside the grid: reads give 0, writes do nothing.
    void SetNodeZ(int col, int row, float z);
    void SetNodeColour(int col, int row, uint32_t color);
    float GetNodeZ(int col, int row) const;
    uint32_t GetNodeColour(int col, int row) const;
    void SetNodeOffset(int col, int row, float dx, float dy, int ref = REF_NODE);
    // Outside the grid gives (0, 0).
    void GetNodeOffset(int col, int row, float* dx, float* dy, int ref = REF_NODE) const;

    int GetColumns() const { return columns_; }
    int GetRows() const { return rows_; }

    void Draw(float x, float y);

private:
    const gxPrimVertex* Node(int col, int row) const;
    gxPrimVertex* Node(int col, int row);
    void Reference(int col, int row, int ref, float* rx, float* ry) const;

    gxEngineRef gx_;
    std::vector<gxPrimVertex> nodes_;
    int rows_, columns_;
    float cellW_ = 0, cellH_ = 0;
    float texX_ = 0, texY_ = 0, texW_ = 0, texH_ = 0;
    gxPrimQuad quad_;
};
