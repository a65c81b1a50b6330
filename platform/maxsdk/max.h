// The 3ds Max 2013 SDK stand-in: include this where host code includes the SDK.
#pragma once

#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/tab.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/node.h"
