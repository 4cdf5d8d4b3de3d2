/*
 * Effectors start hidden, and their render membership is refreshed right after.
 */
#include "framework/Effector.h"

namespace KelmFramework {

CEffector::CEffector()
{
    m_visible = false;
    UpdateRenderMembership();
}

CEffector::~CEffector() = default;

} // namespace KelmFramework
