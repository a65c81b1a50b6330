// Class ids the translators and the session dispatch on, by what the classes are. Stand-in scenes
// make objects of these classes (CreateHostObject); the ids are the hosts' and plug-ins' own.
#pragma once

#include "platform/maxsdk/bitmaptex.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/object.h"

// Renderers and the plug-in's own classes.
#define PRODUCTION_RENDERER_CLASS_ID Class_ID(0x73bab286, 0x77f8fd0c)
#define INTERACTIVE_RENDERER_CLASS_ID Class_ID(0x698a4b98, 0x4edd05f5)
#define WRAPPER_LIST_CLASS_ID Class_ID(0x031c3df9, 0x31f14790)
#define SCANLINE_RENDERER_CLASS_ID Class_ID(0x58f67d6c, 0x4fcf3bc3)

// Geometry.
#define BOX_CLASS_ID Class_ID(0x10, 0)
#define SPHERE_CLASS_ID Class_ID(0x11, 0)
#define CYLINDER_CLASS_ID Class_ID(0x12, 0)
#define PLANE_CLASS_ID Class_ID(0x81f1dfc, 0x77566f65)
#define EDITABLE_POLY_CLASS_ID Class_ID(0x1bf8338d, 0x192f6098)
#define INFINITE_PLANE_CLASS_ID Class_ID(0x628140f6, 0x3bdb0e0c)
#define MESH_PROXY_CLASS_ID Class_ID(0x6cf53873, 0x1ff85498)
#define DISPLACEMENT_MOD_CLASS_ID Class_ID(0x765f3fe6, 0x15716c20)
#define FUR_CLASS_ID Class_ID(0x527763c6, 0x26b35193)
#define RENDER_MESH_OBJECT_CLASS_ID Class_ID(0xd29cace7, 0xa41ec3e0)
#define SCENE_REFERENCE_CLASS_ID Class_ID(0x0a4746ae, 0x53c62a88)
#define CLIPPER_CLASS_ID Class_ID(0x60ff9255, 0x6ee30570)
#define XREF_BASE_OBJECT_CLASS_ID Class_ID(0x410454d5, 0x0a377c83)
#define PASS_THROUGH_OBJECT_CLASS_ID Class_ID(0x3c5575a1, 0x5fd602df)

// Lights (standard lights are in lights.h).
#define SUN_LIGHT_CLASS_ID Class_ID(0x732c0383, 0x7d993776)
#define RENDERER_SHADOW_CLASS_ID Class_ID(0x1daee05f, 0x74b2d60f)
#define SHADOW_MAP_CLASS_ID Class_ID(0x100, 0)

// Materials.
#define MULTI_MTL_CLASS_ID Class_ID(0x200, 0)
#define TWO_SIDED_MTL_CLASS_ID Class_ID(0x210, 0)
#define BLEND_MTL_CLASS_ID Class_ID(0x250, 0)
#define TWO_WAY_SWITCH_MTL_CLASS_ID Class_ID(0x255, 0)
#define SHELLAC_MTL_CLASS_ID Class_ID(0x46ee536a, 0)
#define INDEXED_MULTI_MTL_CLASS_ID Class_ID(0x3da0051b, 0x0f426e31)
#define INDEX_SELECT_MTL_CLASS_ID Class_ID(0x9350465d, 0x60d9022e)
#define PASS_THROUGH_MTL_CLASS_ID Class_ID(0x272c0d4b, 0x432a414b)
#define DRR_MTL_CLASS_ID Class_ID(0x70b05735, 0x4a163654)
#define LIGHT_MTL_CLASS_ID Class_ID(0x7ccf263e, 0x3f5b39b9)
#define RENDERER_MTL_CLASS_ID Class_ID(0x37bf3f2f, 0x7034695c)
#define COAT_BLEND_MTL_CLASS_ID Class_ID(0x3da0041b, 0x0f436e31)
#define MTL_WRAPPER_CLASS_ID Class_ID(0x409517df, 0x3a5f44b6)
#define MTL_FILE_MTL_CLASS_ID Class_ID(0x1a0c7281, 0x786d17b8)
#define RENDERER_TWO_SIDED_MTL_CLASS_ID Class_ID(0x6066686a, 0x11731b4b)
#define OVERRIDE_MTL_CLASS_ID Class_ID(0x15d20e6b, 0x54e217eb)
#define BUMP_MTL_CLASS_ID Class_ID(0x430f52fa, 0x10763f37)
#define HAIR_MTL_CLASS_ID Class_ID(0x16206d30, 0x031a30fb)
#define CAR_PAINT_MTL_CLASS_ID Class_ID(0x38312c74, 0x47280883)
#define FLAKES_MTL_CLASS_ID Class_ID(0x03923bc7, 0x7af7652d)
#define STOCHASTIC_FLAKES_MTL_CLASS_ID Class_ID(0x6113692d, 0x4e1d1282)
#define ALSURFACE_MTL_CLASS_ID Class_ID(0x7d080943, 0x54fe7f7d)
#define POINT_PARTICLE_MTL_CLASS_ID Class_ID(0x6a87165b, 0x752a300f)
#define SCANNED_MTL_CLASS_ID Class_ID(0x202a4130, 0x482c183a)
#define SSS_MTL_CLASS_ID Class_ID(0x3f2c5faa, 0x750008bc)
#define SKIN_MTL_CLASS_ID Class_ID(0x78d87de0, 0x525f3b8f)
// The host's top/bottom material (no translator: it exports as the wire-colour material).
#define TOP_BOTTOM_MTL_CLASS_ID Class_ID(0x100, 0)

