// The plug-in's dialog resources: the templates of the render-setup rollups (the main rollup
// in its default and advanced views, for ActiveShade and for the production renderer, and the
// device list), the distributed-rendering settings and the add-server dialog, with the ids of
// their controls. The module registers them as its resources when it is attached.
#pragma once

#include "platform/win32/win32types.h"

namespace dlgres {

// Templates.
constexpr int kAddServerDialog = 8;
constexpr int kMainAdvancedActiveShade = 103;
constexpr int kDRSettingsDialog = 105;
constexpr int kMainAdvancedProduction = 106;
constexpr int kDeviceRollup = 108;
constexpr int kMainDefaultActiveShade = 109;
constexpr int kMainDefaultProduction = 110;

// Main rollup: buttons and controls the dialog procedure handles itself.
constexpr int kTkSceneFileButton = 1024;
constexpr int kDRSettingsButton = 1031;
constexpr int kViewToggleDefault = 20505, kViewToggleAdvanced = 1069;
constexpr int kHelpDefault = 20506, kHelpAdvanced = 1070;
constexpr int kEngineCombo = 787;
constexpr int kGpuTextureCombo = 789;
// Labels the enable rules grey with their settings.
constexpr int kLabelEyeDistance = 1045, kLabelGpu = 1046, kLabelStereo = 1047, kLabelLayout = 1048,
              kLabelGeometry = 1049, kLabelTextures = 1050, kLabelGpuTextureSize = 1052, kLabelGIDepth = 1068;

// Device rollup.
constexpr int kDeviceList = 1067;
constexpr int kDeviceStatus = 1068;

// Distributed-rendering settings.
constexpr int kUseLocalHost = 1018;
constexpr int kAddServer = 1027;
constexpr int kRemoveServer = 1028;
constexpr int kServerFrame = 1028;  // the frame round the buttons; its right edge fixes the minimum width
constexpr int kServerList = 1030;
constexpr int kResolve = 1041;
constexpr int kRegionWarning = 1071;
constexpr int kEditServer = 20296;

// Add-server dialog.
constexpr int kServerName = 20293;
constexpr int kServerPorts = 20295;

// Render-region warning of a production render: its text and "do not show again".
constexpr int kRegionWarningDialog = 111;
constexpr int kRegionWarningText = 20508;
constexpr int kRegionWarningDontShow = 20509;

}  // namespace dlgres

// Registers every template as a resource of module.
void registerDialogResources(HINSTANCE module);
