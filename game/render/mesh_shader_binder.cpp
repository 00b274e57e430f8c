#include "game/render/mesh_shader_binder.h"

#include "game/seams/seam_log.h"

void CMeshShaderBinder::DrawSubMeshes(zuno::CScene* /*scene*/) {
    RecordSeamCall("CMeshShaderBinder::DrawSubMeshes");
    ++drawCount;
}

void CMeshShaderBinder::DrawSubMeshesWithSecondSet(zuno::CScene* /*scene*/) {
    RecordSeamCall("CMeshShaderBinder::DrawSubMeshesWithSecondSet");
    ++drawCount;
}
