// Interfaces the core asks a plugin renderer for, beyond its render steps: the command
// queue of its plugin scene, access to the scene under the renderer's lock, chunked frame
// data, the plugin-renderer face; the core's scene object over a plugin manager; and the
// context faces of the default render channels.
#pragma once

#include <cstdint>

#include "plugins/contract/paraminterfaces.h"

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class CommandQueue;

// The scene the core renders: a view of the plugins of one plugin manager.
class TeskScene {
 public:
  explicit TeskScene(PluginManager* pm);
  ~TeskScene();
  TeskScene(const TeskScene&) = delete;
  TeskScene& operator=(const TeskScene&) = delete;
  PluginManager* getPluginManager() const { return pm_; }
  // Scenes that exist in the process.
  static int liveScenes();

 private:
  PluginManager* pm_;
};

class CommandQueueInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x2008031100u, "EXT_COMMAND_QUEUE")
  virtual CommandQueue* getCommandQueue() = 0;
};

class TeskRendererSceneAccess : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2007113001u, nullptr)
  virtual TeskScene* getScene() = 0;
  virtual bool isSceneAccessible() = 0;
  virtual PluginManagerUtilsBase* getPluginManagerUtils() = 0;
  virtual void lockScene() = 0;
  virtual void unlockScene() = 0;
};

// Frame data sent in chunks to render servers; the renderer says how many.
class TeskRendererChunkedFrameData : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2016122701u, "EXT_TESKRENDERER_CHUNKED_FRAME_DATA")
  virtual int getFrameDataChunks() = 0;
};

class TeskPluginRendererInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2009100802u, "EXT_PLUGIN_RENDERER")
  virtual PluginManager* getRendererPluginManager() = 0;
};

// The context of setDefaultRenderChannels: the integer slot of a render channel's value
// (null when the image has no such channel) and the object being shaded.
class RenderChannelWriter : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x77ee0116u, "EXT_RENDER_CHANNEL_WRITER")
  virtual int* getIntChannelSlot(int alias) = 0;
  virtual PluginBase* getCurrentObject() = 0;
};

// The render channel of object ids.
constexpr int kRenderChannelObjectId = 116;

// An object that computes its own id for the object-id channel.
class RenderObjectId : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0xFFFF0002u, "EXT_RENDER_OBJECT_ID")
  virtual int computeObjectId(PluginBase* context) = 0;
};

}  // namespace TUtils
