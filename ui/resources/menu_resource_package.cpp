/*
 * Loads and frees what the menu screens show, through three global packages. Each Load makes its
 * texture set first and gives up with 0 when that fails; the results of the later steps are not
 * checked, so a package can count as loaded with pictures or the preview absent. The menu and hub
 * packages both fill resource set members 2, 3, 5 and 12, which keep no count of users, so
 * releasing either package empties them for both. The menu package also owns the character
 * preview, whose draw callback paints the backdrop behind the model.
 */
#include "ui/resources/menu_resource_package.h"

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/text_tables.h"
#include "game/sound/voice_stream_player.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/widgets/character_preview.h"

namespace {

CMenuTextureSetHolder g_menuTextureSetHolder;
CMenuResourcePackage g_menuResourcePackage;
CHubResourcePackage g_hubResourcePackage;

// The UI pool, the pool of the character preview, and the large pool the menu voices are read into.
constexpr int kUiPool = 13;
constexpr int kPreviewPool = 5;
constexpr int kLargePool = 6;

// The scene state whose menus start the preview with flag 1.
constexpr std::int32_t kPreviewFlagState = 33;

// The ids run from 3207 in steps of 7, so the last of the 37 is 3207 + 7 * 36 = 3459.
constexpr std::int32_t kMenuVoiceCount = 37;
constexpr std::int32_t kMenuVoiceFirst = 3207;
constexpr std::int32_t kMenuVoiceStep = 7;

// A loaded texture set of the pool, or null; a set whose load failed goes straight back.
CTextureSet* MakeTextureSet(zuno::IMemoryAllocator* pool, std::uint32_t textureBase) {
    CTextureSet* set = NewGameObject<CTextureSet>(pool, textureBase);
    if (set == nullptr || set->Load()) return set;
    DeleteGameObject(set, pool);
    return nullptr;
}

// The pool must be the one the set was made from. The pointer is taken by reference so that the
// owner's copy becomes null and a second call does nothing.
void DropTextureSet(CTextureSet*& set, zuno::IMemoryAllocator* pool) {
    if (set == nullptr) return;
    set->Unload();
    DeleteGameObject(set, pool);
    set = nullptr;
}

// With onlyNeeded 0 the empty slots of each member are all filled; with 1 only the items its
// IsNeeded accepts for the current game state.
void BuildMembers(std::initializer_list<std::int32_t> members, std::int32_t onlyNeeded) {
    for (const std::int32_t member : members) GetUiResourceSet(member).Build(onlyNeeded, 0);
}

void ReleaseMembers(std::initializer_list<std::int32_t> members) {
    for (const std::int32_t member : members) GetUiResourceSet(member).Release();
}

}  // namespace

void DropCurrentPreview() {
    CCharacterPreview* preview = GetCurrentCharacterPreview();
    if (preview == nullptr) return;
    if (CBackReadMgr* reads = GetBackReadMgr()) reads->Drain();
    // The preview goes back to the pool registered along with it, not to a fixed one. Clearing
    // both afterwards keeps a later call from deleting it again.
    DeleteGameObject(preview, GetCurrentCharacterPreviewOwner());
    SetCurrentCharacterPreview(nullptr, nullptr);
}

int CMenuTextureSetHolder::Load() {
    if (IsLoaded() != 0) return 1;
    textureSet = MakeTextureSet(GetPool(kUiPool), kTextureBase);
    if (textureSet == nullptr) return 0;
    // Stored last and with release order: a thread that reads 1 through IsLoaded also sees the
    // finished textureSet pointer.
    loaded.store(1, std::memory_order_release);
    return 1;
}

void CMenuTextureSetHolder::Release() {
    if (IsLoaded() == 0) return;
    DropTextureSet(textureSet, GetPool(kUiPool));
    loaded.store(0, std::memory_order_release);
}

