// Parameters of the render-channel types, the sampler textures of the sampler-info channel and
// the bake view.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Shared by four channels: normals, bump normals, render ID and node ID. A row added here appears
// on all four, so a parameter for one of them needs a separate table.
const TeskParamDef kChannelBasic[] = {
    {"name", kValueString}, {"enableDeepOutput", kValueInt}, {"filtering", kValueInt}};

// Repeats the three basic rows by hand and adds the depth range, so a change to kChannelBasic does
// not carry over.
const TeskParamDef kRenderChannelZDepth[] = {
    {"name", kValueString},       {"enableDeepOutput", kValueInt}, {"depth_from_camera", kValueInt},
    {"depth_black", kValueFloat}, {"depth_white", kValueFloat},    {"depth_clamp", kValueInt},
    {"filtering", kValueInt},
};

// max_velocity and max_velocity_last_frame are separate floats, while clamp_velocity and ignore_z
// are int switches.
const TeskParamDef kRenderChannelVelocity[] = {
    {"name", kValueString},        {"enableDeepOutput", kValueInt},          {"clamp_velocity", kValueInt},
    {"max_velocity", kValueFloat}, {"max_velocity_last_frame", kValueFloat}, {"ignore_z", kValueInt},
    {"filtering", kValueInt},
};

// texmap is kValueTexColor, not a plugin reference.
const TeskParamDef kRenderChannelExtraTex[] = {
    {"name", kValueString},         {"enableDeepOutput", kValueInt},     {"filtering", kValueInt},
    {"consider_for_aa", kValueInt}, {"affect_matte_objects", kValueInt}, {"texmap", kValueTexColor},
};

// Has no filtering row, which is why it cannot reuse kChannelBasic.
const TeskParamDef kRenderChannelDRBucket[] = {
    {"name", kValueString}, {"enableDeepOutput", kValueInt}, {"text_alignment", kValueInt}};

// One int ID for each of red, green and blue, with use_mtl_id as a single switch for the whole
// channel.
const TeskParamDef kRenderChannelMultiMatte[] = {
    {"name", kValueString},
    {"enableDeepOutput", kValueInt},
    {"red_id", kValueInt},
    {"green_id", kValueInt},
    {"blue_id", kValueInt},
    {"use_mtl_id", kValueInt},
    {"affect_matte_objects", kValueInt},
};

// enabled and enableDeepOutput are distinct rows; the other channel tables have just the second.
const TeskParamDef kRenderChannelDenoiser[] = {
    {"name", kValueString},
    {"enabled", kValueInt},
    {"enableDeepOutput", kValueInt},
    {"mode", kValueInt},
    {"type", kValueInt},
    {"preset", kValueInt},
    {"radius", kValueFloat},
    {"strength", kValueFloat},
    {"use_gpu", kValueInt},
    {"progressive_update", kValueInt},
};

// alias is an int, not a second name string.
const TeskParamDef kRenderChannelToon[] = {
    {"name", kValueString},          {"alias", kValueInt},
    {"filtering", kValueInt},        {"color_mapping", kValueInt},
    {"enableDeepOutput", kValueInt}, {"invert_color", kValueInt},
};

// Shared by TexSampler and TexMotionOcclusion, so a new row reaches both.
const TeskParamDef kUVIndexOnly[] = {{"uv_index", kValueInt}};
// The vector input is a plugin reference and its multiplier a plain float.
const TeskParamDef kTexVectorOp[] = {{"vector_a", kValuePlugin}, {"mult_a", kValueFloat}};
// Here input is a plugin, whereas kTexMaxGamma declares the same name as kValueTexColor.
const TeskParamDef kTexVectorToColor[] = {{"input", kValuePlugin}};

// The UV bounds are four floats, listed as both minimums and then both maximums.
const TeskParamDef kBakeView[] = {
    {"bake_node", kValuePlugin},    {"bake_uvwgen", kValuePlugin}, {"dilation", kValueFloat},
    {"transform", kValueTransform}, {"fov", kValueFloat},          {"u_min", kValueFloat},
    {"v_min", kValueFloat},         {"u_max", kValueFloat},        {"v_max", kValueFloat},
};

}  // namespace

// Sixteen types draw on 12 tables, because kChannelBasic serves four and kUVIndexOnly two.
const TypeDecl kRenderChannelDecls[] = {
    TK_TYPE_DECL("RenderChannelNormals", kChannelBasic),
    TK_TYPE_DECL("RenderChannelBumpNormals", kChannelBasic),
    TK_TYPE_DECL("RenderChannelRenderID", kChannelBasic),
    TK_TYPE_DECL("RenderChannelNodeID", kChannelBasic),
    TK_TYPE_DECL("RenderChannelZDepth", kRenderChannelZDepth),
    TK_TYPE_DECL("RenderChannelVelocity", kRenderChannelVelocity),
    TK_TYPE_DECL("RenderChannelExtraTex", kRenderChannelExtraTex),
    TK_TYPE_DECL("RenderChannelDRBucket", kRenderChannelDRBucket),
    TK_TYPE_DECL("RenderChannelMultiMatte", kRenderChannelMultiMatte),
    TK_TYPE_DECL("RenderChannelDenoiser", kRenderChannelDenoiser),
    TK_TYPE_DECL("RenderChannelToon", kRenderChannelToon),
    TK_TYPE_DECL("TexSampler", kUVIndexOnly),
    TK_TYPE_DECL("TexMotionOcclusion", kUVIndexOnly),
    TK_TYPE_DECL("TexVectorOp", kTexVectorOp),
    TK_TYPE_DECL("TexVectorToColor", kTexVectorToColor),
    TK_TYPE_DECL("BakeView", kBakeView),
};
// Counts types, not tables, so it gives 16.
const int kRenderChannelDeclCount = static_cast<int>(sizeof kRenderChannelDecls / sizeof kRenderChannelDecls[0]);

}  // namespace teskstd
