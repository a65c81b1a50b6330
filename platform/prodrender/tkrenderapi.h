// What the production renderer plug-in exports: the functions and classes Tesk Jx imports
// are marked with TK_PRODRENDER_API; everything else of the module stays hidden.
#pragma once

#define TK_PRODRENDER_API __attribute__((visibility("default")))

class INode;
class Object;
class Texmap;
class Renderer;

namespace TUtils {
class TeskCore;  // the renderer core; the plug-in's helpers are called without one
class TeskTFB;   // the core's frame-buffer window
class ZoomRect;  // the core's zoom rectangle of an interactive view
class ProgressCallback;
}  // namespace TUtils
