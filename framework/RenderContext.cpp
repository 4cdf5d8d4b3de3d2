/*
 * Keeps the process-wide default render context in one file-local pointer; the destructor clears
 * it when the default itself is deleted, so GetDefault never returns a freed context.
 */
#include "framework/RenderContext.h"

namespace KelmFramework {

namespace {
CRenderContext* g_default = nullptr;
}

CRenderContext::~CRenderContext()
{
    if (g_default == this) g_default = nullptr;
}

CRenderContext* CRenderContext::GetDefault()
{
    return g_default;
}

CRenderContext* CRenderContext::CreateDefault()
{
    if (!g_default) g_default = new CRenderContext();
    return g_default;
}

void CRenderContext::DestroyDefault()
{
    CRenderContext* c = g_default;
    g_default = nullptr;
    delete c;
}

} // namespace KelmFramework
