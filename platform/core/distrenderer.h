// Distributed rendering on the core's side: the distributed-renderer object that describes
// the sequence and each frame to the core (and to render servers), and the scene-changes
// sender that hands the plugin scene's changes and the parameter records to the servers.
#pragma once

#include <cstdint>

namespace TUtils {

class CommandQueue;
class TeskSequenceData;
class TeskFrameData;

// The declaration order of the virtual operations is part of the interface.
class TeskDistributedRenderer {
 public:
  virtual ~TeskDistributedRenderer() = default;
  virtual int getVersion() { return 0; }
  virtual void reserved2() {}
  // The core started (attach) or ended (detach) distributed rendering into the frame buffer.
  virtual void attachFrameBuffer() = 0;
  virtual void detachFrameBuffer() = 0;
  // The records of a render from their parameter records (size in bytes).
  virtual TeskSequenceData* beginSequence(const int* params, int size) = 0;
  virtual TeskFrameData* beginFrame(const int* params, int size) = 0;
  // The frame the client last began (read by the client).
  virtual int* getCurrentFrameAddress() = 0;
  // The parameter records for the servers; the bytes written, or -1.
  virtual int getDRSequenceParams(void* buffer, int size) = 0;
  virtual int getDRFrameParams(void* buffer, int size) = 0;
  virtual void reserved10() {}
};

// Sends scene changes and parameter records to render servers. The program says how large
// the records are and fills them.
class SceneChangesSender {
 public:
  virtual ~SceneChangesSender() = default;
  virtual void init(CommandQueue* queue, TeskSequenceData* sequence, TeskFrameData* frame);
  // A frame or the sequence ended: the changes committed since go out.
  virtual void frameEnd();
  virtual void sequenceEnd();
  // Forgets the queue and the records.
  virtual void freeMem();
  // Writes a record into buffer (size bytes): the bytes written, or -1 when the buffer is
  // missing or smaller than the record.
  virtual int getDRSequenceParams(void* buffer, int size);
  // Writes the frame record in the form the buffer has room for (see fillFrameParams);
  // the bytes written, or -1 without a buffer.
  virtual int getDRFrameParams(void* buffer, int size);

  virtual int getSequenceParamsSize() = 0;
  virtual int getFrameParamsSize() = 0;
  virtual int fillSequenceParams(int* record) = 0;
  // size: the bytes the record has room for.
  virtual int fillFrameParams(int* record, int size) = 0;

  CommandQueue* queue() const { return queue_; }
  TeskSequenceData* sequence() const { return sequence_; }
  TeskFrameData* frame() const { return frame_; }
  int framesEnded() const { return framesEnded_; }
  int sequencesEnded() const { return sequencesEnded_; }

 private:
  CommandQueue* queue_ = nullptr;
  TeskSequenceData* sequence_ = nullptr;
  TeskFrameData* frame_ = nullptr;
  int framesEnded_ = 0;
  int sequencesEnded_ = 0;
};

}  // namespace TUtils
