// Defaults of the sequence and frame records and their extensions.
#include "platform/core/sequencedata.h"

namespace TUtils {

// These values repeat the member initialisers in the header, so a default has to be changed in
// both places.
void SequenceDataOutputOptions::setDefaults() {
  width = 640;
  height = 480;
  scaleX = scaleY = 1.0f;
  subdivs = 4;
  reserved0 = reserved1 = 0;
  pixelAspect = 1.0f;
  frameCount = 0;
  fileName.clear();
  channelsFileName.clear();
  frameFormat.clear();
  imageWriter = nullptr;
  flags = 0;
  index = -1;
}

void SequenceDataUnitsInfo::setDefaults() {
  sceneScale = 1.0;
  // The float constant is widened on purpose of equality with the header's initialiser: it differs
  // slightly from the double 0.001.
  metersScale = static_cast<double>(0.001f);
  reserved = 0;
  factors[0] = factors[1] = factors[2] = 1.0f;
}

void SequenceDataStereoRendering::setDefaults() {
  mode = kOff;
  eyeSelection = kEyeByHalf;
  adjustment = kAdjustParallel;
  eyeDistance = 0.0f;
  topMerge = bottomMerge = 1.0f;
  focusDistance = 1.0f;
  camera = nullptr;
}

void FrameDataStereoRendering::setDefaults() {
  eyeRegionWidth = eyeRegionHeight = 0;
  for (auto& o : eyeRegionOffset) o[0] = o[1] = 0;
  eyeTransform[0] = eyeTransform[1] = Transform::identity();
  cameraRotation = Matrix::identity();
}

void TeskSequenceData::setDefaults() {
  TeskRenderSequence& base = *this;
  // Assigning through the base reference resets only the TeskRenderSequence part; the PluginBase
  // part and the fields below are not touched by it.
  base = TeskRenderSequence();
  params.setDefaults();
  distributedRenderer = nullptr;
  progressiveStep = 1;
  bucketSize = 16;
  serverNames = nullptr;
  renderMasks = nullptr;
  framesPerUnit = 1.0f;
  startFrame = 0;
  origin = 0.0;
  mbCenter = 0.5f;
  mbDuration = 1.0f;
}

// Called alone, this leaves the frame number, times, image sizes, render region and crop as they
// are; setDefaults resets those and then calls it.
void TeskFrameData::resetFrameGroup() {
  cameraOffset[0] = cameraOffset[1] = cameraOffset[2] = 0.0f;
  whiteBalance[0] = whiteBalance[1] = whiteBalance[2] = 1.0f;
  for (int& r : reserved) r = 0;
  filmScale = 1.0f;
  filterMode = 3;
  frameFlags = 0;
  aspect[0] = aspect[1] = 1.0f;
}

void TeskFrameData::setDefaults() {
  frameIndex = 0;
  frameStart = mbStart = mbEnd = 0.0;
  imageWidth = imageHeight = outputWidth = outputHeight = 0;
  for (int i = 0; i < 4; i++) {
    region[i] = 0.0f;
    crop[i] = 0;
  }
  resetFrameGroup();
}

}  // namespace TUtils
