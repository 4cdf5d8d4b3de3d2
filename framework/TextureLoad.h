// Turning a texture name from the game data into a loaded texture: the name
// may leave the file type open, name a file stored under another extension,
// or stand for a pair of JPEGs (colour "name.rgb.jpg" plus transparency
// "name.alpha.jpg").
#pragma once

#include "engine/GX.h"

#include <stdexcept>
#include <string>

namespace KelmFramework {

// Raised by TextureLoad when no file can be found for a name. A standard
// exception, so the script layer reports it as a script error.
class TextureNameError : public std::runtime_error {
public:
    TextureNameError() : std::runtime_error("Specified wrong texture file name") {}
};

// Name splitting; the separator is the later of the last '/' and last '\'.
// Folder: text before the separator (empty without one).
std::string GetFileFolder(const std::string& name);
// Base: text after the separator up to its last '.' (all of it without a '.').
std::string GetFileBaseName(const std::string& name);
// Extension: text after the last '.'; empty when there is none or when the
// separator comes after it.
std::string GetFileExtension(const std::string& name);

// True when the path names an existing file (not a folder). '\' is accepted
// as '/', and a path that differs only in letter case is found as well.
bool FileExists(const std::string& path);

// Tries folder/base.<e> for the texture extensions in their fixed order; the
// last one that exists wins. Returns false when none exists; otherwise the
// resolved name and its extension ("png", "rgb.jpg", ...) are stored.
bool ProbeTextureExtensions(const std::string& folder, const std::string& base, std::string* resolvedName,
                            std::string* resolvedExt);

// Copies the red channel of the alpha texture into the alpha channel of the
// colour texture, stretching the alpha texture over the colour texture by
// nearest sampling. Works on the textures as stored by the engine.
void MergeAlphaTexture(GX* gx, gxTexture color, gxTexture alpha);

// Resolves and loads a texture; 0 when the engine cannot load the file found.
// Throws TextureNameError (after an Error row in the game log) when no file
// exists for the name. alphaName, when given, names the transparency file of
// a colour/alpha pair.
gxTexture TextureLoad(const std::string& name, const std::string& alphaName = std::string());

} // namespace KelmFramework
