/*
 * Chooses the device by whether a window handle was given: GLDevice for one, MemoryDevice for
 * null.
 */
#include "platform/GraphicsDevice.h"

#include "platform/GLDevice.h"
#include "platform/MemoryDevice.h"

namespace platform {

IGraphicsDevice* CreateGraphicsDevice(void* window)
{
    if (window) return new GLDevice(window);
    return new MemoryDevice;
}

} // namespace platform
