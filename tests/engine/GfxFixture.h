// The real engine on the fake platform with the recording device: batching,
// blend, clip and texture-table behaviour without a GPU.
#pragma once

#include "engine/GX_Impl.h"
#include "support/FakePlatform.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class GfxTest : public ::testing::Test {
protected:
    using Op = RecordingDevice::Op;

    FakePlatform plat;
    std::string app; // application folder, trailing '/'
    GX_Impl* gx = nullptr;
    RecordingDevice* dev = nullptr;

    // Screen size; a derived fixture may change it before SetUp runs.
    int width = 800, height = 600;

    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_gfx_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        app = std::string(tmpl) + "/";
        ::setenv("KV_APP_DIR", app.c_str(), 1);
        RecordingDevice::Install();
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        ::unsetenv("KV_APP_DIR");
        ASSERT_NE(gx, nullptr);
        gx->System_SetTextState(ES_LOGFILE, (app + "engine.log").c_str());
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, width);
        gx->System_SetNumberState(ES_HEIGHT, height);
        Configure();
        ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
        dev = RecordingDevice::last;
        ASSERT_NE(dev, nullptr);
        dev->ClearCalls();
    }

    void TearDown() override
    {
        while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
        RecordingDevice::Uninstall();
        std::error_code ec;
        std::filesystem::remove_all(app, ec);
    }

    // States to set before the start.
    virtual void Configure() {}

    static gxPrimQuad Quad(gxTexture tex = 0, int blend = BLEND_DEFAULT, float x = 0, float y = 0)
    {
        gxPrimQuad q;
        q.tex = tex;
        q.blend = blend;
        const float cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            q.v[i].x = x + cx[i] * 10;
            q.v[i].y = y + cy[i] * 10;
            q.v[i].z = 0.5f;
            q.v[i].col = 0xFFFFFFFF;
            q.v[i].tx = cx[i];
            q.v[i].ty = cy[i];
        }
        return q;
    }

    // Draw calls as "kind:count" in order, e.g. {"4:1000", "4:1"}.
    std::vector<std::string> DrawList() const
    {
        std::vector<std::string> out;
        for (const RecordingDevice::Call* c : dev->Draws())
            out.push_back(std::to_string(int(c->prim)) + ":" + std::to_string(c->a));
        return out;
    }

    // The last transform handed to the device applied to a pixel point.
    void Project(float x, float y, float* cx, float* cy) const
    {
        auto t = dev->Of(Op::SetTransform);
        ASSERT_FALSE(t.empty());
        const float* m = t.back()->m;
        float w = x * m[3] + y * m[7] + 0.5f * m[11] + m[15];
        *cx = (x * m[0] + y * m[4] + 0.5f * m[8] + m[12]) / w;
        *cy = (x * m[1] + y * m[5] + 0.5f * m[9] + m[13]) / w;
    }
};