// Maps (super class TEXMAP_CLASS_ID; some ids repeat material ids in another super class).
#define CHECKER_CLASS_ID Class_ID(0x200, 0)
#define MARBLE_CLASS_ID Class_ID(0x210, 0)
#define FALLOFF_CLASS_ID Class_ID(0x6ec3730c, 0)
#define MIX_CLASS_ID Class_ID(0x230, 0)
#define NOISE_CLASS_ID Class_ID(0x234, 0)
#define GRADIENT_CLASS_ID Class_ID(0x270, 0)
#define GRADIENT_RAMP_CLASS_ID Class_ID(0x1dec5b86, 0x43383a51)
#define COMPOSITE_CLASS_ID Class_ID(0x280, 0)
#define MASK_CLASS_ID Class_ID(0x220, 0)
#define RGB_TINT_CLASS_ID Class_ID(0x224, 0)
#define RGB_MULTIPLY_CLASS_ID Class_ID(0x290, 0)
// The output, vertex-colour and normal-bump maps are in describedmaps.h.
#define CELLULAR_CLASS_ID Class_ID(0xc90017a5, 0x111940bb)
#define SMOKE_CLASS_ID Class_ID(0xa845e7c, 0)
#define SPECKLE_CLASS_ID Class_ID(0x62c32b8a, 0)
#define SPLAT_CLASS_ID Class_ID(0x90b04f9, 0)
#define STUCCO_CLASS_ID Class_ID(0x9312fbe, 0)
#define TILES_CLASS_ID Class_ID(0x64035fb9, 0x69664cdc)
#define SWIRL_CLASS_ID Class_ID(0x72c8577f, 0x39a00a1b)
#define COLOR_CORRECTION_CLASS_ID Class_ID(0x2d0, 0)
#define SKY_TEXTURE_CLASS_ID Class_ID(0x48480b4e, 0x62ff5a90)
#define FLIP_OFFSET_BITMAP_CLASS_ID Class_ID(0x37d77cee, 0x78261c3a)
#define PARTICLE_DIFFUSE_CLASS_ID Class_ID(0x211e1606, 0x36dc27dc)
#define COLORCORRECT_MAP_CLASS_ID Class_ID(0x57ee53dc, 0x134f5a34)
#define GAMMA_MAP_CLASS_ID Class_ID(0x139f22c6, 0x13f6a914)
#define FOREST_COLOR_CLASS_ID Class_ID(0x602f7917, 0x6354410)
#define BERCON_NOISE_CLASS_ID Class_ID(0x2a5e5975, 0x7bb5823e)
#define BERCON_WOOD_CLASS_ID Class_ID(0x2bf7396b, 0x783d8f00)
#define BERCON_TILE_CLASS_ID Class_ID(0x7cb81794, 0x2c029e21)
#define BERCON_GRADIENT_CLASS_ID Class_ID(0x330ebc1e, 0x50cf90f7)
#define BERCON_DISTORTION_CLASS_ID Class_ID(0x2fb3e417, 0x7d47fd34)

// Effects, helpers and render elements.
#define ENV_FOG_CLASS_ID Class_ID(0x4d0f78a2, 0x1694416f)
#define AERIAL_PERSPECTIVE_CLASS_ID Class_ID(0xa4e15e55, 0x69ed05f3)
#define TOON_EFFECT_CLASS_ID Class_ID(0x5c9c6d5f, 0x14f65c43)
#define SPHERE_GIZMO_CLASS_ID Class_ID(0x3bc31904, 0x67d74ec7)
#define CYLINDER_GIZMO_CLASS_ID Class_ID(0x3bc31904, 0x67d74ec8)
#define BOX_GIZMO_CLASS_ID Class_ID(0x3bc31904, 0x67d74ec9)
#define STEREO_HELPER_CLASS_ID Class_ID(0x778103a1, 0x3b985164)
#define OBJECT_PROPERTIES_CA_CLASS_ID Class_ID(0x383332bb, 0x47181f4e)
#define MTL_SELECT_ELEMENT_CLASS_ID Class_ID(0x2e056b03, 0x318604b3)
#define ALPHA_ELEMENT_CLASS_ID Class_ID(0x58a32517, 0x70d06c58)
#define VELOCITY_ELEMENT_CLASS_ID Class_ID(0x7e99293c, 0x0a9013c7)
#define ENVIRONMENT_HOLDER_CLASS_ID Class_ID(0x2222, 0)

// Makes a stand-in object of a class: the thin class the plug-in calls by name when there is one
// (triangle mesh, standard material, the renderer's table materials, bitmap map, UV/XYZ
// generators, output, standard and photometric lights, cameras, render elements, atmospherics,
// curve controls), else the generic object of the super class (blocks and references left to
// the caller).
ReferenceTarget* CreateHostObject(SClass_ID sid, Class_ID cid, const MCHAR* className = u"");

// The same, except that the renderer's light and camera classes described as data come without
// their blocks: for a scene that declares such a class with blocks of its own.
ReferenceTarget* CreateUndescribedHostObject(SClass_ID sid, Class_ID cid, const MCHAR* className = u"");
