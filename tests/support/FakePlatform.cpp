/*
 * Implements the fake platform's behaviour. The constructor fills a fixed system description and
 * makes the object the current platform until its destructor clears it. The static helpers build
 * synthetic events for tests to push. The window, event-queue, message-box, URL and clock methods
 * only read and record the public fields that tests set and inspect.
 */
#include "support/FakePlatform.h"

#include "platform/SystemInfo.h"

FakePlatform::FakePlatform()
{
    system.osName = "Test OS";
    system.kernel = "6.1.0-test";
    system.osMajor = 6;
    system.osMinor = 1;
    system.osBuild = 0;
    system.computerName = "testbox";
    system.memoryTotal = 8ull << 30;
    system.memoryFree = 4ull << 30;
    system.processor = "Test CPU";
    system.processorCount = 4;
    system.locale = "C";
    // The destructor sets the current platform back to null, so the fake is current only while it
    // lives.
    platform::SetCurrent(this);
}

FakePlatform::~FakePlatform()
{
    platform::SetCurrent(nullptr);
}

platform::Event FakePlatform::Make(platform::EventType type)
{
    platform::Event e;
    e.type = type;
    return e;
}

platform::Event FakePlatform::Key(int vk, bool down, uint32_t chr, bool alt, bool repeat)
{
    platform::Event e = Make(down ? platform::EventType::KeyDown : platform::EventType::KeyUp);
    e.key = vk;
    e.chr = chr;
    e.alt = alt;
    e.repeat = repeat;
    return e;
}

// Mouse events reuse fields: the button travels in key and the double-click flag in repeat.
platform::Event FakePlatform::Mouse(platform::EventType type, float x, float y, int button, bool dbl)
{
    platform::Event e = Make(type);
    e.x = x;
    e.y = y;
    e.key = button;
    e.repeat = dbl;
    return e;
}

platform::Event FakePlatform::Wheel(int notches, float x, float y)
{
    platform::Event e = Make(platform::EventType::MouseWheel);
    e.wheel = notches;
    e.x = x;
    e.y = y;
    return e;
}

bool FakePlatform::CreateWindow(const platform::WindowDesc& desc)
{
    if (failCreateWindow) return false;
    created = desc;
    ++createCount;
    hasWindow = true;
    fullscreen = desc.fullscreen;
    title = desc.title;
    winX = desc.x;
    winY = desc.y;
    // The stored outer rectangle adds the frame to the requested client size. A 640 x 480 request
    // with border 4 and caption 20 gives 648 x 504, and GetWindowSize subtracts the same amounts.
    winW = desc.width + 2 * border;
    winH = desc.height + 2 * border + caption;
    return true;
}

void FakePlatform::DestroyWindow()
{
    if (!hasWindow) return;
    hasWindow = false;
    ++destroyCount;
}

void FakePlatform::GetWindowRect(int* x, int* y, int* w, int* h)
{
    *x = winX;
    *y = winY;
    *w = winW;
    *h = winH;
}

void FakePlatform::SetWindowRect(int x, int y, int w, int h)
{
    winX = x;
    winY = y;
    winW = w;
    winH = h;
}

void FakePlatform::GetWindowSize(int* w, int* h)
{
    // Without a window the size is 0 x 0. In fullscreen it is the desktop mode's size, whatever
    // the stored rectangle says.
    if (!hasWindow) {
        *w = *h = 0;
    } else if (fullscreen) {
        *w = desktop.width;
        *h = desktop.height;
    } else {
        *w = winW - 2 * border;
        *h = winH - 2 * border - caption;
    }
}

bool FakePlatform::PollEvent(platform::Event* e)
{
    // onPoll runs before the queue is checked, so a test can push events from it and have them
    // delivered by this same call.
    if (onPoll) onPoll();
    if (events.empty()) return false;
    *e = events.front();
    events.pop_front();
    return true;
}

bool FakePlatform::QuitPending()
{
    // Only inspects the queue without consuming it, so a later PollEvent still delivers the Quit
    // or CloseRequest.
    for (const platform::Event& e : events)
        if (e.type == platform::EventType::Quit || e.type == platform::EventType::CloseRequest) return true;
    return false;
}

bool FakePlatform::ShowMessageBox(platform::MessageBoxKind, const char* t, const char* x)
{
    if (!canShowMessageBox) return false;
    messageBoxes.push_back(std::string(t ? t : "") + ": " + (x ? x : ""));
    return true;
}

bool FakePlatform::OpenUrl(const char* url)
{
    if (!platform::IsOpenableUrl(url)) return false;
    openedUrls.push_back(url);
    return true;
}

uint32_t FakePlatform::Ticks()
{
    ++ticksCalls;
    uint32_t t = now;
    // Reads that return the same value are counted. With now at 1000 and tickStep 0, the 100000th
    // repeated read bumps now to 1001 but still returns 1000, and the next call returns 1001.
    if (t == m_lastRead) {
        if (++m_sameReads >= 100000) {
            ++now;
            m_sameReads = 0;
        }
    } else {
        m_lastRead = t;
        m_sameReads = 0;
    }
    // The step is added after t is taken, so each call returns the clock as it was before this
    // read advanced it.
    now += tickStep;
    return t;
}

void FakePlatform::Sleep(uint32_t ms)
{
    sleeps.push_back(ms);
    now += ms;
    if (onSleep) onSleep();
}
