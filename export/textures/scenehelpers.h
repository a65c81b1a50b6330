// Services of the texture export to the rest of the exporter: the scene's sun light (read by
// the sky map, the light export and the aerial perspective), the node handle and name written
// into a node's user attributes when its material holds a map that varies per object, and
// Base64 text of a byte buffer (inline shader code).
#pragma once

#include "foundation/charstring.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class ReferenceTarget;

// The renderer's sun light.
#define TK_SUN_CLASS_ID Class_ID(0x732c0383, 0x7d993776)

// The keys the node export's user attributes carry for the per-object maps.
constexpr const char* kExportNodeHandleKey = "TESK_EXPORT_NODE_HANDLE";
constexpr const char* kExportNodeNameKey = "TESK_EXPORT_NODE_NAME";
// Longest attribute entry ("key=value;") written, in bytes.
constexpr int kMaxUserAttributeEntry = 511;

// The sun light node of the scene: the first renderable sun light that is switched on, in
// the order of findSunNodeBelow from the host's scene root; else the first renderable sun
// light met (even switched off); else null.
INode* findSunNode();
// The search behind it: node itself, then its children from the last to the first. The
// first renderable sun met is stored in *firstRenderable while that holds null; the first
// renderable sun switched on is returned.
INode* findSunNodeBelow(INode* node, INode** firstRenderable);

// 1 when target or anything it references (the last reference first, recursively) is a
// multi-texture, a randomising multi-sub map or a tri-planar map; else 0.
int containsPerObjectMap(ReferenceTarget* target);

// The node name as an attribute value: '%', ';' and '=' written as "%25", "%3B" and "%3D",
// so a name cannot end its entry or add attributes of its own.
TUtils::CharString escapeUserAttributeValue(const char* name);

// When the node's render material holds a per-object map, appends
// "TESK_EXPORT_NODE_HANDLE=<handle>;" and "TESK_EXPORT_NODE_NAME=<escaped name>;" to
// userAttributes. An entry longer than kMaxUserAttributeEntry bytes is never cut: it is left
// out with a warning.
void appendExportNodeUserAttributes(INode* node, TUtils::CharString& userAttributes);

// Base64 (RFC 4648: '+', '/', '=' padding) of length bytes into out, through the
// foundation's encoder; the null string for null data or length < 1. Returns out.
TUtils::CharString& encodeBase64Text(TUtils::CharString& out, const void* data, int length);
