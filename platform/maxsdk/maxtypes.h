// Base types of the 3ds Max 2013 SDK stand-in: time, class and interface ids, message codes.
#pragma once

#include <cstdint>
#include <cstddef>

#include "platform/win32/win32types.h"

// Time in ticks (4800 per second); 32-bit as in the host.
typedef int32_t TimeValue;
#define TIME_TICKSPERSEC 4800
#define TIME_NegInfinity TimeValue(INT32_MIN)
#define TIME_PosInfinity TimeValue(INT32_MAX)

// Windows colour value: red in the low byte, then green and blue.
typedef DWORD COLORREF;
typedef ULONG SClass_ID;
typedef short ParamID;
typedef short BlockID;
typedef int StringResID;
typedef unsigned int RefMessage;
typedef ULONG_PTR PartID;
typedef int MapID;  // a rollout of a block description (ParamRolloutDef::id)

// Class id: two 32-bit words, equal when both are.
class Class_ID {
 public:
  Class_ID() : a(0xFFFFFFFFu), b(0xFFFFFFFFu) {}
  Class_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}
  ULONG PartA() const { return a; }
  ULONG PartB() const { return b; }
  void SetPartA(ULONG v) { a = v; }
  void SetPartB(ULONG v) { b = v; }
  bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  bool operator!=(const Class_ID& o) const { return !(*this == o); }
  bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

 private:
  ULONG a, b;
};

// Interface id of function-published and mixin interfaces.
class Interface_ID {
 public:
  Interface_ID() : a(0xFFFFFFFFu), b(0xFFFFFFFFu) {}
  Interface_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}
  ULONG PartA() const { return a; }
  ULONG PartB() const { return b; }
  bool operator==(const Interface_ID& o) const { return a == o.a && b == o.b; }
  bool operator!=(const Interface_ID& o) const { return !(*this == o); }
  bool operator<(const Interface_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

 private:
  ULONG a, b;
};

// Super class ids.
#define BASENODE_CLASS_ID 0x00000001u
#define GEN_DERIVOB_CLASS_ID 0x00000002u
#define DERIVOB_CLASS_ID 0x00000003u
#define WSM_DERIVOB_CLASS_ID 0x00000004u
#define PARAMETER_BLOCK_CLASS_ID 0x00000008u
#define PARAMETER_BLOCK2_CLASS_ID 0x00000082u
#define GEOMOBJECT_CLASS_ID 0x00000010u
#define CAMERA_CLASS_ID 0x00000020u
#define LIGHT_CLASS_ID 0x00000030u
#define SHAPE_CLASS_ID 0x00000040u
#define HELPER_CLASS_ID 0x00000050u
#define SYSTEM_CLASS_ID 0x0000005Au
#define REF_MAKER_CLASS_ID 0x00000100u
#define REF_TARGET_CLASS_ID 0x00000200u
#define OSM_CLASS_ID 0x00000810u
#define WSM_CLASS_ID 0x00000820u
#define WSM_OBJECT_CLASS_ID 0x00000830u
#define MATERIAL_CLASS_ID 0x00000C00u
#define TEXMAP_CLASS_ID 0x00000C10u
#define UVGEN_CLASS_ID 0x00000C20u
#define XYZGEN_CLASS_ID 0x00000C30u
#define TEXOUTPUT_CLASS_ID 0x00000C40u
#define RENDERER_CLASS_ID 0x00000F00u
#define ATMOSPHERIC_CLASS_ID 0x00000F20u
#define SHADOW_TYPE_CLASS_ID 0x00000F30u
#define FILTER_KERNEL_CLASS_ID 0x00000F40u
#define RENDER_ELEMENT_CLASS_ID 0x00000F50u
#define CUST_ATTRIB_CLASS_ID 0x00000DD0u
#define TAB_DIALOG_CLASS_ID 0x00001170u
#define CTRL_FLOAT_CLASS_ID 0x00009003u
#define CTRL_POINT3_CLASS_ID 0x00009005u
#define CTRL_MATRIX3_CLASS_ID 0x00009008u
#define CTRL_POSITION_CLASS_ID 0x0000900Bu
#define CTRL_ROTATION_CLASS_ID 0x0000900Cu
#define CTRL_SCALE_CLASS_ID 0x0000900Du
#define CTRL_POINT4_CLASS_ID 0x00009022u

// Results of reference operations and messages.
enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };
// Results of the save and load streams.
enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

// Reference messages (values as the host sends them).
#define REFMSG_LOOPTEST 0x010u
#define REFMSG_TARGET_DELETED 0x020u
#define REFMSG_MODAPP_DELETING 0x021u
#define REFMSG_EVAL 0x030u
#define REFMSG_RESET_ORIGIN 0x040u
#define REFMSG_CHANGE 0x050u
#define REFMSG_FLAGDEPENDENTS 0x070u
#define REFMSG_TARGET_SELECTIONCHANGE 0x080u
#define REFMSG_NODE_MATERIAL_CHANGED 0x102u
#define REFMSG_BEGIN_EDIT 0x140u
#define REFMSG_END_EDIT 0x150u
#define REFMSG_NODE_DISPLAY_PROP_CHANGED 0x234u  // hidden state, wire colour
#define REFMSG_NODE_GI_PROP_CHANGED 0x235u
#define REFMSG_NODE_RENDERING_PROP_CHANGED 0x240u  // renderable, visibility, shadows
#define REFMSG_NODE_LIGHT_PROP_CHANGED 0x241u      // part bit 0: light on/off and its lists
#define REFMSG_USER 0x10000u

// Parts of a change carried with REFMSG_CHANGE.
#define PART_TOPO 0x00000001u
#define PART_GEOM 0x00000002u
#define PART_TEXMAP 0x00000004u
#define PART_MTL 0x00000008u
#define PART_SELECT 0x00000010u
#define PART_SUBSEL_TYPE 0x00000020u
#define PART_DISPLAY 0x00000040u
#define PART_VERTCOLOR 0x00000080u
#define PART_GFX_DATA 0x00000100u
#define PART_DISP_APPROX 0x00000200u
#define PART_EXTENSION 0x00001000u
#define PART_TM_CHAN 0x00000400u
#define PART_MTL_CHAN 0x00000800u
#define PART_OBJECT_TYPE 0x00004000u
#define PART_HIDESTATE 0x00008000u
#define PART_TM 0x10000000u
#define PART_MTL_ALL 0x20000000u
#define PART_ALL 0x800037FFu
#define PART_NODE_RENDER_VISIBILITY 0x40u
#define PART_NODE_RENDERABLE 0x80u
#define PART_NODE_LIGHT_ON 0x1u

#define NOTIFY_ALL 0xFFFFFFFFu

// Class operator new/delete on the host heap (the C heap here).
class MaxHeapOperators {
 public:
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}
};
