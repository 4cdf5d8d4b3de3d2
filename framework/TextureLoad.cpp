/*
 * Resolves a texture name to an existing data file and loads it through the engine. TextureLoad
 * splits the name with the Get helpers and uses the name as given when that file exists; otherwise
 * it probes folder/base with each texture extension. With no match it logs the name's parts and
 * throws. A file resolved as "rgb.jpg" is then paired with its alpha JPEG, which MergeAlphaTexture
 * writes into the colour texture's alpha.
 */
#include "framework/TextureLoad.h"

#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>

namespace KelmFramework {

namespace {

// Position of the folder separator, or npos.
size_t SeparatorPos(const std::string& name)
{
    size_t slash = name.rfind('/');
    size_t back = name.rfind('\\');
    if (slash == std::string::npos) return back;
    if (back == std::string::npos) return slash;
    // Both kinds of separator may appear in one name, and the later one wins, so "a/b\c.png"
    // splits at the backslash.
    return std::max(slash, back);
}

// The probing order; a later existing candidate replaces an earlier one.
const char* const kTextureExtensions[] = {"png", "jpg", "rgb.jpg", "dds", "bmp", "dib", "jpeg", "tga"};
} // namespace

std::string GetFileFolder(const std::string& name)
{
    size_t sep = SeparatorPos(name);
    return sep == std::string::npos ? std::string() : name.substr(0, sep);
}

std::string GetFileBaseName(const std::string& name)
{
    size_t sep = SeparatorPos(name);
    // For "ui/btn.rgb.jpg" the file part is "btn.rgb.jpg" and the base is "btn.rgb", since only
    // the last '.' is cut.
    std::string file = sep == std::string::npos ? name : name.substr(sep + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string GetFileExtension(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    size_t sep = SeparatorPos(name);
    if (sep != std::string::npos && sep > dot) return std::string();
    return name.substr(dot + 1);
}

bool FileExists(const std::string& path)
{
    return platform::IsRegularFile(platform::DataPath(path));
}

bool ProbeTextureExtensions(const std::string& folder, const std::string& base, std::string* resolvedName,
                            std::string* resolvedExt)
{
    bool found = false;
    // Every extension is tried, not just up to the first hit, so when both btn.png and btn.tga
    // exist the later "tga" is the one reported.
    for (const char* ext : kTextureExtensions) {
        std::string candidate = folder + "/" + base + "." + ext;
        if (!FileExists(candidate)) continue;
        found = true;
        if (resolvedName) *resolvedName = candidate;
        if (resolvedExt) *resolvedExt = ext;
    }
    return found;
}

void MergeAlphaTexture(GX* gx, gxTexture color, gxTexture alpha)
{
    if (!gx || !color || !alpha) return;
    const int w = gx->Texture_Width(color, false), h = gx->Texture_Height(color, false);
    const int aw = gx->Texture_Width(alpha, false), ah = gx->Texture_Height(alpha, false);
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0) return;

    uint32_t* dst = gx->Texture_MapPixels(color, false, 0, 0, 0, 0);
    if (!dst) return;
    const uint32_t* src = gx->Texture_MapPixels(alpha, true, 0, 0, 0, 0);
    if (!src) {
        // Unmaps the colour texture so it is not left mapped when the alpha texture cannot be
        // mapped.
        gx->Texture_UnmapPixels(color);
        return;
    }
    // Nearest sampling: column x reads alpha column floor(aw*x/w). With w 256 and aw 128, x 255
    // reads column 127.
    const float du = 1.0f / float(w), dv = 1.0f / float(h);
    float v = 0.0f;
    for (int y = 0; y < h; ++y, v += dv) {
        // The running fractions can round up to the full size on sizes that
        // are not powers of two; keep the sample inside the alpha picture.
        const int sy = std::min(int(float(ah) * v), ah - 1);
        const uint32_t* srcRow = src + size_t(sy) * size_t(aw);
        uint32_t* dstRow = dst + size_t(y) * size_t(w);
        float u = 0.0f;
        for (int x = 0; x < w; ++x, u += du) {
            const int sx = std::min(int(float(aw) * u), aw - 1);
            // Bits 16 to 23 of the alpha pixel become the top byte, while the colour pixel's low
            // 24 bits are kept.
            const uint32_t a = (srcRow[sx] >> 16) & 0xFF;
            dstRow[x] = (dstRow[x] & 0x00FFFFFFu) | (a << 24);
        }
    }
    gx->Texture_UnmapPixels(alpha);
    gx->Texture_UnmapPixels(color);
}

gxTexture TextureLoad(const std::string& name, const std::string& alphaName)
{
    const std::string folder = GetFileFolder(name);
    const std::string base = GetFileBaseName(name);
    const std::string ext = GetFileExtension(name);

    std::string resolved, resolvedExt;
    bool found = false;
    if (FileExists(name)) {
        resolved = name;
        resolvedExt = ext;
        found = true;
    } else if (!base.empty() && !folder.empty()) {
        // Probing needs both a folder and a base, so a bare "btn" or "btn.png" with no folder is
        // not probed and ends in the error.
        found = ProbeTextureExtensions(folder, base, &resolved, &resolvedExt);
    }
    if (!found) {
        HtmlLog::Instance().Error("TextureLoad: Specified wrong texture file name \"" + name + "\" \n" +
                                  "fileExists: " + "false" + "\n" + "fileExt:\t \"" + ext + "\"\n" + "fileName:\t \"" +
                                  base + "\"\n" + "filePath:\t \"" + folder + "\"\n");
        throw TextureNameError();
    }

    gxEngineRef engine;
    if (!engine) return 0;
    gxTexture tex = engine->Texture_FromFile(resolved.c_str(), 0, false);
    if (!tex) return 0;

    // The pair is merged only when the probe chose "rgb.jpg". A name found as given takes its
    // extension from after the last '.', which is never that two-part one.
    if (resolvedExt == "rgb.jpg") {
        const std::string alphaFile = !alphaName.empty() ? alphaName : folder + "/" + base + ".alpha.jpg";
        if (FileExists(alphaFile)) {
            gxTexture alpha = engine->Texture_FromFile(alphaFile.c_str(), 0, false);
            if (alpha) {
                MergeAlphaTexture(engine.get(), tex, alpha);
                // The alpha texture only serves the merge and is deleted right after it. A missing
                // or unloadable alpha file leaves the colour texture as it was.
                engine->Texture_Delete(alpha);
            }
        }
    }
    return tex;
}

} // namespace KelmFramework