int CMenuResourcePackage::Load(std::int32_t sceneState) {
    if (IsLoaded() != 0) return 1;
    ownerPool = GetPool(kUiPool);
    textureSet = MakeTextureSet(ownerPool, kTextureBase);
    if (textureSet == nullptr) return 0;
    // Only the third picture depends on the language: 3799 for English, 3800 for French.
    const std::uint32_t pictureFiles[kPictureCount] = {3797, 3798,
                                                       SelectByLanguage(3799u, 3800u, 3801u, 3802u, 3803u)};
    for (std::int32_t i = 0; i < kPictureCount; ++i) {
        // A slot that still holds a picture keeps it, since overwriting the pointer would lose its
        // reference.
        if (pictures[i] == nullptr) pictures[i] = LoadTextureFile(pictureFiles[i]);
    }
    PreloadMenuVoices();
    GetUiTextureList().Load(0);
    BuildMembers({5, 3, 2, 12}, 0);
    for (const std::int32_t strip : {3, 5, 6}) GetIconStripSet().LoadLanguageUiTextures(strip);
    LoadExtraTextTable();
    // Any preview still registered is freed before the new one takes its place as the current one.
    DropCurrentPreview();
    zuno::IMemoryAllocator* previewPool = GetPool(kPreviewPool);
    // Failing to make the preview is not an error: the package still becomes loaded, with no
    // current preview.
    if (CCharacterPreview* preview = NewGameObject<CCharacterPreview>(previewPool)) {
        SetCurrentCharacterPreview(preview, previewPool);
        preview->Reset(sceneState == kPreviewFlagState ? 1 : 0);
        preview->drawCallback = DrawPreviewBackdrop;
    }
    loaded.store(1, std::memory_order_release);
    return 1;
}

void CMenuResourcePackage::Release() {
    if (IsLoaded() == 0) return;
    DropTextureSet(textureSet, ownerPool);
    ownerPool = nullptr;
    for (zuno::CDX9TexContext*& picture : pictures) {
        if (picture != nullptr) picture->Release();
        picture = nullptr;
    }
    // Member 0 is emptied as well, though Load does not build it, so card pictures put there by
    // other code go too.
    ReleaseMembers({12, 2, 3, 5, 0});
    GetUiTextureList().ReleaseAll();
    for (const std::int32_t strip : {5, 3, 6}) GetIconStripSet().ReleaseStrip(strip);
    FreeExtraTextTable();
    ReleaseVoicePreload();
    DropCurrentPreview();
    loaded.store(0, std::memory_order_release);
}

int CHubResourcePackage::Load() {
    if (loaded != 0) return 1;
    ownerPool = GetPool(kUiPool);
    textureSet = MakeTextureSet(ownerPool, kTextureBase);
    if (textureSet == nullptr) return 0;
    for (const std::int32_t strip : {4, 5}) GetIconStripSet().LoadLanguageUiTextures(strip);
    GetUiTextureList().Load(0);
    BuildMembers({2, 12}, 0);
    // These three are built only in part. Member 0, for example, gets just the card pictures of
    // the players in play, so its other slots stay null.
    BuildMembers({0, 5, 3}, 1);
    BuildMembers({7}, 0);
    // GetItem returns null for a whole set while its reloading flag is up, so these three show
    // their textures only from here on.
    for (const std::int32_t member : {2, 12, 0}) GetUiResourceSet(member).SetReloading(false);
    loaded = 1;
    return 1;
}

// Undoes Load in reverse member order. The texture set must go before ownerPool is cleared,
// because deleting it needs that pool.
void CHubResourcePackage::Release() {
    if (loaded == 0) return;
    ReleaseMembers({7, 3, 5, 0, 12, 2});
    GetUiTextureList().ReleaseAll();
    for (const std::int32_t strip : {5, 4}) GetIconStripSet().ReleaseStrip(strip);
    DropTextureSet(textureSet, ownerPool);
    ownerPool = nullptr;
    loaded = 0;
}

CMenuTextureSetHolder& GetMenuTextureSetHolder() {
    return g_menuTextureSetHolder;
}

CMenuResourcePackage& GetMenuResourcePackage() {
    return g_menuResourcePackage;
}

CHubResourcePackage& GetHubResourcePackage() {
    return g_hubResourcePackage;
}

void PreloadMenuVoices() {
    std::int32_t ids[kMenuVoiceCount];
    for (std::int32_t i = 0; i < kMenuVoiceCount; ++i) ids[i] = kMenuVoiceFirst + kMenuVoiceStep * i;
    PreloadVoiceFiles(ids, kMenuVoiceCount, GetPool(kLargePool));
}

void DrawPreviewBackdrop() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    // The flush has to come inside the 2D pass, so that the queued backdrop is drawn before the
    // model. The depth clear below runs even when the pass could not begin; it leaves colour alone
    // and resets depth to 1.0, the far end, so the backdrop cannot hide the model.
    if (device->Begin2D()) {
        GetMenuBackground().DrawBackdrop();
        Flush2DCommands(device);
        device->End2D();
    }
    // Applies targets flagged as changed and draws a pending batch before the clear.
    device->ClearView(zuno::kClearDepth, 0, 1.0f);
}
