#include "framework/RefCounter.h"

namespace KelmFramework {

// Out of line on purpose: the compiler cannot see through the count, and
// inlining this into every holder only breeds false use-after-free warnings.
void CRefCounter::ReleaseRef()
{
    if (--m_refs <= 0) delete this;
}

} // namespace KelmFramework
